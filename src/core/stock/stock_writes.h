#pragma once

// Every write to the stored stock movements, as a path and a body: no other code spells a
// stock path. The ids that go into a path are checked first, so a refused write makes no
// request at all: an absent id, one the database cannot hold as a key, or one that differs
// from the key the record was read under throws znt::Error("L'identifiant de l'opération est
// invalide." or "L'identifiant de l'appareil est invalide.").

#include "models/stock/device_operation.h"
#include "models/stock/in_out_operation.h"
#include "util/date_time.h"

#include <boost/json/object.hpp>
#include <QCoroTask>
#include <QString>
#include <optional>
#include <vector>

namespace znt::stock {

inline const QString kOperationsPath = QStringLiteral("zntools/stock/in_out_operations");

// One partial update (merge) of the object at `path`.
struct StockWrite {
    QString path;
    boost::json::object body;
};

// The four values of a movement the edit dialogs write.
struct MovementValues {
    std::optional<QString> type;
    std::optional<QString> user;
    std::optional<QString> task;
    // Absent only for a movement whose stored date could not be read and for which none was
    // chosen: the stored value is then left as it is.
    std::optional<DateTime> creationDate;
};

// The three values of a device the device-row dialog writes.
struct DeviceValues {
    std::optional<QString> imei;
    std::optional<QString> brand;
    std::optional<QString> model;
};

// A new movement: "operationID", "type", "user", "task", "creation_date" (UTC text, "Z") and
// "devices", one member per device in list order keyed by its id, holding "deviceID", "imei",
// "brand" and "model". The movement needs its creation date.
StockWrite createOperationWrite(const InOutOperation& operation);

// The edit of a movement: exactly "type", "user", "task" and "creation_date" (UTC text, "Z").
StockWrite editOperationWrite(const InOutOperation& operation, const MovementValues& values);

// The edit of a device row: its movement's four values, then the device's "imei", "brand"
// and "model" under the movement's "devices".
std::vector<StockWrite> editDeviceRowWrites(const DeviceOperation& row, const MovementValues& movement,
                                            const DeviceValues& device);

// The deletion of a movement: "deleted": true on it, then on each device it holds, in order.
std::vector<StockWrite> deleteOperationWrites(const InOutOperation& operation);

// The deletion of one device row: "deleted": true on that device.
StockWrite deleteDeviceWrite(const DeviceOperation& row);

// Records a new movement, as createOperationWrite builds it, so that one list makes one movement
// whatever answer is lost and in whatever order copies land: sent again with the same id after
// an unknown outcome, it reads the movement first; absent, it is created; stored otherwise (an
// earlier sending with another list or other values), it is replaced whole. Each write goes
// only under the tag just read, marked by its `sending` ("sendingID", which no reader needs),
// so that a late copy of an earlier sending never lands over a later one; stored as it is here
// but for that mark, the movement is recorded already only when the mark is `lastUnsettled`
// (putMarkedRecord, cloud/own_record.h).
//
// Fails with UnsettledWrite (cloud/database.h) when a write was sent and its outcome is
// unknown, with znt::Error when this call wrote nothing.
QCoro::Task<void> recordOperation(InOutOperation operation, QString sending, std::optional<QString> lastUnsettled);

// After a sending of a movement whose outcome is unknown: what settles it.
QString unsettledOperationMessage();
// What leaving the page with that sending unsettled would forget.
QString unsettledOperationLeaveMessage();

// Sends the writes one after the other, each waited for before the next; the first that
// fails fails the call (the ones before it stay).
QCoro::Task<void> sendStockWrites(std::vector<StockWrite> writes);

} // namespace znt::stock
