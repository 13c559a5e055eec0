#pragma once

#include "util/date_time.h"

#include <QString>

namespace znt {

struct ShowDateOptions {
    QString separator = QStringLiteral("/");
    bool yearFirst = false;
    bool yearShort = false;
};

// Day and month on two digits and the year in full (its first two characters dropped with
// `yearShort`), as day, month, year or, with `yearFirst`, year, month, day, joined by the
// separator: ShowDate(d) gives "05/03/2024", ShowDate(d, {.separator = "-", .yearFirst = true})
// "2024-03-05". The date's own fields are used as they are held.
QString ShowDate(const DateTime& date, const ShowDateOptions& options = {});

// Hours and minutes on two digits joined by `separator`, then the seconds and the
// milliseconds (three digits), each preceded by the separator, when asked: "09:07",
// "09:07:03", "09-07-03-045".
QString ShowHour(const DateTime& date, const QString& separator, bool withSeconds, bool withMilliseconds);

} // namespace znt
