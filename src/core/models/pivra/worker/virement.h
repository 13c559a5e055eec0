#pragma once

#include "util/date_time.h"

#include <boost/json/object.hpp>
#include <QString>
#include <optional>

namespace znt {

// A bank transfer owed on a contract, stored under the contract's `virements` by its id.
struct Virement {
    std::optional<QString> virementID;
    std::optional<QString> contractID;
    std::optional<qint64> type; // 0 for the transfers made here
    std::optional<QString> recipientID;
    std::optional<double> amount; // euros
    std::optional<qint64> state;  // 0 to be made, 1 made, -1 cancelled
    std::optional<DateTime> to_do_date;
    std::optional<DateTime> done_date;
    std::optional<DateTime> creation_date;

    boost::json::object toJson() const;
    QString toString() const;
};

} // namespace znt
