#pragma once

#include <QString>
#include <optional>

namespace znt {

// An hour and a minute, as the opening hours of sales points hold them. Not held to a range.
struct TimeOfDay {
    int hour = 0;
    int minute = 0;
    bool operator==(const TimeOfDay&) const = default;
};

// "09:05:00" for 9:05.
QString timeOfDayToString(const TimeOfDay& t);

// "09:30:00" or "9:30" gives 9:30; the parts around the first two ":" are whole numbers with
// optional blanks and sign; anything else gives nothing.
std::optional<TimeOfDay> parseTimeOfDay(const std::optional<QString>& text);

// A whole decimal number with optional surrounding white space and a leading sign.
std::optional<qint64> parseWholeNumber(QStringView text);

} // namespace znt
