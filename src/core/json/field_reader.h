#pragma once

// The reading kit of every record reader. Each function reads one field of a stored record
// in a step of its own and never throws: a missing key, a value of the wrong kind or a text
// that does not parse gives the field's fallback (absent; false for flags).

#include "json/json_value.h"
#include "util/date_time.h"
#include "util/time_of_day.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <QList>
#include <optional>
#include <string_view>

namespace znt::fields {

namespace bj = boost::json;

// Kinds applied to a value (nullptr: the key was missing).
std::optional<QString> textOf(const bj::value* v);      // a JSON string, else absent
std::optional<qint64> integerOf(const bj::value* v);    // "12" and 12 give 12; 12.0 gives absent
std::optional<double> realOf(const bj::value* v);       // 1.5, "1.5", "-2e3"; "1,5", "NaN" give absent
bool flagOf(const bj::value* v);                        // true or "TRUE"; anything else false
std::optional<DateTime> dateOf(const bj::value* v);     // the value as text, parsed as ISO 8601
std::optional<bj::array> listOf(const bj::value* v);    // a JSON list taken whole
std::optional<TimeOfDay> timeOfDayOf(const bj::value* v); // a text parsed as a time of day

// The same kinds, for the member `key` of a record.
inline std::optional<QString> text(const bj::object& o, std::string_view key) { return textOf(json::member(o, key)); }
inline std::optional<qint64> integer(const bj::object& o, std::string_view key) { return integerOf(json::member(o, key)); }
inline std::optional<double> real(const bj::object& o, std::string_view key) { return realOf(json::member(o, key)); }
inline bool flag(const bj::object& o, std::string_view key) { return flagOf(json::member(o, key)); }
inline std::optional<DateTime> date(const bj::object& o, std::string_view key) { return dateOf(json::member(o, key)); }
inline std::optional<bj::array> list(const bj::object& o, std::string_view key) { return listOf(json::member(o, key)); }
inline std::optional<TimeOfDay> timeOfDay(const bj::object& o, std::string_view key) { return timeOfDayOf(json::member(o, key)); }

// Parses a real as the kit does: optional sign, digits, a point, an exponent.
std::optional<double> parseReal(QStringView text);

// A record with every field absent, for the null items of a list of sub-records.
const bj::object& emptyRecord();

// List of sub-records: each item read with `readOne(const bj::object&)`. A missing key or a
// value that is not a list gives an empty list; an item that is neither an object nor null
// ends the reading and keeps what came before; a null item reads as an empty record.
template <typename ReadOne>
auto recordList(const bj::object& o, std::string_view key, ReadOne&& readOne)
    -> QList<decltype(readOne(std::declval<const bj::object&>()))>
{
    QList<decltype(readOne(std::declval<const bj::object&>()))> out;
    const bj::value* v = json::member(o, key);
    if (!v || !v->is_array())
        return out;
    out.reserve(static_cast<qsizetype>(v->get_array().size()));
    for (const bj::value& item : v->get_array()) {
        if (item.is_null())
            out.push_back(readOne(emptyRecord()));
        else if (item.is_object())
            out.push_back(readOne(item.get_object()));
        else
            break;
    }
    return out;
}

// Map of sub-records: `onEntry(std::string_view key, const bj::object& value)` for each
// entry in arrival order. A missing key or a value that is not an object walks nothing; an
// entry whose value is not an object ends the walk. `onEntry` may return false to stop.
template <typename OnEntry>
void recordMapOf(const bj::value* v, OnEntry&& onEntry)
{
    if (!v || !v->is_object())
        return;
    for (const auto& entry : v->get_object()) {
        if (!entry.value().is_object())
            return;
        if constexpr (std::is_same_v<decltype(onEntry(std::string_view{}, std::declval<const bj::object&>())), bool>) {
            if (!onEntry(std::string_view(entry.key()), entry.value().get_object()))
                return;
        } else {
            onEntry(std::string_view(entry.key()), entry.value().get_object());
        }
    }
}
template <typename OnEntry>
void recordMap(const bj::object& o, std::string_view key, OnEntry&& onEntry)
{
    recordMapOf(json::member(o, key), std::forward<OnEntry>(onEntry));
}

} // namespace znt::fields
