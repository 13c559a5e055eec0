#include "models/pivra/sponsorship/sponsorship_code.h"

#include "models/record_forms.h"

namespace znt {

boost::json::object SponsorshipCode::toJson() const
{
    using forms::toJson;
    return {{"sponsorshipCodeID", toJson(sponsorshipCodeID)},
            {"code", toJson(code)},
            {"parentID", toJson(parentID)},
            {"children", forms::listJson(children)},
            {"max_children", toJson(max_children)},
            {"amount_parent", toJson(amount_parent)},
            {"amount_children", toJson(amount_children)},
            {"type", toJson(type)},
            {"details", toJson(details)},
            {"start_date", toJson(start_date)},
            {"end_date", toJson(end_date)},
            {"creation_date", toJson(creation_date)}};
}

QString SponsorshipCode::toString() const
{
    return forms::TextLines()
               .field("sponsorshipCodeID", sponsorshipCodeID)
               .field("code", code)
               .field("parentID", parentID)
               .add("children", forms::listText(children))
               .field("max_children", max_children)
               .field("amount_parent", amount_parent)
               .field("amount_children", amount_children)
               .field("type", type)
               .field("details", details)
               .field("start_date", start_date)
               .field("end_date", end_date)
               .field("creation_date", creation_date)
               .str()
        + QLatin1Char('\n');
}

} // namespace znt
