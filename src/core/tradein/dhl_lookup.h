#pragma once

#include <boost/json/object.hpp>
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

// Finding the customer of a parcel: the DHL entries under fonaro/dhl map each waybill number
// to a text "<userID> | <imei> | <model> ..." whose first part names the customer.
namespace znt::dhl {

// The typed code without its blanks when it is a whole number (an optional sign, then decimal
// digits or "0x" and hexadecimal digits, within the signed 64-bit range); nothing otherwise.
// The text given back is the one read, leading zeros and sign kept.
std::optional<QString> lookupCode(QStringView typed);

// The customer's userID of an entry: its part before the first " | " (the whole text when it
// holds none).
QString dhlEntryUserId(QStringView entry);

// The first entry of `node`, in the order read, whose text contains `code` anywhere (the userID
// part included). Entries that are not texts are passed over.
std::optional<QString> findDhlEntryContaining(const boost::json::object& node, QStringView code);

// The two reads. `code` is a text given by lookupCode. Nothing when the customer cannot be
// named (no entry, an entry without " | " for the waybill, no matching entry for the IMEI);
// a stored value of the wrong kind or a failed read throws.
QCoro::Task<std::optional<QString>> userIdForWaybill(QString code);
QCoro::Task<std::optional<QString>> userIdForImei(QString code);

// What the form a look-up opened says of the codes scanned during that look-up: they were not
// looked up. One line each.
QString notLookedUpMessage(const QStringList& codes);

} // namespace znt::dhl
