#include "models/stock/in_out_device.h"

#include "models/stock/stock_text_lines.h"

namespace znt {

namespace {
QString flagText(const std::optional<bool>& v) { return v.value_or(false) ? QStringLiteral("true") : QStringLiteral("false"); }
} // namespace

boost::json::object InOutDevice::toJson() const
{
    using forms::toJson;
    return {{"deviceID", toJson(deviceID)},
            {"imei", toJson(imei)},
            {"brand", toJson(brand)},
            {"model", toJson(model)},
            {"deleted", json::str(flagText(deleted))}};
}

QString InOutDevice::toString() const
{
    forms::TextLines lines;
    return stock_forms::deviceLines(lines, deviceID, imei, brand, model, deleted).str();
}

} // namespace znt
