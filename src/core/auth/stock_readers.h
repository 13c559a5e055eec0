#pragma once

// The conversion of the stock movement reader of Auth, from the database's answer to the
// records.

#include "models/stock/in_out_operation.h"

#include <boost/json/value.hpp>
#include <optional>
#include <vector>

namespace znt::readers {

// The answer for zntools/stock/in_out_operations: the movements not deleted, each with its
// devices not deleted, in the answer's order. Nothing stored gives an empty list; an answer
// that is no object throws; a movement that is no object ends the reading (those before it
// are kept); a device that is no object ends that movement's devices.
std::vector<InOutOperationPtr> inOutOperations(const std::optional<boost::json::value>& answer);

} // namespace znt::readers
