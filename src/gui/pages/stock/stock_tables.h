#pragma once

#include "models/stock/device_operation.h"
#include "models/stock/in_out_operation.h"

#include <vector>

namespace znt::gui {

template <class Row>
struct CustomTableConfig;

// The tables of the stock pages without a page's own actions (edit buttons, taps).

// Movements: their columns and comparators, the date as scroll label, the arrow on
// "Date de création".
CustomTableConfig<InOutOperation> movementTableConfig(std::vector<InOutOperationPtr> rows);

// Device rows: their columns and comparators, the IMEI as scroll label and on one line, the
// arrow on "Date de création".
CustomTableConfig<DeviceOperation> deviceRowTableConfig(std::vector<DeviceOperationPtr> rows);

} // namespace znt::gui
