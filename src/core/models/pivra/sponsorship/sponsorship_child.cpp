#include "models/pivra/sponsorship/sponsorship_child.h"

#include "models/record_forms.h"

namespace znt {

boost::json::object SponsorshipChild::toJson() const
{
    using forms::toJson;
    return {{"sponsorshipChildID", toJson(sponsorshipChildID)},
            {"state", toJson(state)},
            {"confirmation_date", toJson(confirmation_date)},
            {"creation_date", toJson(creation_date)}};
}

QString SponsorshipChild::toString() const
{
    return forms::TextLines()
               .field("sponsorshipChildID", sponsorshipChildID)
               .field("state", state)
               .field("confirmation_date", confirmation_date)
               .field("creation_date", creation_date)
               .str()
        + QLatin1Char('\n');
}

} // namespace znt
