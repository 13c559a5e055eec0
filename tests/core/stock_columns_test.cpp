#include "support/local_zone.h"

#include "stock/scan_decision.h"
#include "stock/stock_columns.h"
#include "util/sort_key.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using znt::DateTime;
namespace stock = znt::stock;

std::optional<QString> opt(const char* s) { return s ? std::optional<QString>(QString::fromUtf8(s)) : std::nullopt; }

template <class Row>
std::vector<std::shared_ptr<Row>> sorted(std::vector<std::shared_ptr<Row>> rows, const stock::Comparator<Row>& cmp)
{
    std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) { return cmp(*a, *b) < 0; });
    return rows;
}

std::vector<znt::InOutDevicePtr> devicesWithImeis(std::vector<const char*> imeis)
{
    std::vector<znt::InOutDevicePtr> out;
    for (const char* i : imeis) {
        auto d = std::make_shared<znt::InOutDevice>();
        d->imei = opt(i);
        out.push_back(d);
    }
    return out;
}

std::vector<std::string> imeisOf(const std::vector<znt::InOutDevicePtr>& devices)
{
    std::vector<std::string> out;
    for (const auto& d : devices)
        out.push_back(d->imei ? d->imei->toStdString() : "~");
    return out;
}

TEST(StockColumns, TextsSortByCharacterCodesAbsentAsEmpty)
{
    const auto rows = devicesWithImeis({"b", "Z", "é", "a", nullptr, "z", "B", ""});
    EXPECT_EQ(imeisOf(sorted(rows, stock::deviceComparators(true)[0])),
              (std::vector<std::string>{"~", "", "B", "Z", "a", "b", "z", "é"}));
    // Descending is the negation: equal values stay equal, so a stable sort keeps their order.
    EXPECT_EQ(imeisOf(sorted(rows, stock::deviceComparators(false)[0])),
              (std::vector<std::string>{"é", "z", "b", "a", "Z", "B", "~", ""}));
}

TEST(StockColumns, DatesByTimeAbsentFirstAndDeviceCountsAsNumbers)
{
    std::vector<znt::InOutOperationPtr> ops;
    for (int count : {10, 1, 9, 2}) {
        auto o = std::make_shared<znt::InOutOperation>();
        o->devices = std::make_shared<znt::InOutDeviceList>(devicesWithImeis(std::vector<const char*>(std::size_t(count), "x")));
        if (count != 1)
            o->creationDate = DateTime::local(2024, 3, count, 8);
        ops.push_back(o);
    }
    auto counts = [](const std::vector<znt::InOutOperationPtr>& list) {
        std::vector<std::size_t> out;
        for (const auto& o : list)
            out.push_back(o->devices->size());
        return out;
    };
    const auto cmps = stock::operationComparators(true);
    ASSERT_EQ(cmps.size(), 5u);
    EXPECT_EQ(counts(sorted(ops, cmps[4])), (std::vector<std::size_t>{1, 2, 9, 10}));
    EXPECT_EQ(counts(sorted(ops, stock::operationComparators(false)[4])), (std::vector<std::size_t>{10, 9, 2, 1}));
    EXPECT_EQ(counts(sorted(ops, cmps[3])), (std::vector<std::size_t>{1, 2, 9, 10})); // the undated one first
    EXPECT_EQ(stock::deviceOperationComparators(true).size(), 7u);
}

// Tables of up to hundreds of thousands of rows sort them on keys computed once per row.
TEST(StockColumns, EveryComparatorIsMadeOnKeys)
{
    auto allOnKeys = [](const auto& comparators, auto row) {
        using Row = decltype(row);
        return std::all_of(comparators.begin(), comparators.end(),
                           [](const auto& c) { return c.template target<znt::KeyComparator<Row>>() != nullptr; });
    };
    for (bool ascending : {true, false}) {
        EXPECT_TRUE(allOnKeys(stock::operationComparators(ascending), znt::InOutOperation{}));
        EXPECT_TRUE(allOnKeys(stock::deviceOperationComparators(ascending), znt::DeviceOperation{}));
        EXPECT_TRUE(allOnKeys(stock::deviceComparators(ascending), znt::InOutDevice{}));
        EXPECT_TRUE(allOnKeys(stock::personBalanceComparators(ascending), stock::PersonBalance{}));
    }
}

TEST(StockColumns, CellTextsAsShown)
{
    testing_support::LocalZone zone;
    znt::InOutOperation o;
    o.type = QStringLiteral("IN");
    o.creationDate = DateTime::utc(2023, 3, 7, 13, 5, 59); // 14:05 in Brussels
    o.devices = std::make_shared<znt::InOutDeviceList>(devicesWithImeis({"490154203237518"}));
    EXPECT_EQ(stock::operationCells(o), (QStringList{"IN", "", "", "07/03/2023 à 14:05", "1 appareils"}));
    EXPECT_EQ(stock::shortDateText(o.creationDate), QStringLiteral("07/03/23"));
    const znt::DeviceOperation row = znt::DeviceOperation::of(o, *(*o.devices)[0]);
    EXPECT_EQ(stock::deviceOperationCells(row),
              (QStringList{"IN", "", "", "07/03/2023 à 14:05", "490154203237518", "", ""}));
    o.creationDate.reset();
    o.devices->clear();
    EXPECT_EQ(stock::operationCells(o), (QStringList{"IN", "", "", "", "0 appareils"}));
}

// ---- The decision on a scanned code ---------------------------------------------------

TEST(StockScan, CodesAreNormalisedOnlyWhenTheyPassTheImeiCheck)
{
    EXPECT_EQ(stock::scanCode(QStringLiteral("4901 5420 3237 518")).code, QStringLiteral("490154203237518"));
    EXPECT_TRUE(stock::scanCode(QStringLiteral("4901 5420 3237 518")).isImei);
    for (const char* kept : {"490154203237519", "F2LX 1234/ABCD", "", " 12345"}) {
        const stock::ScanCode c = stock::scanCode(QString::fromUtf8(kept));
        EXPECT_EQ(c.code, QString::fromUtf8(kept));
        EXPECT_FALSE(c.isImei) << kept;
    }
}

TEST(StockScan, DecidesDuplicateSameTypeLengthAndDigitsInThatOrder)
{
    auto row = [](const char* type, const char* imei) {
        auto r = std::make_shared<znt::DeviceOperation>();
        r->type = opt(type);
        r->imei = opt(imei);
        return r;
    };
    const auto newestIn = row("IN", "490154203237518");
    const auto olderOut = row("OUT", "356938035643809");
    const std::vector<znt::DeviceOperationPtr> unmatched{newestIn, row("OUT", "490154203237518"), olderOut,
                                                         row("IN", "12345"), row("IN", "")};
    const auto scanned = devicesWithImeis({"353918058394858", "", nullptr});
    using K = stock::ScanDecision;
    struct Case {
        const char* code;
        std::optional<QString> type;
        K::Kind kind;
        znt::DeviceOperationPtr row;
    };
    const Case cases[] = {
        {"353918058394858", opt("OUT"), K::Duplicate, nullptr},
        {"", opt("IN"), K::Duplicate, nullptr}, // the empty code a second time
        {"490154203237518", opt("IN"), K::SameType, newestIn},
        {"490154203237518", opt("OUT"), K::Add, nullptr},  // only the newest row counts
        {"490154203237518", opt("in"), K::Add, nullptr},   // exact text
        {"490154203237518", std::nullopt, K::Add, nullptr}, // no type typed yet
        {"356938035643809", opt("OUT"), K::SameType, olderOut},
        {"357805023984942", opt("IN"), K::Add, nullptr},   // no unmatched row
        {"490154203237519", opt("IN"), K::Add, nullptr},   // 15 digits, not an IMEI: a serial
        {"ABCDEFGHIJKLMNO", opt("IN"), K::Add, nullptr},
        {"12345", opt("OUT"), K::Invalid, nullptr},
        {"12345", opt("IN"), K::SameType, unmatched[3]},   // the history is checked before the digits
        {"F2LX1234ABCD", opt("IN"), K::Add, nullptr},
        {"1234567890123456", opt("IN"), K::Invalid, nullptr},
        {"12 34", opt("IN"), K::Add, nullptr},
    };
    for (const Case& c : cases) {
        const stock::ScanDecision d = stock::decideScan(QString::fromUtf8(c.code), scanned, unmatched, c.type);
        EXPECT_EQ(d.kind, c.kind) << c.code << " " << (c.type ? c.type->toStdString() : "~");
        EXPECT_EQ(d.row, c.row) << c.code;
    }
    EXPECT_EQ(stock::decideScan(QString(), {}, {}, opt("IN")).kind, K::Add); // the first empty code
}

} // namespace
