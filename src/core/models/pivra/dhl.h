#pragma once

#include "util/date_time.h"

#include <boost/json/object.hpp>
#include <QString>
#include <optional>

namespace znt {

// The parcel shipment of a trade-in.
struct DHL {
    std::optional<QString> plannedShippingDateAndTime; // as received
    std::optional<QString> shipmentTrackingNumber;     // waybill number
    std::optional<QString> shipmentTrackingUrl;
    std::optional<QString> packageTrackingNumber;
    std::optional<QString> packageTrackingUrl;
    std::optional<QString> document;                   // download address of the label
    std::optional<DateTime> creation_date;

    boost::json::object toJson() const;
    QString toString() const;
};

} // namespace znt
