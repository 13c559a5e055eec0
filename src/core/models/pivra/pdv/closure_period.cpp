#include "models/pivra/pdv/closure_period.h"

#include "models/record_forms.h"

namespace znt {

boost::json::object ClosurePeriod::toJson() const
{
    using forms::toJson;
    return {{"fromDate", toJson(fromDate)}, {"toDate", toJson(toDate)}, {"type", toJson(type)}};
}

QString ClosurePeriod::toString() const
{
    return forms::TextLines().field("fromDate", fromDate).field("toDate", toDate).field("type", type).str();
}

} // namespace znt
