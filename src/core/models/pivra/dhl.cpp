#include "models/pivra/dhl.h"

#include "models/record_forms.h"

namespace znt {

boost::json::object DHL::toJson() const
{
    using forms::toJson;
    return {{"plannedShippingDateAndTime", toJson(plannedShippingDateAndTime)},
            {"shipmentTrackingNumber", toJson(shipmentTrackingNumber)},
            {"shipmentTrackingUrl", toJson(shipmentTrackingUrl)},
            {"packageTrackingNumber", toJson(packageTrackingNumber)},
            {"packageTrackingUrl", toJson(packageTrackingUrl)},
            {"document", toJson(document)},
            {"creation_date", toJson(creation_date)}};
}

QString DHL::toString() const
{
    return forms::TextLines()
        .field("plannedShippingDateAndTime", plannedShippingDateAndTime)
        .field("shipmentTrackingNumber", shipmentTrackingNumber)
        .field("shipmentTrackingUrl", shipmentTrackingUrl)
        .field("packageTrackingNumber", packageTrackingNumber)
        .field("packageTrackingUrl", packageTrackingUrl)
        .field("document", document)
        .field("creation_date", creation_date)
        .str();
}

} // namespace znt
