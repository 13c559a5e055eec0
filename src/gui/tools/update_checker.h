#pragma once

#include "cloud/update_feed.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <chrono>

namespace znt::gui {

class Navigator;

// Checks the update feed at start and then at each interval, and tells the user, once per
// release, that a newer version exists and where it can be fetched. It never downloads,
// opens or runs anything.
class UpdateChecker : public QObject {
    Q_OBJECT
public:
    UpdateChecker(Navigator* navigator, Http& http, QString feedUrl, QString runningVersion, QObject* parent = nullptr);

    void start(std::chrono::milliseconds interval = std::chrono::seconds(3600));
    QCoro::Task<void> checkNow();

    static QString noticeText(const AppcastItem& release, const QString& runningVersion);

Q_SIGNALS:
    void checked();

private:
    QPointer<Navigator> navigator_;
    UpdateFeed feed_;
    QString runningVersion_;
    QSet<QString> told_;
    QTimer timer_;
};

} // namespace znt::gui
