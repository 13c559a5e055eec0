#include "models/stock/device_operation.h"

#include "models/stock/stock_text_lines.h"

namespace znt {

DeviceOperation DeviceOperation::of(const InOutOperation& o, const InOutDevice& d)
{
    DeviceOperation r;
    r.operationID = o.operationID;
    r.type = o.type;
    r.user = o.user;
    r.task = o.task;
    r.devices = o.devices;
    r.creationDate = o.creationDate;
    r.deviceID = d.deviceID;
    r.imei = d.imei;
    r.brand = d.brand;
    r.model = d.model;
    r.deleted = d.deleted;
    r.operationKey = o.storedKey;
    r.deviceKey = d.storedKey;
    return r;
}

QString DeviceOperation::toString() const
{
    forms::TextLines lines;
    stock_forms::movementLines(lines, operationID, type, user, task, devices, creationDate);
    return stock_forms::deviceLines(lines, deviceID, imei, brand, model, deleted).str();
}

} // namespace znt
