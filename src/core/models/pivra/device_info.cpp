#include "models/pivra/device_info.h"

#include "models/record_forms.h"

namespace znt {

std::optional<QString> DeviceInfo::info(QStringView name) const
{
    if (infos)
        for (const auto& [key, value] : *infos)
            if (key == name)
                return value;
    return std::nullopt;
}

boost::json::object DeviceInfo::toJson() const
{
    boost::json::value map = nullptr;
    if (infos) {
        boost::json::object o;
        for (const auto& [name, value] : *infos)
            o[json::sv(name.toUtf8())] = json::str(value);
        map = std::move(o);
    }
    return {{"type", forms::toJson(type)}, {"infos", std::move(map)}};
}

QString DeviceInfo::toString() const
{
    return forms::TextLines().field("type", type).field("infos", infos).str();
}

} // namespace znt
