#pragma once

#include "util/date_time.h"

#include <QString>
#include <QtGlobal>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace znt {

// What a row is sorted by in one column: nothing, a number or a text.
// Order: nothing before every number, numbers (integers and reals together, by value; NaN
// after every other number) before every text, texts by UTF-16 code units (as
// QString::compare, case-sensitive: capitals before small letters, digits as characters).
class SortKey {
public:
    enum class Kind : quint8 { None, Real, Integer, Text };

    SortKey() = default;
    SortKey(const QString& text) : kind_(Kind::Text), text_(text) {}
    SortKey(QString&& text) : kind_(Kind::Text), text_(std::move(text)) {}
    SortKey(double real) : kind_(Kind::Real), real_(real) {}
    SortKey(qint64 integer) : kind_(Kind::Integer), integer_(integer) {}
    SortKey(int integer) : SortKey(qint64(integer)) {}

    Kind kind() const { return kind_; }
    const QString& text() const { return text_; }
    double real() const { return real_; }
    qint64 integer() const { return integer_; }

    // Negative, zero or positive.
    friend int compare(const SortKey& a, const SortKey& b);

private:
    Kind kind_ = Kind::None;
    QString text_;
    union {
        double real_;
        qint64 integer_ = 0;
    };
};

int compare(const SortKey& a, const SortKey& b);

// The order of a stable sort by keys given one by one. Texts are copied into one buffer as
// they come, so that comparisons read neighbouring memory instead of each row's own string;
// each carries its first code units as one number, which settles most comparisons at once,
// and a text equal to one met lately shares its copy, which settles comparisons of equal
// texts (most of them, in a column of few values) without reading them.
class StableKeyOrder {
public:
    void reserve(std::size_t keys);
    void add(const SortKey& key);
    // The positions of the keys added in a stable sort by them, ascending or descending (keys
    // that compare equal keep their order either way): what a stable sort with the keys'
    // comparator gives. Empties the order for new keys.
    std::vector<std::uint32_t> order(bool ascending);

private:
    struct Entry {
        union {
            quint64 head; // texts: four code units after what every text starts with, big-endian
            double real;
            qint64 integer;
        };
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
        std::uint32_t at = 0; // position among the keys added
        quint8 rank = 0;      // 0 nothing, 1 number, 2 text
        SortKey::Kind kind = SortKey::Kind::None;
    };
    static constexpr std::size_t kRecentTexts = 4096; // a power of two
    std::vector<char16_t> units_;
    std::vector<Entry> entries_;
    struct RecentText {
        std::size_t hash = 0;
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
        bool used = false;
    };
    std::vector<RecentText> recent_; // the last text copied, by its hash
};

// The same, for keys at hand.
std::vector<std::uint32_t> stableOrderByKeys(const std::vector<SortKey>& keys, bool ascending);

// The order of two numbers of either kind, exact for every qint64 and double (NaN last).
int compareNumbers(SortKey::Kind kindA, qint64 integerA, double realA, SortKey::Kind kindB, qint64 integerB,
                   double realB);

// The key of a date column: an absent date first, then dates by instant, local and UTC
// alike, as DateTime's own order has them (each holds its instant: no time-zone look-up).
SortKey dateSortKey(const std::optional<DateTime>& date);

// A comparator that compares one key of each row, in the given direction. A table sorts by it
// with the key of each row computed once per sort instead of twice per comparison; called on
// two rows, it is an ordinary comparator.
template <class Row>
struct KeyComparator {
    std::function<SortKey(const Row&)> key;
    bool ascending = true;

    int operator()(const Row& a, const Row& b) const
    {
        const int c = compare(key(a), key(b));
        return ascending ? c : -c;
    }
};

// The comparator of a column ordered by `key`: as is when ascending, its negation otherwise.
template <class Row, class Key>
std::function<int(const Row&, const Row&)> compareByKey(Key key, bool ascending)
{
    return KeyComparator<Row>{std::function<SortKey(const Row&)>(std::move(key)), ascending};
}

} // namespace znt
