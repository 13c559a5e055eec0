#include "stock/analysis_changes.h"

#include "stock/stock_search.h"
#include "util/imei.h"

#include <algorithm>

namespace znt::stock {

namespace {

// The device of `row` in the row's movement: the one read under the row's device key.
InOutDeviceList::iterator deviceOf(InOutDeviceList& devices, const DeviceOperation& row)
{
    return std::find_if(devices.begin(), devices.end(), [&](const InOutDevicePtr& d) {
        return d->storedKey == row.deviceKey && d->deviceID == row.deviceID;
    });
}

// The movement that holds `devices` and every row that shares it take the values.
void applyToMovement(StockHistory& h, const std::shared_ptr<InOutDeviceList>& devices, const MovementValues& v)
{
    auto apply = [&v](auto& record) {
        record.type = v.type;
        record.user = v.user;
        record.task = v.task;
        if (v.creationDate)
            record.creationDate = v.creationDate->toLocal();
        refreshSearchKey(record);
    };
    if (devices) {
        for (const InOutOperationPtr& o : h.inOutOperations)
            if (o->devices == devices) {
                apply(*o);
                break;
            }
        for (const DeviceOperationPtr& r : h.deviceOperations)
            if (r->devices == devices)
                apply(*r);
    }
    h.unmatchedDeviceOperations = unmatchedRows(h.deviceOperations);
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

void applyMovementValues(StockHistory& h, const InOutOperation& movement, const MovementValues& v)
{
    applyToMovement(h, movement.devices, v);
}

void applyMovementValues(StockHistory& h, const DeviceOperation& row, const MovementValues& v)
{
    applyToMovement(h, row.devices, v);
}

void applyDeviceValues(StockHistory& h, DeviceOperation& row, const DeviceValues& v)
{
    auto apply = [&v](auto& record) {
        record.imei = v.imei;
        record.brand = v.brand;
        record.model = v.model;
    };
    if (row.devices)
        if (const auto d = deviceOf(*row.devices, row); d != row.devices->end())
            apply(**d);
    apply(row);
    refreshSearchKey(row);
    h.unmatchedDeviceOperations = unmatchedRows(h.deviceOperations);
}

void removeOperation(StockHistory& h, const InOutOperation& movement)
{
    // Kept first: `movement` may be the very record that leaves.
    const std::shared_ptr<InOutDeviceList> devices = movement.devices;
    const InOutOperation* const gone = &movement;
    std::erase_if(h.deviceOperations, [&](const DeviceOperationPtr& r) { return r->devices == devices; });
    std::erase_if(h.inOutOperations, [&](const InOutOperationPtr& o) { return o.get() == gone; });
    h.unmatchedDeviceOperations = unmatchedRows(h.deviceOperations);
}

void removeDeviceRow(StockHistory& h, const DeviceOperation& row)
{
    // Kept first: `row` may be the very row that leaves.
    const std::shared_ptr<InOutDeviceList> devices = row.devices;
    if (devices)
        if (const auto d = deviceOf(*devices, row); d != devices->end())
            devices->erase(d);
    const DeviceOperation* const gone = &row;
    std::erase_if(h.deviceOperations, [&](const DeviceOperationPtr& r) { return r.get() == gone; });
    h.unmatchedDeviceOperations = unmatchedRows(h.deviceOperations);
}

void applyStoredMovement(StockHistory& h, const std::shared_ptr<InOutDeviceList>& devices,
                         const InOutOperationPtr& stored)
{
    if (!devices)
        return;
    const auto shown = std::find_if(h.inOutOperations.begin(), h.inOutOperations.end(),
                                    [&](const InOutOperationPtr& o) { return o->devices == devices; });
    if (!stored) {
        if (shown != h.inOutOperations.end()) {
            removeOperation(h, **shown);
        } else {
            std::erase_if(h.deviceOperations, [&](const DeviceOperationPtr& r) { return r->devices == devices; });
            h.unmatchedDeviceOperations = unmatchedRows(h.deviceOperations);
        }
        return;
    }
    applyToMovement(h, devices, {stored->type, stored->user, stored->task, stored->creationDate});
    std::vector<DeviceOperationPtr> rows;
    for (const DeviceOperationPtr& r : h.deviceOperations)
        if (r->devices == devices)
            rows.push_back(r);
    for (const DeviceOperationPtr& r : rows) {
        const auto d = std::find_if(stored->devices->begin(), stored->devices->end(),
                                    [&](const InOutDevicePtr& s) { return s->storedKey == r->deviceKey; });
        if (d == stored->devices->end())
            removeDeviceRow(h, *r);
        else
            applyDeviceValues(h, *r, {(*d)->imei, (*d)->brand, (*d)->model});
    }
}

QString unsettledEditMessage()
{
    return QStringLiteral("La modification a peut-être été enregistrée : appuyez de nouveau sur «\u00A0OK\u00A0» pour "
                          "l'enregistrer, ou rouvrez la ligne pour voir les valeurs enregistrées.");
}

QString unsettledDeletionMessage()
{
    return QStringLiteral("La suppression a peut-être été enregistrée : appuyez de nouveau sur «\u00A0Supprimer\u00A0» pour "
                          "la terminer, ou rouvrez la ligne pour le vérifier.");
}

} // namespace znt::stock
