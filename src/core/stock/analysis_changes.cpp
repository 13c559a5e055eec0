#include "stock/analysis_changes.h"

#include "stock/stock_search.h"
#include "util/imei.h"

#include <algorithm>

namespace znt::stock {

namespace {

const InOutOperationPtr* findOperation(const StockHistory& h, const QString& operationID)
{
    for (const InOutOperationPtr& o : h.inOutOperations)
        if (o->operationID == operationID)
            return &o;
    return nullptr;
}

} // namespace

bool isEmptyEditValue(const std::optional<QString>& value)
{
    return !value || value->isEmpty() || *value == QLatin1String(" ");
}

std::optional<QString> movementValuesError(const MovementValues& v)
{
    if (isEmptyEditValue(v.type))
        return QStringLiteral("Le type d'opération ne peut pas être vide.");
    if (isEmptyEditValue(v.user))
        return QStringLiteral("Le nom de l'utilisateur ne peut pas être vide.");
    if (isEmptyEditValue(v.task))
        return QStringLiteral("La tâche/but de l'opération ne peut pas être vide.");
    return std::nullopt;
}

std::optional<QString> deviceRowValuesError(const MovementValues& movement, DeviceValues& device)
{
    device.imei = checkIMEIValidity(device.imei);
    if (std::optional<QString> error = movementValuesError(movement))
        return error;
    if (!device.imei)
        return QStringLiteral("L'IMEI de l'appareil n'est pas valide.");
    if (isEmptyEditValue(device.brand))
        return QStringLiteral("La marque de l'appareil ne peut pas être vide.");
    if (isEmptyEditValue(device.model))
        return QStringLiteral("Le modèle de l'appareil ne peut pas être vide.");
    return std::nullopt;
}

DayRange creationDayRange(const DateTime& now)
{
    auto day = [&](int year) {
        const int d = isValidDate(year, now.month(), now.day()) ? now.day() : 28;
        return DateTime::local(year, now.month(), d);
    };
    return {day(now.year() - 100), day(now.year() + 100)};
}

DateTime chosenDay(int year, int month, int day) { return DateTime::local(year, month, day); }

DateTime chosenTime(const std::optional<DateTime>& working, const DateTime& today, int hour, int minute)
{
    const DateTime day = (working ? *working : today).toLocal();
    return DateTime::local(day.year(), day.month(), day.day(), hour, minute);
}

void applyMovementValues(StockHistory& h, const QString& operationID, const MovementValues& v)
{
    auto apply = [&v](auto& record) {
        record.type = v.type;
        record.user = v.user;
        record.task = v.task;
        if (v.creationDate)
            record.creationDate = v.creationDate->toLocal();
        refreshSearchKey(record);
    };
    if (const InOutOperationPtr* o = findOperation(h, operationID))
        apply(**o);
    for (const DeviceOperationPtr& r : h.deviceOperations)
        if (r->operationID == operationID)
            apply(*r);
    h.unmatchedDeviceOperations = unmatchedRows(h.deviceOperations);
}

void applyDeviceValues(StockHistory& h, const DeviceOperation& row, const DeviceValues& v)
{
    auto apply = [&v](auto& record) {
        record.imei = v.imei;
        record.brand = v.brand;
        record.model = v.model;
    };
    if (row.operationID)
        if (const InOutOperationPtr* o = findOperation(h, *row.operationID))
            for (const InOutDevicePtr& d : *(*o)->devices)
                if (d->deviceID == row.deviceID)
                    apply(*d);
    for (const DeviceOperationPtr& r : h.deviceOperations)
        if (r->operationID == row.operationID && r->deviceID == row.deviceID) {
            apply(*r);
            refreshSearchKey(*r);
        }
    h.unmatchedDeviceOperations = unmatchedRows(h.deviceOperations);
}

void removeOperation(StockHistory& h, const QString& operationID)
{
    std::erase_if(h.inOutOperations, [&](const InOutOperationPtr& o) { return o->operationID == operationID; });
    std::erase_if(h.deviceOperations, [&](const DeviceOperationPtr& r) { return r->operationID == operationID; });
    h.unmatchedDeviceOperations = unmatchedRows(h.deviceOperations);
}

void removeDeviceRow(StockHistory& h, const DeviceOperation& row)
{
    // Copied first: `row` may be one of the rows that leave.
    const std::optional<QString> operationID = row.operationID;
    const std::optional<QString> deviceID = row.deviceID;
    if (operationID)
        if (const InOutOperationPtr* o = findOperation(h, *operationID))
            std::erase_if(*(*o)->devices, [&](const InOutDevicePtr& d) { return d->deviceID == deviceID; });
    std::erase_if(h.deviceOperations, [&](const DeviceOperationPtr& r) { return r->deviceID == deviceID; });
    h.unmatchedDeviceOperations = unmatchedRows(h.deviceOperations);
}

} // namespace znt::stock
