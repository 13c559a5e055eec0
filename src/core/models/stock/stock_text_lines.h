#pragma once

// The lines the text forms of the stock records share.

#include "models/record_forms.h"
#include "models/stock/in_out_device.h"

#include <memory>

namespace znt::stock_forms {

// "deviceID : ", "imei : ", "brand : ", "model : ", "deleted : ".
inline forms::TextLines& deviceLines(forms::TextLines& lines, const std::optional<QString>& deviceID,
                                     const std::optional<QString>& imei, const std::optional<QString>& brand,
                                     const std::optional<QString>& model, const std::optional<bool>& deleted)
{
    return lines.field("deviceID", deviceID).field("imei", imei).field("brand", brand).field("model", model).field("deleted", deleted);
}

// "operationID : ", "type : ", "user : ", "task : ", "devices : ", "creation_date : " (local).
forms::TextLines& movementLines(forms::TextLines& lines, const std::optional<QString>& operationID,
                                const std::optional<QString>& type, const std::optional<QString>& user,
                                const std::optional<QString>& task, const std::shared_ptr<InOutDeviceList>& devices,
                                const std::optional<DateTime>& creationDate);

} // namespace znt::stock_forms
