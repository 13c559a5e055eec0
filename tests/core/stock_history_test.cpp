#include "stock/stock_history.h"

#include "auth/stock_readers.h"
#include "json/json_value.h"
#include "stock/stock_writes.h"
#include "support/local_zone.h"
#include "util/imei.h"

#include <gtest/gtest.h>
#include <QFile>

#include <algorithm>
#include <random>

namespace {

using znt::DateTime;
using znt::DeviceOperationPtr;
namespace stock = znt::stock;

std::optional<QString> opt(const char* s) { return s ? std::optional<QString>(QString::fromUtf8(s)) : std::nullopt; }

// One movement of the fixture: its type, person, day of March 2024 (0: no date) and the
// IMEIs of its devices (nullptr: an absent IMEI).
struct Mv {
    const char* type;
    const char* user;
    int day;
    std::vector<const char*> imeis;
};

std::vector<znt::InOutOperationPtr> movements(const std::vector<Mv>& list)
{
    std::vector<znt::InOutOperationPtr> out;
    int n = 0;
    for (const Mv& m : list) {
        auto o = std::make_shared<znt::InOutOperation>();
        o->operationID = QStringLiteral("op-%1").arg(++n);
        o->type = opt(m.type);
        o->user = opt(m.user);
        if (m.day)
            o->creationDate = DateTime::local(2024, 3, m.day, 12);
        for (const char* imei : m.imeis) {
            auto d = std::make_shared<znt::InOutDevice>();
            d->deviceID = QStringLiteral("d-%1").arg(++n);
            d->imei = opt(imei);
            o->devices->push_back(d);
        }
        out.push_back(o);
    }
    return out;
}

std::string rowText(const znt::DeviceOperation& r)
{
    return (r.type ? r.type->toStdString() : "~") + ":" + (r.imei ? r.imei->toStdString() : "~") + "@" +
           (r.creationDate ? std::to_string(r.creationDate->day()) : "~");
}

std::vector<std::string> texts(const std::vector<DeviceOperationPtr>& rows)
{
    std::vector<std::string> out;
    for (const auto& r : rows)
        out.push_back(rowText(*r));
    return out;
}

std::vector<std::string> balances(const std::vector<stock::PersonBalance>& groups)
{
    std::vector<std::string> out;
    for (const auto& g : groups)
        out.push_back((g.user ? g.user->toStdString() : "~") + "=" + std::to_string(g.rows.size()));
    return out;
}

struct BalanceCase {
    const char* name;
    std::vector<Mv> history; // in the order the database gives them
    std::vector<std::string> unmatched;
    std::vector<std::string> perPerson;
};

TEST(StockBalance, PairsEachInWithTheOldestOutOfTheSameImei)
{
    const BalanceCase cases[] = {
        {"nothing stored", {}, {}, {}},
        {"IN then OUT", {{"IN", "tom", 1, {"A"}}, {"OUT", "tom", 2, {"A"}}}, {}, {}},
        {"IN, IN, OUT: the newer IN remains",
         {{"OUT", "tom", 5, {"A"}}, {"IN", "tom", 1, {"A"}}, {"IN", "tom", 3, {"A"}}}, {"IN:A@3"}, {"tom=1"}},
        {"OUT then IN pair too", {{"IN", "tom", 3, {"A"}}, {"OUT", "ana", 1, {"A"}}}, {}, {}},
        {"lower-case in takes no part",
         {{"in", "tom", 1, {"A"}}, {"OUT", "tom", 2, {"A"}}}, {"OUT:A@2", "in:A@1"}, {"tom=2"}},
        {"any other type stays", {{"TEST", "ana", 4, {"A", "B"}}}, {"TEST:A@4", "TEST:B@4"}, {"ana=2"}},
        {"absent IMEIs pair with each other, not with the empty one",
         {{"IN", "tom", 1, {nullptr, ""}}, {"OUT", "tom", 2, {nullptr}}}, {"IN:@1"}, {"tom=1"}},
        {"other IMEIs are not partners",
         {{"IN", "tom", 1, {"A"}}, {"OUT", "tom", 2, {"B"}}}, {"OUT:B@2", "IN:A@1"}, {"tom=2"}},
        {"largest first, ties in the order of their newest row; absent and empty persons apart",
         {{"IN", "Tom", 9, {"X"}}, {"IN", "tom", 8, {"A", "B", "C"}}, {"IN", nullptr, 7, {"Y"}},
          {"IN", "", 6, {"Z"}}, {"IN", "ana", 10, {"W"}}},
         {"IN:W@10", "IN:X@9", "IN:A@8", "IN:B@8", "IN:C@8", "IN:Y@7", "IN:Z@6"},
         {"tom=3", "ana=1", "Tom=1", "~=1", "=1"}},
        {"movements without a date come after every dated one, in their order",
         {{"IN", "a", 0, {"P"}}, {"IN", "a", 2, {"Q"}}, {"OUT", "a", 0, {"R"}}, {"IN", "a", 3, {"S"}}},
         {"IN:S@3", "IN:Q@2", "IN:P@~", "OUT:R@~"}, {"a=4"}},
    };
    for (const BalanceCase& c : cases) {
        stock::StockHistory h;
        stock::applyLoad(h, movements(c.history));
        EXPECT_FALSE(h.isLoading) << c.name;
        EXPECT_EQ(texts(h.unmatchedDeviceOperations), c.unmatched) << c.name;
        EXPECT_EQ(balances(stock::missingBalancesPerPerson(h.unmatchedDeviceOperations)), c.perPerson) << c.name;
    }
}

TEST(StockBalance, RowsShareTheirMovementsDeviceListAndStayTheSameObjects)
{
    stock::StockHistory h;
    stock::applyLoad(h, movements({{"IN", "tom", 2, {"A", "B"}}, {"IN", "tom", 5, {"C"}}}));
    ASSERT_EQ(h.inOutOperations.size(), 2u);
    EXPECT_EQ(h.inOutOperations[0]->creationDate->day(), 5);
    ASSERT_EQ(h.deviceOperations.size(), 3u);
    EXPECT_EQ(texts(h.deviceOperations), (std::vector<std::string>{"IN:C@5", "IN:A@2", "IN:B@2"}));
    EXPECT_EQ(h.deviceOperations[1]->devices, h.inOutOperations[1]->devices);
    EXPECT_EQ(h.deviceOperations[1]->operationKey, std::nullopt);
    EXPECT_EQ(h.unmatchedDeviceOperations, h.deviceOperations); // the same row objects
    EXPECT_EQ(stock::rowsOfPerson(h.unmatchedDeviceOperations, QStringLiteral("Tom")).size(), 0u);
    EXPECT_EQ(stock::rowsOfPerson(h.unmatchedDeviceOperations, QStringLiteral("tom")).size(), 3u);
}

// The pairing word for word as the business rule states it: remove the rows of each pair
// from a copy of the list, scanning the remaining OUT rows for each IN row.
std::vector<DeviceOperationPtr> literalUnmatched(const std::vector<DeviceOperationPtr>& rows)
{
    std::vector<DeviceOperationPtr> unmatched = rows;
    std::vector<DeviceOperationPtr> ins, outs;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        if ((*it)->type == QStringLiteral("IN"))
            ins.push_back(*it);
        if ((*it)->type == QStringLiteral("OUT"))
            outs.push_back(*it);
    }
    for (const DeviceOperationPtr& in : ins) {
        auto out = std::find_if(outs.begin(), outs.end(), [&](const DeviceOperationPtr& o) { return o->imei == in->imei; });
        if (out == outs.end())
            continue;
        DeviceOperationPtr partner = *out;
        outs.erase(out);
        unmatched.erase(std::find(unmatched.begin(), unmatched.end(), in));
        unmatched.erase(std::find(unmatched.begin(), unmatched.end(), partner));
    }
    return unmatched;
}

std::vector<stock::PersonBalance> literalPerPerson(const std::vector<DeviceOperationPtr>& unmatched)
{
    std::vector<stock::PersonBalance> groups;
    for (const DeviceOperationPtr& r : unmatched) {
        auto g = std::find_if(groups.begin(), groups.end(), [&](const stock::PersonBalance& b) { return b.user == r->user; });
        if (g == groups.end())
            groups.push_back({r->user, {r}});
        else
            g->rows.push_back(r);
    }
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.rows.size() > b.rows.size(); });
    return groups;
}

// A pool of codes as a history holds them: IMEIs, 20-character serials, codes of exactly 15
// and 16 units, codes outside Latin-1 ("Ω"), a Latin-1 accent, the empty code and the absent
// one. A few hundred of them grow a key table well past its first slots.
std::vector<std::optional<QString>> codePool(std::mt19937& random, int size)
{
    std::vector<std::optional<QString>> pool{opt(""), std::nullopt, opt("Ω"), opt("IMEI-Ω-0000000001"), opt("é")};
    for (int i = 0; static_cast<int>(pool.size()) < size; ++i) {
        const QString digits = QString::number(350000000000000LL + qint64(random() % 99999999999999LL));
        switch (i % 6) {
        case 0:
        case 1: pool.push_back(digits); break;                                                // 15 digits
        case 2: pool.push_back(QStringLiteral("SN") + digits + QStringLiteral("XYZ")); break; // 20 units
        case 3: pool.push_back(digits + QStringLiteral("Ω")); break;                          // 16 units
        case 4: pool.push_back(digits.left(14) + QStringLiteral("Ω")); break;                 // 15 units
        default: pool.push_back(digits + QString::number(i % 10)); break;                     // 16 digits
        }
    }
    return pool;
}

TEST(StockBalance, LinearPairingGivesTheRuleSRowsInTheRuleSOrder)
{
    std::mt19937 random(20240301);
    const std::vector<std::optional<QString>> types{opt("IN"), opt("OUT"), opt("IN"), opt("OUT"), opt("in"), opt("TEST"), std::nullopt};
    std::vector<std::optional<QString>> users{opt("tom"), opt("Tom"), opt("ana"), opt(""), std::nullopt, opt("Ωmega"),
                                              opt("Jean-Baptiste de la Fontaine")};
    for (int i = 0; i < 200; ++i)
        users.push_back(QStringLiteral("user-%1").arg(i));
    for (int history = 0; history < 400; ++history) {
        // Most histories are short over a few codes, so that codes meet; some hold thousands of
        // rows over a pool of hundreds.
        const bool large = history % 50 == 0;
        const std::vector<std::optional<QString>> imeis = codePool(random, large ? 600 : 5 + int(random() % 60));
        const std::size_t shortPool = 1 + random() % imeis.size();
        std::vector<DeviceOperationPtr> rows;
        const int n = large ? 2000 + int(random() % 3000) : int(random() % 40);
        for (int i = 0; i < n; ++i) {
            auto r = std::make_shared<znt::DeviceOperation>();
            r->type = types[random() % types.size()];
            r->imei = imeis[random() % (large ? imeis.size() : shortPool)];
            r->user = users[random() % (large ? users.size() : 7)];
            rows.push_back(r);
        }
        const auto expected = literalUnmatched(rows);
        const auto actual = stock::unmatchedRows(rows);
        ASSERT_EQ(actual, expected) << "history " << history;
        const auto groups = stock::missingBalancesPerPerson(actual);
        const auto literalGroups = literalPerPerson(expected);
        ASSERT_EQ(groups.size(), literalGroups.size()) << "history " << history;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            ASSERT_EQ(groups[g].user, literalGroups[g].user) << "history " << history;
            ASSERT_EQ(groups[g].rows, literalGroups[g].rows) << "history " << history;
        }
    }
}

} // namespace

// The demo's history gives the missing balances the README describes, and the demo's NSYS
// service knows every code of it.
TEST(DemoData, StockHistoryLeavesEachPersonADifferentMissingBalance)
{
    QFile file(QStringLiteral(ZNT_SOURCE_DIR "/demo/data.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const boost::json::value tree = znt::json::parse(file.readAll());
    const boost::json::value& stored = tree.at("database").at("zntools").at("stock").at("in_out_operations");
    stock::StockHistory history;
    stock::applyLoad(history, znt::readers::inOutOperations(stored));
    EXPECT_EQ(history.inOutOperations.size() + 5, stored.as_object().size()); // five deleted
    EXPECT_FALSE(history.inOutOperations.back()->creationDate);               // one unreadable date

    QStringList balances;
    for (const stock::PersonBalance& g : stock::missingBalancesPerPerson(history.unmatchedDeviceOperations))
        balances << g.user.value_or(QStringLiteral("~")) + QLatin1Char('=') + QString::number(g.rows.size());
    EXPECT_EQ(balances, (QStringList{"tom=7", "sarah=4", "Tom=4", "karim=2", "julie=1"}));

    const boost::json::object& known = tree.at("nsys").at("devices").as_object();
    int serials = 0;
    for (const DeviceOperationPtr& row : history.deviceOperations) {
        ASSERT_TRUE(row->imei);
        EXPECT_TRUE(known.contains(row->imei->toStdString())) << row->imei->toStdString();
        if (znt::checkIMEIValidity(row->imei) != row->imei) {
            EXPECT_FALSE(std::all_of(row->imei->begin(), row->imei->end(), [](QChar c) { return c.isDigit(); }));
            ++serials;
        }
    }
    EXPECT_GT(serials, 0);
}

// A movement of the demo opened and saved untouched writes its stored date back as it stands,
// in a zone whose clocks change.
TEST(DemoData, EveryMovementSavedUntouchedWritesItsStoredDateBack)
{
    testing_support::LocalZone zone;
    QFile file(QStringLiteral(ZNT_SOURCE_DIR "/demo/data.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const boost::json::value tree = znt::json::parse(file.readAll());
    const boost::json::object& stored =
        tree.at("database").at("zntools").at("stock").at("in_out_operations").as_object();
    int dated = 0;
    for (const znt::InOutOperationPtr& op : znt::readers::inOutOperations(stored)) {
        if (!op->creationDate)
            continue;
        ++dated;
        const stock::StockWrite edit =
            stock::editOperationWrite(*op, {op->type, op->user, op->task, op->creationDate->toLocal()});
        const boost::json::value& before = stored.at(op->storedKey->toStdString()).at("creation_date");
        EXPECT_EQ(edit.body.at("creation_date"), before) << op->storedKey->toStdString();
    }
    EXPECT_GT(dated, 250);
}
