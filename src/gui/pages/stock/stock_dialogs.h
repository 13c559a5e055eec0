#pragma once

#include "gui/tools/overlay.h"
#include "gui/tools/table/custom_table.h"
#include "models/stock/device_operation.h"
#include "models/stock/in_out_device.h"
#include "models/stock/in_out_operation.h"

#include <vector>

namespace znt::gui {

// The read-only dialogs of the stock pages. Each shows a table of the rows as they were when
// it opened, in a box of 80 % of the screen width by 60 % of its height, and an "OK" button;
// "OK", Enter and a press outside close it. They return once open.

// The devices of one movement: "IMEI", "Marque", "Modèle", the arrow on "IMEI" descending.
OverlayHandle showDialogInOutDevices(const QWidget* context, const InOutOperation& operation);

// Device rows (one person's missing balances), the arrow on "Date de création" ascending;
// `withTitle` heads it with "ÉQUILIBRES MANQUANTS" (the analysis page's variant).
OverlayHandle showDialogDevicesOperationCounters(const QWidget* context, std::vector<DeviceOperationPtr> rows,
                                                 bool withTitle = false);

// The refusal of a scan whose device's newest unmatched movement has the typed type: the
// message in red above the table of that one row.
OverlayHandle showDialogErrorDeviceAlreadyOperationType(const QWidget* context, DeviceOperationPtr row);

// What a tap on a stock table's cell does when the page decides it: the text on the clipboard,
// then the toast "Copié dans le presse papier :\n" followed by the text.
void copyCellText(const QWidget* context, const QString& text);

// The tables of these dialogs, for the pages that show the same columns.
CustomTable<InOutDevice>* makeDeviceTable(std::vector<InOutDevicePtr> devices);
CustomTable<DeviceOperation>* makeDeviceOperationTable(std::vector<DeviceOperationPtr> rows);

} // namespace znt::gui
