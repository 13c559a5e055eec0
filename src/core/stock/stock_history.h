#pragma once

// The derived view of the movement history that both stock screens hold: the movements and
// their device rows, newest first, and the rows left unmatched once every "IN" of a device
// has been paired with an "OUT" of the same device (the missing balances).

#include "models/stock/device_operation.h"
#include "models/stock/in_out_operation.h"

#include <QString>
#include <optional>
#include <vector>

namespace znt::stock {

struct StockHistory {
    std::vector<InOutOperationPtr> inOutOperations;   // newest first after the load
    std::vector<DeviceOperationPtr> deviceOperations; // one row per (movement, device), newest first
    std::vector<DeviceOperationPtr> unmatchedDeviceOperations; // rows of deviceOperations, same objects
    bool isLoading = true; // until a loaded history has been applied
};

// Applies a loaded history in one step: appends the movements and sorts them by creation date,
// newest first (a stable sort; movements without a date after every dated one), makes one row
// per device of each movement in that order, sorts the rows the same way, computes the
// unmatched rows and clears `isLoading`.
void applyLoad(StockHistory& history, std::vector<InOutOperationPtr> loaded);

// The rows of `rows` that find no partner, in the order of `rows`. Rows are taken oldest first
// as the reverse of the list's order (the dates play no part): each "IN" row pairs with the
// oldest remaining "OUT" row of the same IMEI (exact texts; two absent IMEIs are the same, an
// absent one differs from ""). Rows of any other type are never paired. Linear in the rows.
std::vector<DeviceOperationPtr> unmatchedRows(const std::vector<DeviceOperationPtr>& rows);

// The unmatched rows of one person.
struct PersonBalance {
    std::optional<QString> user;
    std::vector<DeviceOperationPtr> rows;
};

// The unmatched rows grouped by their exact `user` (absent apart from ""), the groups in the
// order in which their person first occurs, then stably sorted by size, largest first.
std::vector<PersonBalance> missingBalancesPerPerson(const std::vector<DeviceOperationPtr>& unmatched);

// The rows of `unmatched` whose `user` is exactly `user`, in their order.
std::vector<DeviceOperationPtr> rowsOfPerson(const std::vector<DeviceOperationPtr>& unmatched,
                                             const std::optional<QString>& user);

} // namespace znt::stock
