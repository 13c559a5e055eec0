#pragma once

#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The database tree the way the realtime database keeps it: keys are non-empty texts
// without . $ # [ ] / or control characters; no node holds null or an empty object (such
// a node does not exist, and a parent left empty vanishes with it). Lists are kept as lists;
// their items are addressed by index.
namespace standin::dbtree {

using Keys = std::vector<std::string>;

bool isValidKey(std::string_view key);

// "a/b/c" split into its keys (empty segments skipped); nothing when a key is not valid.
std::optional<Keys> splitPath(std::string_view path);

// The child `key` of `node`, or nullptr.
const boost::json::value* child(const boost::json::value& node, std::string_view key);
// The node at `keys` below `root`, or nullptr.
const boost::json::value* find(const boost::json::value& root, const Keys& keys);

// Writes `value` at `keys`, creating missing parents; an existing child keeps its place, a new
// one is appended. `value` is normalised first; when nothing is left the node is removed.
void set(boost::json::value& root, const Keys& keys, boost::json::value value);
// Removes the node at `keys`; parents left empty vanish.
void remove(boost::json::value& root, const Keys& keys);

// Drops the nulls and empty objects inside `value` (a value made only of them becomes null).
void normalise(boost::json::value& value);

// The first key inside `value` (at any depth) that is not valid, if any.
std::optional<std::string> invalidKeyIn(const boost::json::value& value);

} // namespace standin::dbtree
