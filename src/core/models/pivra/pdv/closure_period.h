#pragma once

#include "util/date_time.h"

#include <boost/json/object.hpp>
#include <QString>
#include <optional>

namespace znt {

// A period during which a sales point is closed.
struct ClosurePeriod {
    std::optional<DateTime> fromDate;
    std::optional<DateTime> toDate;
    std::optional<QString> type;

    boost::json::object toJson() const;
    QString toString() const;
};

} // namespace znt
