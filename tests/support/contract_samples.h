#pragma once

#include "models/pivra/customer.h"
#include "settings/settings.h"

namespace testing_support {

// The company every contract test and benchmark prints.
znt::CompanyIdentity sampleCompany();

// A trade-in paid by transfer, every value the contract prints filled in.
znt::Customer sampleContractCustomer(const char* language = "fr");

} // namespace testing_support
