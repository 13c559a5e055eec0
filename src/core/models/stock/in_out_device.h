#pragma once

#include <boost/json/object.hpp>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace znt {

// One device of a stock movement, stored under the movement's "devices" keyed by its id.
// Held by shared pointer: two devices are the same device only when they are the same object.
struct InOutDevice {
    std::optional<QString> deviceID; // time-based UUID made at the scan
    std::optional<QString> imei;     // the 15 digits of a valid IMEI, else the code as scanned
    std::optional<QString> brand;    // "" when the look-up failed
    std::optional<QString> model;
    std::optional<bool> deleted;     // absent for a device just scanned
    // The key the device was read under (absent for a device just scanned). Writes refuse a
    // device whose id differs from it.
    std::optional<QString> storedKey;

    // Members "deviceID", "imei", "brand", "model" and "deleted" (the text "true" or "false").
    boost::json::object toJson() const;
    QString toString() const;
};

using InOutDevicePtr = std::shared_ptr<InOutDevice>;
// The devices of one movement: one list object shared by the movement and all its rows.
using InOutDeviceList = std::vector<InOutDevicePtr>;

} // namespace znt
