#include "support/local_zone.h"
#include "util/sort_key.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>

namespace {

using znt::SortKey;

std::string shown(const SortKey& k)
{
    switch (k.kind()) {
    case SortKey::Kind::None: return "none";
    case SortKey::Kind::Real: return "real " + std::to_string(k.real());
    case SortKey::Kind::Integer: return "integer " + std::to_string(k.integer());
    case SortKey::Kind::Text: return "text \"" + k.text().toStdString() + "\"";
    }
    return {};
}

TEST(SortKey, OrderOfKinds)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const qint64 big = (qint64(1) << 53) + 1; // no double holds it
    const struct {
        SortKey a, b;
        int order;
    } cases[] = {
        {SortKey(), SortKey(), 0},
        {SortKey(), SortKey(-inf), -1},
        {SortKey(), SortKey(QString()), -1},          // an empty text is still a text
        {SortKey(inf), SortKey(QStringLiteral("0")), -1}, // numbers before texts
        {SortKey(nan), SortKey(inf), 1},              // NaN after every number
        {SortKey(nan), SortKey(nan), 0},
        {SortKey(nan), SortKey(qint64(5)), 1},
        {SortKey(0.0), SortKey(-0.0), 0},
        {SortKey(2), SortKey(2.0), 0},                // integers and reals by value
        {SortKey(2), SortKey(2.5), -1},
        {SortKey(big), SortKey(double(qint64(1) << 53)), 1},
        {SortKey(std::numeric_limits<qint64>::min()), SortKey(-9.3e18), 1},
        {SortKey(QStringLiteral("B")), SortKey(QStringLiteral("a")), -1}, // capitals first
        {SortKey(QStringLiteral("10")), SortKey(QStringLiteral("9")), -1}, // digits as characters
        {SortKey(QStringLiteral("ab")), SortKey(QStringLiteral("abc")), -1},
        {SortKey(QString::fromUtf16(u"\U00010000")), SortKey(QString::fromUtf16(u"\uFFFF")), -1}, // code units
        {SortKey(QStringLiteral("é")), SortKey(QStringLiteral("z")), 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compare(c.a, c.b), c.order) << shown(c.a) << " vs " << shown(c.b);
        EXPECT_EQ(compare(c.b, c.a), -c.order) << shown(c.b) << " vs " << shown(c.a);
    }
}

// Keys that stress the sort: common beginnings longer and shorter than its four-unit heads,
// NUL units, surrogates, equal keys and every kind mixed.
std::vector<SortKey> awkwardKeys()
{
    std::vector<SortKey> keys;
    const QString texts[] = {QStringLiteral("Model 1"),  QStringLiteral("Model 10"), QStringLiteral("Model 100"),
                             QStringLiteral("Model "),   QStringLiteral("Mode"),     QString(),
                             QString(QChar(0)),          QStringLiteral("Model 1") + QChar(0), QStringLiteral("model 1"),
                             QString::fromUtf16(u"Model \U0001F600"), QString::fromUtf16(u"Model \uFFFF"),
                             QStringLiteral("Modèle 2")};
    for (const QString& t : texts)
        keys.emplace_back(t);
    keys.emplace_back(1.5);
    keys.emplace_back(std::numeric_limits<double>::quiet_NaN());
    keys.emplace_back(qint64(1));
    keys.emplace_back();
    return keys;
}

std::vector<std::uint32_t> stableSortedPositions(const std::vector<SortKey>& keys, bool ascending)
{
    std::vector<std::uint32_t> order(keys.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const int c = compare(keys[a], keys[b]);
        return ascending ? c < 0 : c > 0;
    });
    return order;
}

TEST(SortKey, OrderByKeysIsTheStableSortWithTheComparator)
{
    std::mt19937 rng(5);
    const std::vector<SortKey> pool = awkwardKeys();
    for (int round = 0; round < 40; ++round) {
        std::vector<SortKey> keys;
        const std::size_t n = rng() % 200;
        for (std::size_t i = 0; i < n; ++i)
            keys.push_back(pool[rng() % (round % 4 == 0 ? pool.size() : 12)]); // some rounds texts only
        for (bool ascending : {true, false})
            ASSERT_EQ(znt::stableOrderByKeys(keys, ascending), stableSortedPositions(keys, ascending))
                << "round " << round << (ascending ? " ascending" : " descending");
    }
}

TEST(SortKey, OrderByKeysOfAllEqualOrSingleTextsKeepsTheOrder)
{
    const std::vector<SortKey> equal(5, SortKey(QStringLiteral("même")));
    const std::vector<std::uint32_t> kept{0, 1, 2, 3, 4};
    EXPECT_EQ(znt::stableOrderByKeys(equal, true), kept);
    EXPECT_EQ(znt::stableOrderByKeys(equal, false), kept);
    EXPECT_EQ(znt::stableOrderByKeys({SortKey(QStringLiteral("seul"))}, false), std::vector<std::uint32_t>{0});
    EXPECT_TRUE(znt::stableOrderByKeys({}, true).empty());
}

// More distinct texts than the order keeps in mind, so that equal texts are copied apart as
// well as shared; and one order used again for other keys, which must not meet the first ones.
TEST(SortKey, OrderByKeysOfManyRepeatedTextsAndAnOrderUsedTwice)
{
    std::mt19937 rng(11);
    znt::StableKeyOrder order;
    for (int round = 0; round < 2; ++round) {
        std::vector<SortKey> keys;
        for (int i = 0; i < 30000; ++i)
            keys.emplace_back(QStringLiteral("r%1 %2").arg(round).arg(rng() % (round == 0 ? 9000 : 7)));
        for (const SortKey& k : keys)
            order.add(k);
        ASSERT_EQ(order.order(true), stableSortedPositions(keys, true)) << "round " << round;
    }
}

struct Row {
    QString name;
};

TEST(SortKey, ComparatorByKeyComparesRowsInItsDirection)
{
    const auto up = znt::compareByKey<Row>([](const Row& r) { return r.name; }, true);
    const auto down = znt::compareByKey<Row>([](const Row& r) { return r.name; }, false);
    const Row a{QStringLiteral("Alpha")}, b{QStringLiteral("beta")};
    EXPECT_LT(up(a, b), 0);
    EXPECT_GT(down(a, b), 0);
    EXPECT_EQ(up(a, a), 0);
    // The table recognises it by its type to sort by keys.
    EXPECT_NE(up.target<znt::KeyComparator<Row>>(), nullptr);
}

// A date column sorts on keys in DateTime's own order: absent first, local dates by their
// fields (no zone look-up), a date in UTC where it falls on the local clock.
TEST(SortKey, DateKeysOrderAsTheDates)
{
    testing_support::LocalZone zone; // Brussels: UTC+1 in winter, UTC+2 in summer
    using znt::DateTime;
    const std::optional<DateTime> none;
    const struct {
        std::optional<DateTime> a, b;
        int order;
    } cases[] = {
        {none, none, 0},
        {none, DateTime::local(-290000, 1, 1), -1},
        {DateTime::local(2024, 3, 5, 9, 7, 3, 45), DateTime::local(2024, 3, 5, 9, 7, 3, 46), -1},
        {DateTime::local(2023, 12, 31, 23, 59, 59, 999999), DateTime::local(2024, 1, 1), -1},
        {DateTime::local(-5, 6, 1), DateTime::local(1969, 12, 31, 23), -1},
        {DateTime::local(294000, 1, 1), DateTime::local(9999, 12, 31), 1},
        // 08:00 UTC is 09:00 in Brussels in winter, 10:00 in summer.
        {DateTime::utc(2024, 1, 10, 8), DateTime::local(2024, 1, 10, 9), 0},
        {DateTime::utc(2024, 1, 10, 8), DateTime::local(2024, 1, 10, 8, 30), 1},
        {DateTime::utc(2024, 7, 10, 8), DateTime::local(2024, 7, 10, 9, 30), 1},
        {DateTime::utc(2024, 7, 10, 8), DateTime::utc(2024, 7, 10, 8, 0, 0, 1), -1},
        // When the clocks go back, 02:30 summer time (00:30Z) came before 02:10 winter time (01:10Z).
        {DateTime::utc(2024, 10, 27, 0, 30).toLocal(), DateTime::utc(2024, 10, 27, 1, 10).toLocal(), -1},
        {DateTime::utc(2024, 10, 27, 0, 30).toLocal(), DateTime::utc(2024, 10, 27, 1, 10), -1},
        {DateTime::utc(2024, 10, 27, 1, 30).toLocal(), DateTime::utc(2024, 10, 27, 0, 30).toLocal(), 1},
        {DateTime::utc(2024, 10, 27, 1, 30), DateTime::utc(2024, 10, 27, 1, 30).toLocal(), 0},
    };
    for (const auto& c : cases) {
        const int byKeys = compare(znt::dateSortKey(c.a), znt::dateSortKey(c.b));
        EXPECT_EQ((byKeys > 0) - (byKeys < 0), c.order)
            << (c.a ? c.a->toString().toStdString() : "none") << " / " << (c.b ? c.b->toString().toStdString() : "none");
        if (c.a && c.b) {
            const auto byDates = *c.a <=> *c.b;
            EXPECT_EQ(byDates < 0 ? -1 : byDates > 0 ? 1 : 0, c.order);
        }
    }
}

} // namespace
