#pragma once

// The conversions of the trade-in record readers of Auth, from the database's answer to the
// records. Each field is read with the reading kit in a step of its own; what a malformed
// collection or answer ends is told at each function.

#include "models/pivra/customer.h"
#include "models/pivra/pdv/point_de_vente.h"
#include "models/pivra/sponsorship/sponsorship_code.h"
#include "models/pivra/worker/contract_lookup.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <QList>
#include <QStringView>
#include <optional>

namespace znt::readers {

// Every field of a stored customer but `action_code` and the two referral codes. Prints
// "ALL PHONE VALUES ERROR : ..." and "TIMELINE : ..." for those two fields. The stored
// lists are moved out of `record` into the customer.
Customer customer(boost::json::object& record);
void readCustomer(boost::json::object& record, Customer& into); // into a new Customer

// The answer of the customers-with-contract query. Nothing stored: an empty list; an
// answer that is no object throws; an entry that is no object ends the walk (printed). Each
// record of the answer is freed once read.
QList<Customer> customersWithContract(std::optional<boost::json::value> answer);

// A stored referral code with its uses. Nothing stored: every field absent; a value that
// is no object throws.
SponsorshipCode sponsorshipCode(const std::optional<boost::json::value>& stored);

// A stored contract with its transfers; nothing when its `virements` is no object or one of
// them is no object (that ends the contract map that holds it). `transferKeys`, when given,
// receives the key each transfer is stored under, in the order of the list.
std::optional<Contract> contract(const boost::json::object& record, QList<QString>* transferKeys = nullptr);

// The answer for ravelin/pdv. Nothing stored: an empty list; an answer that is no object
// throws; a sales point that is no object ends the walk.
QList<PointDeVente> allPdv(const std::optional<boost::json::value>& answer, bool withDetails);

// The contract stored under the key `contractID` in the `contracts` of the sales points of
// the answer; the last readable match wins. Tells whether the scan reached every sales point
// and whether a match could not be read.
ContractLookup findContract(const std::optional<boost::json::value>& answer, QStringView contractID);

} // namespace znt::readers
