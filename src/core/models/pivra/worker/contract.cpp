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
    return contractTextLines(*this).str();
}

} // namespace znt
