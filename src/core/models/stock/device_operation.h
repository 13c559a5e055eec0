#pragma once

#include "models/stock/in_out_device.h"
#include "models/stock/in_out_operation.h"
#include "util/date_time.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

namespace znt {

// One row per (movement, device) of the history, made after a load and never stored. The
// movement's values are copied, except `devices`, which is the movement's own list object.
// Held by shared pointer: two rows are one row only when they are the same object.
struct DeviceOperation {
    std::optional<QString> operationID;
    std::optional<QString> type;
    std::optional<QString> user;
    std::optional<QString> task;
    std::shared_ptr<InOutDeviceList> devices;
    std::optional<DateTime> creationDate;
    std::optional<QString> deviceID;
    std::optional<QString> imei;
    std::optional<QString> brand;
    std::optional<QString> model;
    std::optional<bool> deleted;
    // The keys the movement and the device were read under, for the writes' checks.
    std::optional<QString> operationKey;
    std::optional<QString> deviceKey;
    // The searched fields, lower-cased, for the analysis search (stock/stock_search.h); null
    // until built.
    QByteArray searchKey;

    // The row of `device` in `operation`.
    static DeviceOperation of(const InOutOperation& operation, const InOutDevice& device);

    QString toString() const; // the six movement lines, then the five device lines
};

using DeviceOperationPtr = std::shared_ptr<DeviceOperation>;

} // namespace znt
