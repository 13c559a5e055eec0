#pragma once

#include <boost/json/object.hpp>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace znt {

// Platform and details of a customer's device.
struct DeviceInfo {
    std::optional<QString> type; // "ios" for an Apple device
    // Device details by name, in stored order; "diskSpaceInt" holds the storage size in GB.
    std::optional<QList<std::pair<QString, QString>>> infos;

    // The first detail called `name`, as stored; nothing without it.
    std::optional<QString> info(QStringView name) const;

    boost::json::object toJson() const;
    QString toString() const;
};

} // namespace znt
