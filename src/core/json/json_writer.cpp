#include "json/json_writer.h"

#include <charconv>
#include <cmath>

namespace znt::json {

namespace {

void appendEscaped(std::string& out, std::string_view s)
{
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    // Runs of characters that need no escape are appended whole.
    std::size_t plain = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(s.data() + plain, i - plain);
        plain = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\u00";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
    }
    out.append(s.data() + plain, s.size() - plain);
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
    // The shortest digits that read back as the same value, then laid out as the records
    // print numbers: plain decimals from 1e-6 up to 1e21, a power of ten beyond
    // ("1e+21", "1.5e-7"), and ".0" after a whole number.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf)); // [-]d[.ddd]e(+|-)dd
    std::string out;
    if (sci.front() == '-') {
        out.push_back('-');
        sci.remove_prefix(1);
    }
    const std::size_t e = sci.find('e');
    std::string digits(1, sci[0]);
    if (e > 1)
        digits.append(sci.substr(2, e - 2));
    int exponent = 0;
    std::string_view expText = sci.substr(e + 1);
    if (expText.front() == '+')
        expText.remove_prefix(1);
    std::from_chars(expText.data(), expText.data() + expText.size(), exponent);
    const int k = int(digits.size());
    const int n = exponent + 1; // position of the decimal point after the first digit
    if (k <= n && n <= 21) {
        out += digits;
        out.append(std::size_t(n - k), '0');
        out += ".0";
    } else if (0 < n && n <= 21) {
        out.append(digits, 0, std::size_t(n));
        out.push_back('.');
        out.append(digits, std::size_t(n));
    } else if (-6 < n && n <= 0) {
        out += "0.";
        out.append(std::size_t(-n), '0');
        out += digits;
    } else {
        out.push_back(digits[0]);
        if (k > 1) {
            out.push_back('.');
            out.append(digits, 1);
        }
        out.push_back('e');
        out.push_back(n - 1 < 0 ? '-' : '+');
        out += std::to_string(n - 1 < 0 ? 1 - n : n - 1);
    }
    return out;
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
