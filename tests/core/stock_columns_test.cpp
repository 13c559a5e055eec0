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

// The rows' positions once sorted by `cmp`: with the comparator itself, and, for a comparator
// that compares keys, on the keys computed once per row as a table of many rows sorts them.
template <class Row>
std::vector<std::vector<int>> ordersBy(const std::vector<std::shared_ptr<Row>>& rows, const stock::Comparator<Row>& cmp)
{
    std::vector<int> byComparator(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        byComparator[i] = int(i);
    std::stable_sort(byComparator.begin(), byComparator.end(),
                     [&](int a, int b) { return cmp(*rows[std::size_t(a)], *rows[std::size_t(b)]) < 0; });
    std::vector<std::vector<int>> out{byComparator};
    if (const auto* byKey = cmp.template target<znt::KeyComparator<Row>>()) {
        znt::StableKeyOrder keys;
        for (const auto& r : rows)
            keys.add(byKey->key(*r));
        std::vector<int> byKeys;
        for (std::uint32_t at : keys.order(byKey->ascending))
            byKeys.push_back(int(at));
        out.push_back(byKeys);
    }
    return out;
}

// Each column of a table orders its rows as expected, ascending and the reverse descending.
// In the fixtures every column gives its own order, so a column that sorted by another field,
// by text instead of number or by wall clock instead of instant, would show.
template <class Row>
void expectColumnOrders(const char* table, const std::vector<std::shared_ptr<Row>>& rows,
                        std::vector<stock::Comparator<Row>> (*comparators)(bool),
                        const std::vector<std::vector<int>>& ascending)
{
    for (bool up : {true, false}) {
        const std::vector<stock::Comparator<Row>> columns = comparators(up);
        ASSERT_EQ(columns.size(), ascending.size()) << table;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            std::vector<int> expected = ascending[c];
            if (!up)
                std::reverse(expected.begin(), expected.end());
            for (const std::vector<int>& order : ordersBy(rows, columns[c]))
                EXPECT_EQ(order, expected) << table << ", column " << c + 1 << (up ? " ascending" : " descending");
        }
    }
}

TEST(StockColumns, EachColumnOrdersTheRowsByItsOwnField)
{
    testing_support::LocalZone zone; // Brussels: 07:30 UTC is 08:30 there
    struct Values {
        const char *type, *user, *task;
        std::optional<DateTime> date;
        const char *imei, *brand, *model;
        int devices; // of the movement; rows of the person
    };
    const Values values[] = {
        {"OUT", "ana", "tri", DateTime::local(2024, 3, 3, 8), nullptr, "Apple", "Galaxy S9", 10},
        {"IN", "Tom", "vente", std::nullopt, "356938035643809", "apple", "Pixel 4", 2},
        {"in", "tom", "Tri", DateTime::local(2024, 3, 1, 8), "F2LX1234ABCD", "", "Éclair", 0},
        {nullptr, "éric", "", DateTime::utc(2024, 3, 1, 7, 30), "013977000272744", "Samsung", "iPhone 8", 1},
    };
    std::vector<znt::InOutOperationPtr> operations;
    std::vector<znt::DeviceOperationPtr> rows;
    std::vector<znt::InOutDevicePtr> devices;
    std::vector<std::shared_ptr<stock::PersonBalance>> persons;
    for (const Values& v : values) {
        auto d = std::make_shared<znt::InOutDevice>();
        d->imei = opt(v.imei);
        d->brand = opt(v.brand);
        d->model = opt(v.model);
        devices.push_back(d);
        auto o = std::make_shared<znt::InOutOperation>();
        o->type = opt(v.type);
        o->user = opt(v.user);
        o->task = opt(v.task);
        o->creationDate = v.date;
        o->devices = std::make_shared<znt::InOutDeviceList>(std::size_t(v.devices), d);
        operations.push_back(o);
        rows.push_back(std::make_shared<znt::DeviceOperation>(znt::DeviceOperation::of(*o, *d)));
        persons.push_back(std::make_shared<stock::PersonBalance>(
            stock::PersonBalance{o->user, std::vector<znt::DeviceOperationPtr>(std::size_t(v.devices) + 1, rows.back())}));
    }
    const std::vector<int> type{3, 1, 0, 2}, user{1, 0, 2, 3}, task{3, 2, 0, 1}, date{1, 2, 3, 0};
    const std::vector<int> imei{0, 3, 1, 2}, brand{2, 0, 3, 1}, model{0, 1, 3, 2};
    expectColumnOrders("movements", operations, &stock::operationComparators, {type, user, task, date, {2, 3, 1, 0}});
    expectColumnOrders("device rows", rows, &stock::deviceOperationComparators, {type, user, task, date, imei, brand, model});
    expectColumnOrders("devices", devices, &stock::deviceComparators, {imei, brand, model});
    // 11, 3, 1 and 2 rows: by number, not as the texts "1" < "11" < "2" < "3".
    expectColumnOrders("missing balances", persons, &stock::personBalanceComparators, {user, {2, 3, 1, 0}});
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

TEST(StockScan, TheMessageOfCodesHeldApartNamesEachOnItsLine)
{
    EXPECT_EQ(stock::heldScansMessage({QStringLiteral("359225052155930")}),
              QStringLiteral("Ce code, scanné pendant l'enregistrement, n'a pas été ajouté à l'opération :\n\n"
                             "359225052155930\n\nScannez-le à nouveau."));
    EXPECT_EQ(stock::heldScansMessage({QStringLiteral("F2LX1234ABCD"), QStringLiteral("%1")}),
              QStringLiteral("Ces codes, scannés pendant l'enregistrement, n'ont pas été ajoutés à l'opération :\n\n"
                             "F2LX1234ABCD\n%1\n\nScannez-les à nouveau."));
}

} // namespace
