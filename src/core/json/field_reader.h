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
#include <array>
#include <cstdint>
#include <initializer_list>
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
std::optional<bj::array> listOf(const bj::value* v);    // a JSON list taken whole (a detached copy)
std::optional<TimeOfDay> timeOfDayOf(const bj::value* v); // a text parsed as a time of day

// The same kinds, for the member `key` of a record.
inline std::optional<QString> text(const bj::object& o, std::string_view key) { return textOf(json::member(o, key)); }
inline std::optional<qint64> integer(const bj::object& o, std::string_view key) { return integerOf(json::member(o, key)); }
inline std::optional<double> real(const bj::object& o, std::string_view key) { return realOf(json::member(o, key)); }
inline bool flag(const bj::object& o, std::string_view key) { return flagOf(json::member(o, key)); }
inline std::optional<DateTime> date(const bj::object& o, std::string_view key) { return dateOf(json::member(o, key)); }
inline std::optional<bj::array> list(const bj::object& o, std::string_view key) { return listOf(json::member(o, key)); }
inline std::optional<TimeOfDay> timeOfDay(const bj::object& o, std::string_view key) { return timeOfDayOf(json::member(o, key)); }

// A hash of a member key from its length and its first and last eight bytes: quick, and
// enough to tell apart the few dozen keys of one reader.
constexpr std::size_t recordKeyHash(std::string_view key)
{
    auto load = [&key](std::size_t from, std::size_t count) {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < count; ++i)
            v |= std::uint64_t(std::uint8_t(key[from + i])) << (8 * i);
        return v;
    };
    const std::size_t n = key.size();
    const std::uint64_t head = load(0, n < 8 ? n : 8);
    const std::uint64_t tail = n >= 8 ? load(n - 8, 8) : 0;
    const std::uint64_t h = (head ^ (tail * 0x9E3779B97F4A7C15ull) ^ n) * 0xFF51AFD7ED558CCDull;
    return std::size_t(h ^ (h >> 32));
}

// A key written in the reader, hashed when the program is built.
struct RecordKey {
    consteval RecordKey(const char* literal) : name(literal), hash(recordKeyHash(name)) {}
    std::string_view name;
    std::size_t hash;
};

// The keys a reader looks up in every record of a long list. A record with many members keeps
// them in a hash table of its own, lying cold in memory: a lookup per key then costs a cache
// miss or two, more than converting the value. `Members` walks the record once instead, finding
// each member's key in this small table, which stays warm from one record to the next.
class RecordKeys {
public:
    static constexpr int MaxKeys = 64;
    explicit RecordKeys(std::initializer_list<std::string_view> keys); // literals: kept as views
    int size() const { return count_; }
    // The position of `key` among the keys, or -1.
    int indexOf(std::string_view key, std::size_t hash) const;
    int indexOf(std::string_view key) const { return indexOf(key, recordKeyHash(key)); }

private:
    static constexpr std::size_t Capacity = 2 * MaxKeys; // a power of two
    struct Slot {
        std::string_view key;
        int index = -1;
    };
    std::array<Slot, Capacity> slots_{};
    int count_ = 0;
};

// The members of one record, found in one walk. `m[key]` gives what json::member(record, key)
// gives, for any key: one not among the RecordKeys is looked up in the record itself.
class Members {
public:
    Members(const bj::object& record, const RecordKeys& keys);
    const bj::value* operator[](RecordKey key) const
    {
        const int i = keys_.indexOf(key.name, key.hash);
        return i >= 0 ? found_[std::size_t(i)] : json::member(record_, key.name);
    }

private:
    const bj::object& record_;
    const RecordKeys& keys_;
    std::array<const bj::value*, RecordKeys::MaxKeys> found_{};
};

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
