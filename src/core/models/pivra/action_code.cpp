#include "models/pivra/action_code.h"

#include "models/record_forms.h"

namespace znt {

boost::json::object ActionCode::toJson() const
{
    using forms::toJson;
    return {{"actionCodeID", toJson(actionCodeID)}, {"name", toJson(name)},
            {"description", toJson(description)}, {"type", toJson(type)},
            {"company_name", toJson(company_name)}, {"text_pdv_fr", toJson(text_pdv_fr)},
            {"text_pdv_nl", toJson(text_pdv_nl)}, {"text_pdv_en", toJson(text_pdv_en)},
            {"pop_up", toJson(pop_up)}, {"logo_fr", toJson(logo_fr)},
            {"logo_nl", toJson(logo_nl)}, {"logo_en", toJson(logo_en)},
            {"text_1", toJson(text_1)}, {"text_2", toJson(text_2)},
            {"text_3", toJson(text_3)}, {"logo_1", toJson(logo_1)},
            {"logo_2", toJson(logo_2)}, {"start_date", toJson(start_date)},
            {"end_date", toJson(end_date)}, {"creation_date", toJson(creation_date)}};
}

} // namespace znt
