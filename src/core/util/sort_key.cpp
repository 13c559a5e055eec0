#include "util/sort_key.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string_view>

#include <QHashFunctions>

namespace znt {

namespace {

template <class T>
int threeWay(T a, T b)
{
    return (a > b) - (a < b);
}

} // namespace

int compareNumbers(SortKey::Kind kindA, qint64 integerA, double realA, SortKey::Kind kindB, qint64 integerB,
                   double realB)
{
    using Kind = SortKey::Kind;
    if (kindA == Kind::Integer && kindB == Kind::Integer)
        return threeWay(integerA, integerB);
    const bool nanA = kindA == Kind::Real && std::isnan(realA);
    const bool nanB = kindB == Kind::Real && std::isnan(realB);
    if (nanA || nanB)
        return int(nanA) - int(nanB);
    if (kindA == Kind::Real && kindB == Kind::Real)
        return threeWay(realA, realB);
    // One of each: a long double holds every qint64 and every double exactly.
    const long double a = kindA == Kind::Integer ? (long double)integerA : (long double)realA;
    const long double b = kindB == Kind::Integer ? (long double)integerB : (long double)realB;
    return threeWay(a, b);
}

int compare(const SortKey& a, const SortKey& b)
{
    using Kind = SortKey::Kind;
    auto rank = [](Kind k) { return k == Kind::None ? 0 : k == Kind::Text ? 2 : 1; };
    const int ra = rank(a.kind_), rb = rank(b.kind_);
    if (ra != rb)
        return threeWay(ra, rb);
    if (ra == 0)
        return 0;
    if (ra == 2)
        return threeWay(QString::compare(a.text_, b.text_, Qt::CaseSensitive), 0);
    return compareNumbers(a.kind_, a.kind_ == Kind::Integer ? a.integer_ : 0, a.kind_ == Kind::Real ? a.real_ : 0.0,
                          b.kind_, b.kind_ == Kind::Integer ? b.integer_ : 0, b.kind_ == Kind::Real ? b.real_ : 0.0);
}

namespace {

int rankOf(SortKey::Kind k) { return k == SortKey::Kind::None ? 0 : k == SortKey::Kind::Text ? 2 : 1; }

} // namespace

void StableKeyOrder::reserve(std::size_t n) { entries_.reserve(n); }

void StableKeyOrder::add(const SortKey& key)
{
    if (entries_.size() >= std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("too many rows to sort");
    Entry& e = entries_.emplace_back();
    e.at = std::uint32_t(entries_.size() - 1);
    e.kind = key.kind();
    e.rank = quint8(rankOf(key.kind()));
    switch (key.kind()) {
    case SortKey::Kind::None:
        e.integer = 0;
        break;
    case SortKey::Kind::Real:
        e.real = key.real();
        break;
    case SortKey::Kind::Integer:
        e.integer = key.integer();
        break;
    case SortKey::Kind::Text: {
        const QString& t = key.text();
        if (units_.size() + std::size_t(t.size()) >= std::numeric_limits<std::uint32_t>::max())
            throw std::length_error("too much text to sort");
        e.length = std::uint32_t(t.size());
        e.head = 0;
        const char16_t* data = reinterpret_cast<const char16_t*>(t.utf16());
        // A text met lately is not copied again: this entry shares the copy, and comparing the
        // two reads no text.
        if (recent_.empty())
            recent_.resize(kRecentTexts);
        const std::size_t hash = qHash(QStringView(t));
        RecentText& seen = recent_[hash & (kRecentTexts - 1)];
        if (seen.used && seen.hash == hash && seen.length == e.length &&
            std::equal(data, data + t.size(), units_.data() + seen.offset)) {
            e.offset = seen.offset;
            break;
        }
        e.offset = std::uint32_t(units_.size());
        seen = {hash, e.offset, e.length, true};
        units_.insert(units_.end(), data, data + t.size());
        break;
    }
    }
}

std::vector<std::uint32_t> StableKeyOrder::order(bool ascending)
{
    const char16_t* text = units_.data();
    // What every text starts with decides nothing: the heads and the comparisons start after it.
    std::size_t common = 0;
    const Entry* first = nullptr;
    for (const Entry& e : entries_) {
        if (e.rank != 2)
            continue;
        if (!first) {
            first = &e;
            common = e.length;
            continue;
        }
        std::size_t k = 0;
        const std::size_t limit = std::min<std::size_t>(common, e.length);
        while (k < limit && text[first->offset + k] == text[e.offset + k])
            ++k;
        common = k;
    }
    for (Entry& e : entries_) {
        if (e.rank != 2)
            continue;
        quint64 head = 0;
        for (std::size_t j = common; j < common + 4; ++j)
            head = (head << 16) | (j < e.length ? quint64(text[e.offset + j]) : 0);
        e.head = head;
    }

    auto compareEntries = [text, common](const Entry& a, const Entry& b) -> int {
        if (a.rank != b.rank)
            return threeWay(a.rank, b.rank);
        if (a.rank == 2) {
            if (a.head != b.head)
                return threeWay(a.head, b.head);
            if (a.offset == b.offset && a.length == b.length)
                return 0;
            const std::u16string_view ta(text + a.offset + common, a.length - common);
            const std::u16string_view tb(text + b.offset + common, b.length - common);
            return threeWay(ta.compare(tb), 0);
        }
        if (a.rank == 0)
            return 0;
        if (a.kind == SortKey::Kind::Integer && b.kind == SortKey::Kind::Integer)
            return threeWay(a.integer, b.integer);
        return compareNumbers(a.kind, a.integer, a.real, b.kind, b.integer, b.real);
    };
    // Equal keys fall back on their position: the unstable sort gives the stable order.
    std::sort(entries_.begin(), entries_.end(), [&](const Entry& a, const Entry& b) {
        const int c = compareEntries(a, b);
        if (c != 0)
            return ascending ? c < 0 : c > 0;
        return a.at < b.at;
    });
    std::vector<std::uint32_t> positions(entries_.size());
    for (std::size_t i = 0; i < positions.size(); ++i)
        positions[i] = entries_[i].at;
    entries_.clear();
    units_.clear();
    recent_.clear();
    return positions;
}

std::vector<std::uint32_t> stableOrderByKeys(const std::vector<SortKey>& keys, bool ascending)
{
    StableKeyOrder order;
    order.reserve(keys.size());
    for (const SortKey& k : keys)
        order.add(k);
    return order.order(ascending);
}

SortKey dateSortKey(const std::optional<DateTime>& date)
{
    if (!date)
        return {};
    return SortKey(date->toEpochMicroseconds());
}

} // namespace znt
