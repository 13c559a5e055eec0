#pragma once

#include "models/pivra/worker/contract.h"

#include <QString>
#include <optional>

namespace znt {

// The contract held under a given id in a sales point's contracts, with the key of that
// sales point under ravelin/pdv. Both are set together, or neither.
struct ContractLookup {
    std::optional<Contract> contract;
    std::optional<QString> pdvKey;
};

} // namespace znt
