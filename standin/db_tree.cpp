#include "db_tree.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <charconv>
#include <string>

namespace standin::dbtree {

namespace bj = boost::json;

namespace {

// The index a key names in a list: a canonical non-negative decimal.
std::optional<std::size_t> listIndex(std::string_view key)
{
    if (key.empty() || (key.size() > 1 && key[0] == '0'))
        return std::nullopt;
    std::size_t i = 0;
    auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), i);
    if (ec != std::errc() || end != key.data() + key.size())
        return std::nullopt;
    return i;
}

// A list turned into the object the database sees in it: one member per item that is not null.
bj::object listAsObject(const bj::array& list)
{
    bj::object o;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (!list[i].is_null())
            o[std::to_string(i)] = list[i];
    return o;
}

// Removes keys[at..] below `node`; true when `node` is left empty and must vanish too.
bool removeBelow(bj::value& node, const Keys& keys, std::size_t at)
{
    const bool last = at + 1 == keys.size();
    if (bj::object* o = node.if_object()) {
        auto it = o->find(keys[at]);
        if (it == o->end())
            return false;
        if (last || removeBelow(it->value(), keys, at + 1))
            o->stable_erase(it);
        return o->empty();
    }
    if (bj::array* a = node.if_array()) {
        auto i = listIndex(keys[at]);
        if (!i || *i >= a->size())
            return false;
        if (last || removeBelow((*a)[*i], keys, at + 1)) {
            (*a)[*i] = nullptr;
            while (!a->empty() && a->back().is_null())
                a->pop_back();
        }
        return a->empty();
    }
    return false;
}

} // namespace

bool isValidKey(std::string_view key)
{
    if (key.empty() || key.size() > 768)
        return false;
    for (unsigned char c : key) {
        if (c < 0x20 || c == 0x7F)
            return false;
        switch (c) {
        case '.': case '$': case '#': case '[': case ']': case '/':
            return false;
        default: break;
        }
    }
    return true;
}

std::optional<Keys> splitPath(std::string_view path)
{
    Keys keys;
    std::size_t from = 0;
    while (from <= path.size()) {
        std::size_t slash = path.find('/', from);
        if (slash == std::string_view::npos)
            slash = path.size();
        std::string_view key = path.substr(from, slash - from);
        if (!key.empty()) {
            if (!isValidKey(key))
                return std::nullopt;
            keys.emplace_back(key);
        }
        from = slash + 1;
    }
    return keys;
}

const bj::value* child(const bj::value& node, std::string_view key)
{
    if (const bj::object* o = node.if_object())
        return o->if_contains(key);
    if (const bj::array* a = node.if_array())
        if (auto i = listIndex(key); i && *i < a->size() && !(*a)[*i].is_null())
            return &(*a)[*i];
    return nullptr;
}

const bj::value* find(const bj::value& root, const Keys& keys)
{
    const bj::value* node = root.is_null() ? nullptr : &root;
    for (const std::string& key : keys) {
        if (!node)
            return nullptr;
        node = child(*node, key);
    }
    return node;
}

void set(bj::value& root, const Keys& keys, bj::value value)
{
    normalise(value);
    if (value.is_null()) {
        remove(root, keys);
        return;
    }
    bj::value* node = &root;
    for (const std::string& key : keys) {
        if (bj::array* a = node->if_array()) {
            auto i = listIndex(key);
            if (i && *i < a->size()) {
                node = &(*a)[*i];
                continue;
            }
            if (i && *i == a->size()) {
                node = &a->emplace_back(nullptr);
                continue;
            }
            *node = listAsObject(*a);
        }
        if (!node->is_object())
            *node = bj::object();
        node = &node->get_object()[key];
    }
    *node = std::move(value);
}

void remove(bj::value& root, const Keys& keys)
{
    if (keys.empty() || removeBelow(root, keys, 0))
        root = nullptr;
}

void normalise(bj::value& value)
{
    if (bj::object* o = value.if_object()) {
        for (auto it = o->begin(); it != o->end();) {
            normalise(it->value());
            if (it->value().is_null())
                it = o->stable_erase(it);
            else
                ++it;
        }
        if (o->empty())
            value = nullptr;
    } else if (bj::array* a = value.if_array()) {
        for (bj::value& item : *a)
            normalise(item);
        while (!a->empty() && a->back().is_null())
            a->pop_back();
        if (a->empty())
            value = nullptr;
    }
}

std::optional<std::string> invalidKeyIn(const bj::value& value)
{
    if (const bj::object* o = value.if_object()) {
        for (const auto& member : *o) {
            if (!isValidKey(member.key()))
                return std::string(member.key());
            if (auto bad = invalidKeyIn(member.value()))
                return bad;
        }
    } else if (const bj::array* a = value.if_array()) {
        for (const bj::value& item : *a)
            if (auto bad = invalidKeyIn(item))
                return bad;
    }
    return std::nullopt;
}

} // namespace standin::dbtree
