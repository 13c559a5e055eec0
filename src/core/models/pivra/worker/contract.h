#pragma once

#include "models/pivra/worker/virement.h"
#include "models/record_forms.h"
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

// The text form's lines of the ten contract fields, for Contract and for the records that
// carry a copy of them.
template <typename C>
forms::TextLines contractTextLines(const C& c)
{
    forms::TextLines lines;
    lines.field("contractID", c.contractID)
        .field("number", c.number)
        .field("fileURL", c.fileURL)
        .field("employee", c.employee)
        .field("customerID", c.customerID)
        .add("virements", forms::listText(c.virements))
        .field("reconciliationFileURL", c.reconciliationFileURL)
        .tight("original_contractID", c.original_contractID)
        .tight("new_contractID", c.new_contractID)
        .field("creation_date", c.creation_date);
    return lines;
}

} // namespace znt
