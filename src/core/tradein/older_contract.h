#pragma once

#include "models/pivra/worker/contract_lookup.h"

#include <boost/json/value.hpp>

#include <QString>
#include <optional>

namespace znt {

// The contract a customer's new trade-in replaces: his contract that a sales point still holds.
// His record's link is the consumer app's, which may write it back from a stale copy or drop
// it, so the application's own claim of the customer vouches for it too. In order: the contract
// the link names while a sales point holds it; else the contract his recorded claim names; else
// the contract an unrecorded claim (abandoned, or this form's own) replaces, which each claim
// carries on from the one before it. The first held is the one, from one read of the sales
// points. A contract whose `customerID` is another customer's is never the one: the trade-in
// stops before anything is spent, with a message naming the record an administrator must
// correct (the link, the claim, or the contract's own `customerID` when it differs from this
// customer's only by case or blanks). One without `customerID`, which stored data may hold, is
// taken whichever of the three names it: the link and the claims are this customer's.
struct OlderContractNames {
    std::optional<QString> linked;             // the customer's stored link
    std::optional<QString> recordedClaim;      // the contract of his claim, recorded
    std::optional<QString> unrecordedReplaces; // what his claim, not recorded, replaces
};

struct OlderContract {
    QString id;
    ContractLookup found; // its contract and sales point, both present
};

struct OlderContractChoice {
    std::optional<OlderContract> older; // nothing: none is held
    // Set when the trade-in must stop before anything is spent: the message that says why.
    std::optional<QString> stop;
};

// `salesPoints`: `ravelin/pdv` as read. `uid`: the customer's.
OlderContractChoice chooseOlderContract(const std::optional<boost::json::value>& salesPoints, const QString& uid,
                                        const OlderContractNames& names);

} // namespace znt
