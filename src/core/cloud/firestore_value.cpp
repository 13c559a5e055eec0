#include "cloud/firestore_value.h"

#include <boost/json/array.hpp>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace znt {

namespace bj = boost::json;

bj::value toFirestoreValue(const bj::value& value)
{
    bj::object typed;
    switch (value.kind()) {
    case bj::kind::string: typed["stringValue"] = value.get_string(); break;
    case bj::kind::int64: typed["integerValue"] = std::to_string(value.get_int64()); break;
    case bj::kind::uint64: typed["integerValue"] = std::to_string(value.get_uint64()); break;
    case bj::kind::double_: {
        // JSON has no NaN or infinities; the REST form names them as texts.
        const double d = value.get_double();
        if (std::isnan(d))
            typed["doubleValue"] = "NaN";
        else if (std::isinf(d))
            typed["doubleValue"] = d > 0 ? "Infinity" : "-Infinity";
        else
            typed["doubleValue"] = d;
        break;
    }
    case bj::kind::bool_: typed["booleanValue"] = value.get_bool(); break;
    case bj::kind::null: typed["nullValue"] = nullptr; break;
    case bj::kind::array: {
        bj::array values;
        values.reserve(value.get_array().size());
        for (const bj::value& item : value.get_array())
            values.push_back(toFirestoreValue(item));
        bj::object array;
        array["values"] = std::move(values);
        typed["arrayValue"] = std::move(array);
        break;
    }
    case bj::kind::object: {
        bj::object map;
        map["fields"] = toFirestoreFields(value.get_object());
        typed["mapValue"] = std::move(map);
        break;
    }
    }
    return typed;
}

bj::object toFirestoreFields(const bj::object& map)
{
    bj::object fields;
    fields.reserve(map.size());
    for (const auto& member : map)
        fields[member.key()] = toFirestoreValue(member.value());
    return fields;
}

std::optional<bj::value> fromFirestoreValue(const bj::value& typed)
{
    if (!typed.is_object() || typed.get_object().size() != 1)
        return std::nullopt;
    const auto& [key, v] = *typed.get_object().begin();
    if (key == "stringValue" && v.is_string())
        return bj::value(v.get_string());
    if (key == "integerValue") {
        if (v.is_int64())
            return bj::value(v.get_int64());
        if (v.is_string()) {
            const bj::string& s = v.get_string();
            std::int64_t n = 0;
            auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
            if (ec == std::errc() && end == s.data() + s.size() && !s.empty())
                return bj::value(n);
        }
        return std::nullopt;
    }
    if (key == "doubleValue") {
        if (v.is_number())
            return bj::value(v.to_number<double>());
        if (v.is_string() && v.get_string() == "NaN")
            return bj::value(std::numeric_limits<double>::quiet_NaN());
        if (v.is_string() && (v.get_string() == "Infinity" || v.get_string() == "-Infinity"))
            return bj::value(v.get_string() == "Infinity" ? HUGE_VAL : -HUGE_VAL);
        return std::nullopt;
    }
    if (key == "booleanValue" && v.is_bool())
        return bj::value(v.get_bool());
    if (key == "nullValue" && (v.is_null() || (v.is_string() && v.get_string() == "NULL_VALUE")))
        return bj::value(nullptr);
    if (key == "arrayValue" && v.is_object()) {
        bj::array out;
        if (const bj::value* values = v.get_object().if_contains("values")) {
            if (!values->is_array())
                return std::nullopt;
            for (const bj::value& item : values->get_array()) {
                auto plain = fromFirestoreValue(item);
                if (!plain)
                    return std::nullopt;
                out.push_back(std::move(*plain));
            }
        }
        return bj::value(std::move(out));
    }
    if (key == "mapValue" && v.is_object()) {
        const bj::value* fields = v.get_object().if_contains("fields");
        if (!fields)
            return bj::value(bj::object());
        auto map = fromFirestoreFields(*fields);
        if (!map)
            return std::nullopt;
        return bj::value(std::move(*map));
    }
    return std::nullopt;
}

std::optional<bj::object> fromFirestoreFields(const bj::value& fields)
{
    if (!fields.is_object())
        return std::nullopt;
    bj::object out;
    for (const auto& member : fields.get_object()) {
        auto plain = fromFirestoreValue(member.value());
        if (!plain)
            return std::nullopt;
        out[member.key()] = std::move(*plain);
    }
    return out;
}

} // namespace znt
