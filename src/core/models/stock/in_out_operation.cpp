#include "models/stock/in_out_operation.h"

#include "models/stock/stock_text_lines.h"

#include <boost/json/array.hpp>

namespace znt {

namespace {
std::optional<DateTime> localDate(const std::optional<DateTime>& d)
{
    return d ? std::optional<DateTime>(d->toLocal()) : std::nullopt;
}
} // namespace

QString devicesText(const InOutDeviceList& devices)
{
    QString out = QStringLiteral("[");
    for (std::size_t i = 0; i < devices.size(); ++i) {
        if (i)
            out += QStringLiteral(", ");
        out += devices[i] ? devices[i]->toString() : QStringLiteral("null");
    }
    return out + QLatin1Char(']');
}

boost::json::object InOutOperation::toJson() const
{
    using forms::toJson;
    boost::json::array list;
    if (devices) {
        list.reserve(devices->size());
        for (const InOutDevicePtr& d : *devices)
            list.emplace_back(d ? boost::json::value(d->toJson()) : boost::json::value(nullptr));
    }
    return {{"operationID", toJson(operationID)},
            {"type", toJson(type)},
            {"user", toJson(user)},
            {"task", toJson(task)},
            {"devices", std::move(list)},
            {"creation_date", toJson(localDate(creationDate))},
            {"deleted", json::str(deleted.value_or(false) ? QStringLiteral("true") : QStringLiteral("false"))}};
}

QString InOutOperation::toString() const
{
    forms::TextLines lines;
    return stock_forms::movementLines(lines, operationID, type, user, task, devices, creationDate)
        .field("deleted", deleted)
        .str();
}

namespace stock_forms {

forms::TextLines& movementLines(forms::TextLines& lines, const std::optional<QString>& operationID,
                                const std::optional<QString>& type, const std::optional<QString>& user,
                                const std::optional<QString>& task, const std::shared_ptr<InOutDeviceList>& devices,
                                const std::optional<DateTime>& creationDate)
{
    return lines.field("operationID", operationID)
        .field("type", type)
        .field("user", user)
        .field("task", task)
        .add("devices", devices ? devicesText(*devices) : QStringLiteral("null"))
        .field("creation_date", localDate(creationDate));
}

} // namespace stock_forms

} // namespace znt
