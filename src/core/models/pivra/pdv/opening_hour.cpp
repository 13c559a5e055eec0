#include "models/pivra/pdv/opening_hour.h"

#include "models/record_forms.h"

namespace znt {

boost::json::object OpeningHour::toJson() const
{
    using forms::toJson;
    return {{"opens", toJson(opens)}, {"closes", toJson(closes)}, {"dayOfWeek", toJson(dayOfWeek)}};
}

QString OpeningHour::toString() const
{
    return forms::TextLines().field("opens", opens).field("closes", closes).field("dayOfWeek", dayOfWeek).str();
}

} // namespace znt
