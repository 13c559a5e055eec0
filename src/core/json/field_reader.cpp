#include "json/field_reader.h"

#include <charconv>
#include <limits>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace znt::fields {

std::optional<QString> textOf(const bj::value* v)
{
    if (v && v->is_string())
        return json::toQString(v->get_string());
    return std::nullopt;
}

std::optional<qint64> integerOf(const bj::value* v)
{
    if (!v)
        return std::nullopt;
    switch (v->kind()) {
    case bj::kind::int64: return v->get_int64();
    case bj::kind::uint64: // beyond 64-bit signed range it is no whole number of ours
        return v->get_uint64() <= quint64(std::numeric_limits<qint64>::max())
            ? std::optional<qint64>(qint64(v->get_uint64())) : std::nullopt;
    case bj::kind::string: return parseWholeNumber(json::toQString(v->get_string()));
    default: return std::nullopt; // reals print with a point; true, null, lists and objects are no numbers
    }
}

std::optional<double> parseReal(QStringView text)
{
    QStringView t = text.trimmed();
    if (t.isEmpty() || t.size() > 400)
        return std::nullopt;
    char buf[401];
    qsizetype n = 0;
    qsizetype i = 0;
    auto at = [&](qsizetype k) -> char16_t { return k < t.size() ? t[k].unicode() : u'\0'; };
    auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    if (at(i) == u'+' || at(i) == u'-') {
        if (at(i) == u'-')
            buf[n++] = '-';
        ++i;
    }
    int mantissaDigits = 0;
    while (isDigit(at(i))) {
        buf[n++] = char(at(i++));
        ++mantissaDigits;
    }
    if (at(i) == u'.') {
        buf[n++] = '.';
        ++i;
        while (isDigit(at(i))) {
            buf[n++] = char(at(i++));
            ++mantissaDigits;
        }
    }
    if (mantissaDigits == 0)
        return std::nullopt;
    if (at(i) == u'e' || at(i) == u'E') {
        buf[n++] = 'e';
        ++i;
        if (at(i) == u'+' || at(i) == u'-')
            buf[n++] = char(at(i++));
        if (!isDigit(at(i)))
            return std::nullopt;
        while (isDigit(at(i)))
            buf[n++] = char(at(i++));
    }
    if (i != t.size())
        return std::nullopt;
    double value = 0;
    auto res = std::from_chars(buf, buf + n, value);
    if (res.ec == std::errc::result_out_of_range) {
        // Overflow reads as an infinity, underflow as zero, as decimal parsers do.
        bool negative = buf[0] == '-';
        bool tiny = false;
        for (qsizetype k = 0; k < n; ++k)
            if (buf[k] == 'e') {
                tiny = buf[k + 1] == '-';
                break;
            }
        return tiny ? (negative ? -0.0 : 0.0) : (negative ? -HUGE_VAL : HUGE_VAL);
    }
    if (res.ec != std::errc() || res.ptr != buf + n)
        return std::nullopt;
    return value;
}

std::optional<double> realOf(const bj::value* v)
{
    if (!v)
        return std::nullopt;
    switch (v->kind()) {
    case bj::kind::int64: return double(v->get_int64());
    case bj::kind::uint64: return double(v->get_uint64());
    case bj::kind::double_: // an infinity is written "Infinity", which is no real
        return std::isfinite(v->get_double()) ? std::optional<double>(v->get_double()) : std::nullopt;
    case bj::kind::string: return parseReal(json::toQString(v->get_string()));
    default: return std::nullopt;
    }
}

bool flagOf(const bj::value* v)
{
    if (!v)
        return false;
    if (v->is_bool())
        return v->get_bool();
    if (v->is_string())
        return json::toQString(v->get_string()).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    return false;
}

std::optional<DateTime> dateOf(const bj::value* v)
{
    if (!v)
        return std::nullopt;
    if (v->is_string()) {
        // Stored dates are short ASCII texts: widened on the stack, they cost no allocation.
        const bj::string& s = v->get_string();
        char16_t buf[64];
        if (s.size() <= std::size(buf)) {
            bool ascii = true;
            for (std::size_t i = 0; i < s.size() && ascii; ++i) {
                const auto c = static_cast<unsigned char>(s[i]);
                ascii = c < 0x80;
                buf[i] = c;
            }
            if (ascii)
                return DateTime::parse(QStringView(buf, qsizetype(s.size())));
        }
        return DateTime::parse(json::toQString(s));
    }
    return DateTime::parse(json::valueAsText(*v));
}

std::optional<bj::array> listOf(const bj::value* v)
{
    if (v && v->is_array())
        return json::detached(v->get_array());
    return std::nullopt;
}

std::optional<TimeOfDay> timeOfDayOf(const bj::value* v)
{
    if (v && v->is_string())
        return parseTimeOfDay(json::toQString(v->get_string()));
    return std::nullopt;
}

RecordKeys::RecordKeys(std::initializer_list<std::string_view> keys)
{
    for (std::string_view key : keys) {
        if (count_ == MaxKeys)
            throw std::length_error("RecordKeys: too many keys");
        if (indexOf(key, recordKeyHash(key)) >= 0)
            continue;
        std::size_t i = recordKeyHash(key) & (Capacity - 1);
        while (slots_[i].index >= 0)
            i = (i + 1) & (Capacity - 1);
        slots_[i] = Slot{key, count_++};
    }
}

int RecordKeys::indexOf(std::string_view key, std::size_t hash) const
{
    for (std::size_t i = hash & (Capacity - 1);; i = (i + 1) & (Capacity - 1)) {
        const Slot& slot = slots_[i];
        if (slot.index < 0)
            return -1;
        if (slot.key == key)
            return slot.index;
    }
}

Members::Members(const bj::object& record, const RecordKeys& keys) : record_(record), keys_(keys)
{
    for (const auto& member : record)
        if (const int i = keys.indexOf(std::string_view(member.key())); i >= 0)
            found_[std::size_t(i)] = &member.value();
}

const bj::object& emptyRecord()
{
    static const bj::object empty;
    return empty;
}

} // namespace znt::fields
