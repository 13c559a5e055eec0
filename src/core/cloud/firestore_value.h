#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <optional>

namespace znt {

// The document store's typed values in their REST form: {"stringValue": "…"},
// {"integerValue": "12"} (64-bit integers travel as text), {"doubleValue": 1.5},
// {"booleanValue": true}, {"nullValue": null}, {"arrayValue": {"values": […]}},
// {"mapValue": {"fields": {…}}}.
boost::json::value toFirestoreValue(const boost::json::value& value);
// The "fields" object of a document made of `map`, members in their order.
boost::json::object toFirestoreFields(const boost::json::object& map);

// Back to plain JSON; nothing when a value is not one of the typed forms above.
std::optional<boost::json::value> fromFirestoreValue(const boost::json::value& typed);
std::optional<boost::json::object> fromFirestoreFields(const boost::json::value& fields);

} // namespace znt
