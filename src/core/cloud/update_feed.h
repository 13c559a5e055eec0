#pragma once

#include "cloud/http.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <optional>

namespace znt {

// One release of the update feed (an appcast: RSS items with an enclosure).
struct AppcastItem {
    QString version;
    QString title;
    QString url; // where the build can be fetched
};

// The newest release of an appcast, or nothing when it lists none. Throws znt::Error when the
// text is no appcast.
std::optional<AppcastItem> newestAppcastItem(const QByteArray& xml);

// Compares dotted versions number by number ("1.10.0" is after "1.9.2"; missing parts count
// as 0; a part that is no number compares as text). Negative, 0 or positive.
int compareVersions(const QString& a, const QString& b);

// The update feed of the desktop build. It only tells which newer release exists and where;
// nothing is downloaded or run.
class UpdateFeed {
public:
    UpdateFeed(Http& http, QString feedUrl);

    // The newest release when it is newer than `runningVersion`; throws when the feed cannot
    // be read.
    QCoro::Task<std::optional<AppcastItem>> newerRelease(QString runningVersion);

private:
    Http& http_;
    QString feedUrl_;
};

} // namespace znt
