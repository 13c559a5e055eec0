#include "json/json_writer.h"

#include <charconv>
#include <cmath>

namespace znt::json {

namespace {

void appendEscaped(std::string& out, std::string_view s)
{
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 0xF]);
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
    }
    out.push_back('"');
}

void appendReal(std::string& out, double d)
{
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    out += realText(d);
}

} // namespace

std::string realText(double d)
{
    if (std::isnan(d))
        return "NaN";
    if (std::isinf(d))
        return d > 0 ? "Infinity" : "-Infinity";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, d);
    std::string s(buf, res.ptr);
    if (s.find_first_of(".eEn") == std::string::npos)
        s += ".0";
    return s;
}

void appendJson(std::string& out, const boost::json::value& v)
{
    switch (v.kind()) {
    case boost::json::kind::null: out += "null"; break;
    case boost::json::kind::bool_: out += v.get_bool() ? "true" : "false"; break;
    case boost::json::kind::int64: {
        char buf[24];
        auto res = std::to_chars(buf, buf + sizeof buf, v.get_int64());
        out.append(buf, res.ptr);
        break;
    }
    case boost::json::kind::uint64: {
        char buf[24];
        auto res = std::to_chars(buf, buf + sizeof buf, v.get_uint64());
        out.append(buf, res.ptr);
        break;
    }
    case boost::json::kind::double_: appendReal(out, v.get_double()); break;
    case boost::json::kind::string: appendEscaped(out, v.get_string()); break;
    case boost::json::kind::array: {
        out.push_back('[');
        bool first = true;
        for (const auto& item : v.get_array()) {
            if (!first)
                out.push_back(',');
            first = false;
            appendJson(out, item);
        }
        out.push_back(']');
        break;
    }
    case boost::json::kind::object: {
        out.push_back('{');
        bool first = true;
        for (const auto& member : v.get_object()) {
            if (!first)
                out.push_back(',');
            first = false;
            appendEscaped(out, member.key());
            out.push_back(':');
            appendJson(out, member.value());
        }
        out.push_back('}');
        break;
    }
    }
}

std::string toJson(const boost::json::value& value)
{
    std::string out;
    appendJson(out, value);
    return out;
}

QByteArray toJsonBytes(const boost::json::value& value)
{
    std::string s = toJson(value);
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace znt::json
