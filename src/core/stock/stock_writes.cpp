/*
 * Turns stock edits into database writes, each a path and a body, and sends them. Every path is
 * built from ids that checkedId and dbPath accept first, so a bad id throws Error before any body
 * is built or request made. A create writes the whole movement, an edit merges only the listed
 * fields, and a deletion merges a "deleted" mark. recordOperation hands a create to
 * putMarkedRecord with its sending mark. sendStockWrites sends other writes one at a time, in list
 * order.
 */
#include "stock/stock_writes.h"

#include "cloud/cloud.h"
#include "cloud/database_path.h"
#include "cloud/own_record.h"
#include "error.h"
#include "json/json_value.h"

namespace znt::stock {

namespace bj = boost::json;

namespace {

const QString& operationIdError()
{
    static const QString text = QStringLiteral("L'identifiant de l'opération est invalide.");
    return text;
}
const QString& deviceIdError()
{
    static const QString text = QStringLiteral("L'identifiant de l'appareil est invalide.");
    return text;
}

// The id, when it can stand as the record's key: present, a valid key, and the key it was
// read under when it was read.
const QString& checkedId(const std::optional<QString>& id, const std::optional<QString>& storedKey,
                         const QString& error)
{
    // The id must be present, a valid key, and equal to any stored key. For example, an id "A1"
    // read under the key "A2" throws, because a write under "A1" would reach another record.
    // Without a stored key, the last test is skipped.
    if (!id || !isValidDbKey(*id) || (storedKey && *storedKey != *id))
        throw Error(error);
    return *id;
}

QString operationPath(const std::optional<QString>& id, const std::optional<QString>& storedKey)
{
    const QString& op = checkedId(id, storedKey, operationIdError());
    // dbPath can still refuse the joined path; that throws the same operation error.
    std::optional<QString> path = dbPath(kOperationsPath, {op});
    if (!path)
        throw Error(operationIdError());
    return *path;
}

QString devicePath(const std::optional<QString>& opId, const std::optional<QString>& opKey,
                   const std::optional<QString>& deviceId, const std::optional<QString>& deviceKey)
{
    const QString& op = checkedId(opId, opKey, operationIdError());
    const QString& device = checkedId(deviceId, deviceKey, deviceIdError());
    // The device sits under its movement's "devices" member, so both ids are checked. The
    // operation's id is checked first, so a row bad in both reports the operation error.
    std::optional<QString> path = dbPath(kOperationsPath, {op, u"devices", device});
    if (!path)
        throw Error(deviceIdError());
    return *path;
}

bj::object movementBody(const MovementValues& v)
{
    bj::object body{{"type", json::strOrNull(v.type)}, {"user", json::strOrNull(v.user)}, {"task", json::strOrNull(v.task)}};
    // Without a date the member is left out, so the merge keeps the stored date instead of
    // overwriting it.
    if (v.creationDate)
        body["creation_date"] = json::str(v.creationDate->toUtc().toString());
    return body;
}

bj::object deletedMark() { return {{"deleted", true}}; }

} // namespace

StockWrite createOperationWrite(const InOutOperation& op)
{
    StockWrite w;
    // The path is checked before the date, so a movement bad in both throws the id error.
    w.path = operationPath(op.operationID, op.storedKey);
    if (!op.creationDate)
        throw Error(QStringLiteral("La date de l'opération est manquante."));
    bj::object devices;
    if (op.devices) {
        devices.reserve(op.devices->size());
        for (const InOutDevicePtr& d : *op.devices) {
            // A null device pointer is taken as an absent id and throws the device error.
            const QString& id = checkedId(d ? d->deviceID : std::nullopt, d ? d->storedKey : std::nullopt, deviceIdError());
            // Members are keyed by the id's UTF-8 bytes, so two devices with the same id leave
            // only the last one's member.
            const QByteArray key = id.toUtf8();
            devices[json::sv(key)] = bj::object{{"deviceID", json::str(id)},
                                                {"imei", json::strOrNull(d->imei)},
                                                {"brand", json::strOrNull(d->brand)},
                                                {"model", json::strOrNull(d->model)}};
        }
    }
    w.body = {{"operationID", json::str(*op.operationID)},
              {"type", json::strOrNull(op.type)},
              {"user", json::strOrNull(op.user)},
              {"task", json::strOrNull(op.task)},
              {"creation_date", json::str(op.creationDate->toUtc().toString())},
              {"devices", std::move(devices)}};
    return w;
}

StockWrite editOperationWrite(const InOutOperation& op, const MovementValues& values)
{
    return {operationPath(op.operationID, op.storedKey), movementBody(values)};
}

std::vector<StockWrite> editDeviceRowWrites(const DeviceOperation& row, const MovementValues& movement,
                                            const DeviceValues& device)
{
    std::vector<StockWrite> out;
    // The movement's write goes first, so under sendStockWrites a failure on it leaves the device
    // write unsent.
    out.push_back({operationPath(row.operationID, row.operationKey), movementBody(movement)});
    out.push_back({devicePath(row.operationID, row.operationKey, row.deviceID, row.deviceKey),
                   bj::object{{"imei", json::strOrNull(device.imei)},
                              {"brand", json::strOrNull(device.brand)},
                              {"model", json::strOrNull(device.model)}}});
    return out;
}

std::vector<StockWrite> deleteOperationWrites(const InOutOperation& op)
{
    std::vector<StockWrite> out;
    // The movement is marked before its devices. Every device path is checked while the list is
    // built, so one bad device id throws before any write is returned.
    out.push_back({operationPath(op.operationID, op.storedKey), deletedMark()});
    if (op.devices)
        for (const InOutDevicePtr& d : *op.devices)
            out.push_back({devicePath(op.operationID, op.storedKey, d ? d->deviceID : std::nullopt,
                                      d ? d->storedKey : std::nullopt),
                           deletedMark()});
    return out;
}

StockWrite deleteDeviceWrite(const DeviceOperation& row)
{
    return {devicePath(row.operationID, row.operationKey, row.deviceID, row.deviceKey), deletedMark()};
}

QCoro::Task<void> recordOperation(InOutOperation operation, QString sending, std::optional<QString> lastUnsettled)
{
    StockWrite w = createOperationWrite(operation);
    // The id was drawn for this movement: whatever is stored under it is an earlier sending.
    std::function<bool(const bj::value&)> earlierSending = [](const bj::value&) { return true; };
    // The message for a record that keeps changing. The operation id is present here, since
    // createOperationWrite has already checked it.
    const QString busy = QStringLiteral("L'opération %1 change sans cesse dans la base de données ; réessayez.").arg(*operation.operationID);
    (void)co_await putMarkedRecord(std::move(w.path), std::move(w.body), std::move(sending), std::move(lastUnsettled),
                                   std::move(earlierSending), busy);
}

QString unsettledOperationMessage()
{
    return QStringLiteral("L'opération a peut-être été enregistrée : appuyez de nouveau sur «\u00A0Valider\u00A0» pour le vérifier et la compléter.");
}

QString unsettledOperationLeaveMessage()
{
    return QStringLiteral("L'opération envoyée a peut-être été enregistrée, sans que ce soit confirmé. Une fois la page quittée, "
                          "«\u00A0Valider\u00A0» ne pourra plus le vérifier ni la compléter, et la liste scannée à nouveau ferait une "
                          "seconde opération.");
}

QCoro::Task<void> sendStockWrites(std::vector<StockWrite> writes)
{
    for (StockWrite& w : writes) {
        // Each write is moved out and awaited before the next, so a failure leaves earlier writes
        // applied and later ones unsent.
        bj::object body = std::move(w.body);
        QString path = std::move(w.path);
        co_await firebaseUpdateData(std::move(body), std::move(path));
    }
}

} // namespace znt::stock
