#pragma once

#include "http_server.h"

#include <boost/json/value.hpp>
#include <QString>
#include <optional>
#include <string>
#include <vector>

namespace standin {

// A filtered, ordered read of the children of a database node: `orderBy` (a child key or
// path, "$key", "$value" or "$priority") with `startAt`, `endAt`, `equalTo`,
// `limitToFirst` and `limitToLast`, the values written as JSON ("S" quoted, 5 bare).
// Children are ordered the way the database orders them: those without the ordered child
// first, then false, true, numbers ascending, texts ascending, objects; ties by key. Keys
// order integers (32-bit, written canonically) first, numerically, then texts.
class DbQuery {
public:
    // Whether the request asks for a query at all.
    static bool requested(const HttpRequest& request);
    // The query the request asks for; nothing, with `error` set, when a parameter is malformed.
    static std::optional<DbQuery> parse(const HttpRequest& request, QString& error);

    // JSON text of an object holding the children of `node` that match, in query order;
    // "null" when there is no node.
    std::string run(const boost::json::value* node) const;

private:
    enum class By { Key, Value, Priority, Child };

    By by_ = By::Key;
    std::vector<std::string> childPath_;
    std::optional<boost::json::value> startAt_, endAt_, equalTo_;
    std::optional<std::size_t> limitToFirst_, limitToLast_;
};

} // namespace standin
