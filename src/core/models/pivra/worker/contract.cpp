#include "models/pivra/worker/contract.h"

#include "models/record_forms.h"

namespace znt {

boost::json::object Contract::toJson() const
{
    using forms::toJson;
    return {{"contractID", toJson(contractID)},
            {"number", toJson(number)},
            {"fileURL", toJson(fileURL)},
            {"employee", toJson(employee)},
            {"customerID", toJson(customerID)},
            {"virements", forms::listJson(virements)},
            {"reconciliationFileURL", toJson(reconciliationFileURL)},
            {"original_contractID", toJson(original_contractID)},
            {"new_contractID", toJson(new_contractID)},
            {"creation_date", toJson(creation_date)}};
}

QString Contract::toString() const
{
    return forms::TextLines()
        .field("contractID", contractID)
        .field("number", number)
        .field("fileURL", fileURL)
        .field("employee", employee)
        .field("customerID", customerID)
        .add("virements", forms::listText(virements))
        .field("reconciliationFileURL", reconciliationFileURL)
        .tight("original_contractID", original_contractID)
        .tight("new_contractID", new_contractID)
        .field("creation_date", creation_date)
        .str();
}

} // namespace znt
