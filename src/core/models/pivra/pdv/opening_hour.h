#pragma once

#include "util/time_of_day.h"

#include <boost/json/object.hpp>
#include <QString>
#include <optional>

namespace znt {

// The hours of a sales point on one day of the week.
struct OpeningHour {
    std::optional<TimeOfDay> opens;
    std::optional<TimeOfDay> closes;
    std::optional<qint64> dayOfWeek;

    boost::json::object toJson() const;
    QString toString() const;
};

} // namespace znt
