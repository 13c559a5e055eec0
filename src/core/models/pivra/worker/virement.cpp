#include "models/pivra/worker/virement.h"

#include "models/record_forms.h"

namespace znt {

boost::json::object Virement::toJson() const
{
    using forms::toJson;
    return {{"virementID", toJson(virementID)}, {"contractID", toJson(contractID)},
            {"type", toJson(type)},             {"recipientID", toJson(recipientID)},
            {"amount", toJson(amount)},         {"state", toJson(state)},
            {"to_do_date", toJson(to_do_date)}, {"done_date", toJson(done_date)},
            {"creation_date", toJson(creation_date)}};
}

QString Virement::toString() const
{
    return forms::TextLines()
        .field("virementID", virementID)
        .field("contractID", contractID)
        .field("type", type)
        .field("recipientID", recipientID)
        .field("amount", amount)
        .field("state", state)
        .field("to_do_date", to_do_date)
        .field("done_date", done_date)
        .field("creation_date", creation_date)
        .str();
}

} // namespace znt
