#pragma once

#include "models/pivra/worker/contract.h"

#include <QList>
#include <QString>
#include <optional>

namespace znt {

// The contract held under a given id in a sales point's contracts, with the key of that
// sales point under ravelin/pdv. Both are set together, or neither.
struct ContractLookup {
    std::optional<Contract> contract;
    std::optional<QString> pdvKey;
    // How far the look-up could see, for a caller that must tell "held nowhere" from "not
    // read": `complete` is false when a stored value that is no sales point ended the scan
    // before the last sales point; `unreadableMatch` is true when a sales point holds the id
    // under a value that is no readable contract (whatever the two fields above say).
    bool complete = true;
    bool unreadableMatch = false;
    // The keys the found contract's transfers are stored under, in the order of its list.
    QList<QString> transferKeys;
};

} // namespace znt
