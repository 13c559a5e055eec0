#pragma once

#include "models/pivra/worker/virement.h"
#include "util/date_time.h"

#include <boost/json/object.hpp>
#include <QList>
#include <QString>
#include <optional>

namespace znt {

// A buy-back contract, stored under ravelin/pdv/<key>/contracts/<contractID> (or under
// contracts_expired once replaced). For the contracts made here the id is the number.
struct Contract {
    std::optional<QString> contractID;
    std::optional<QString> number; // "S-202403-0001", "SD-..."
    std::optional<QString> fileURL;
    std::optional<QString> employee; // username of the staff member
    std::optional<QString> customerID;
    QList<Virement> virements;
    std::optional<QString> reconciliationFileURL;
    std::optional<QString> original_contractID; // the contract this one replaces
    std::optional<QString> new_contractID;      // on a replaced contract: its successor
    std::optional<DateTime> creation_date;

    boost::json::object toJson() const;
    QString toString() const;
};

} // namespace znt
