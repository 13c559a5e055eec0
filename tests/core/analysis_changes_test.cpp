#include "support/local_zone.h"

#include "json/json_writer.h"
#include "stock/analysis_changes.h"
#include "stock/stock_columns.h"
#include "stock/stock_search.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using znt::DateTime;
namespace stock = znt::stock;

std::optional<QString> opt(const char* s) { return s ? std::optional<QString>(QString::fromUtf8(s)) : std::nullopt; }

const char* const kTypeEmpty = "Le type d'opération ne peut pas être vide.";
const char* const kUserEmpty = "Le nom de l'utilisateur ne peut pas être vide.";
const char* const kTaskEmpty = "La tâche/but de l'opération ne peut pas être vide.";
const char* const kImeiBad = "L'IMEI de l'appareil n'est pas valide.";
const char* const kBrandEmpty = "La marque de l'appareil ne peut pas être vide.";
const char* const kModelEmpty = "Le modèle de l'appareil ne peut pas être vide.";

TEST(AnalysisChanges, DeviceRowChecksComeInOrderAndTheImeiIsStoredAsItsDigits)
{
    struct Case {
        const char *type, *user, *task, *imei, *brand, *model;
        const char* message;   // nullptr: accepted
        const char* savedImei; // the IMEI once checked
    };
    const Case cases[] = {
        {"IN", "tom", "tri", "490154203237518", "Apple", "iPhone 12", nullptr, "490154203237518"},
        // An empty type with a bad IMEI shows only the type.
        {"", "tom", "tri", "123", "Apple", "X", kTypeEmpty, nullptr},
        {nullptr, "tom", "tri", "490154203237518", "Apple", "X", kTypeEmpty, "490154203237518"},
        // A person stored as one blank, left untouched, is empty.
        {"IN", " ", "tri", "490154203237518", "Apple", "X", kUserEmpty, "490154203237518"},
        {"IN", "tom", "", "490154203237518", "Apple", "X", kTaskEmpty, "490154203237518"},
        // Two blanks are a value (the dialog trims what is typed; this is a stored one).
        {"IN", "tom", "  ", "490154203237518", "Apple", "X", nullptr, "490154203237518"},
        // A serial number is no IMEI, whatever else changed.
        {"IN", "tom", "tri", "F2LXK1ABC", "Apple", "iPad", kImeiBad, nullptr},
        {"IN", "tom", "tri", "490154203237519", "Apple", "X", kImeiBad, nullptr},
        {"IN", "tom", "tri", nullptr, "Apple", "X", kImeiBad, nullptr},
        // Blanks and "/" between the digits, and characters past the fifteenth, are dropped.
        {"IN", "tom", "tri", "49 01 54/20 32 37 51 8", "Apple", "X", nullptr, "490154203237518"},
        {"IN", "tom", "tri", "490154203237518/01", "Apple", "X", nullptr, "490154203237518"},
        {"IN", "tom", "tri", "490154203237518", "", "X", kBrandEmpty, "490154203237518"},
        {"IN", "tom", "tri", "490154203237518", "Apple", " ", kModelEmpty, "490154203237518"},
        {"IN", "tom", "tri", "490154203237518", nullptr, nullptr, kBrandEmpty, "490154203237518"},
    };
    for (const Case& c : cases) {
        const stock::MovementValues movement{opt(c.type), opt(c.user), opt(c.task), DateTime::local(2024, 3, 5)};
        stock::DeviceValues device{opt(c.imei), opt(c.brand), opt(c.model)};
        const std::optional<QString> error = stock::deviceRowValuesError(movement, device);
        EXPECT_EQ(error, opt(c.message)) << c.type << " / " << c.imei;
        EXPECT_EQ(device.imei, opt(c.savedImei)) << c.imei;
        // The movement dialog makes the first three checks alone.
        const std::optional<QString> movementError = stock::movementValuesError(movement);
        if (!error || QString::fromUtf8(kImeiBad) == *error || error->contains(QStringLiteral("appareil")))
            EXPECT_FALSE(movementError) << c.type;
        else
            EXPECT_EQ(movementError, error);
    }
}

TEST(AnalysisChanges, ChosenDayAndTimeAreLocalAndStoredInUtc)
{
    testing_support::LocalZone zone("Europe/Brussels");
    const DateTime stored = DateTime::parse(u"2024-03-01 08:15:42.517Z")->toLocal();
    const DateTime now = DateTime::local(2026, 12, 16, 2, 10);
    struct Case {
        const char* what;
        std::optional<DateTime> date;
        const char* utc;
        const char* shown;
    };
    const DateTime day = stock::chosenDay(2024, 3, 5);
    const Case cases[] = {
        // A day chosen, the time cancelled: midnight local time.
        {"day, time cancelled", day, "2024-03-04 23:00:00.000Z", "05/03/2024 à 00:00"},
        {"day then 14:07", stock::chosenTime(day, now, 14, 7), "2024-03-05 13:07:00.000Z", "05/03/2024 à 14:07"},
        // The day cancelled: the stored day with the new time, seconds and fraction gone.
        {"day cancelled, 14:07", stock::chosenTime(stored, now, 14, 7), "2024-03-01 13:07:00.000Z", "01/03/2024 à 14:07"},
        // No date could be read: the time goes onto today.
        {"no stored date, 14:07", stock::chosenTime(std::nullopt, now, 14, 7), "2026-12-16 13:07:00.000Z", "16/12/2026 à 14:07"},
        // Summer time: two hours ahead.
        {"summer day", stock::chosenTime(stock::chosenDay(2024, 7, 1), now, 9, 30), "2024-07-01 07:30:00.000Z", "01/07/2024 à 09:30"},
        // A time the clocks skip stands for the time as far past the gap, and shows it.
        {"skipped 02:30", stock::chosenTime(stock::chosenDay(2024, 3, 31), now, 2, 30), "2024-03-31 01:30:00.000Z", "31/03/2024 à 03:30"},
        // A time that comes twice is the first one.
        {"twice 02:30", stock::chosenTime(stock::chosenDay(2024, 10, 27), now, 2, 30), "2024-10-27 00:30:00.000Z", "27/10/2024 à 02:30"},
    };
    for (const Case& c : cases) {
        const stock::MovementValues values{opt("IN"), opt("tom"), opt("tri"), c.date};
        znt::InOutOperation o;
        o.operationID = QStringLiteral("op-1");
        const stock::StockWrite w = stock::editOperationWrite(o, values);
        EXPECT_EQ(znt::json::toJson(w.body), std::string(R"({"type":"IN","user":"tom","task":"tri","creation_date":")") + c.utc + "\"}") << c.what;
        EXPECT_EQ(stock::creationDateText(c.date), QString::fromUtf8(c.shown)) << c.what;
    }
    // Without any date, the stored one is left as it is.
    znt::InOutOperation o;
    o.operationID = QStringLiteral("op-1");
    EXPECT_EQ(znt::json::toJson(stock::editOperationWrite(o, {opt("IN"), opt("tom"), opt("tri"), std::nullopt}).body),
              R"({"type":"IN","user":"tom","task":"tri"})");

    {
        // A chosen day whose midnight the clocks skip starts when that day does.
        testing_support::LocalZone santiago("America/Santiago");
        const std::optional<DateTime> skipped = stock::chosenDay(2024, 9, 8);
        EXPECT_EQ(znt::json::toJson(stock::editOperationWrite(o, {opt("IN"), opt("tom"), opt("tri"), skipped}).body),
                  R"({"type":"IN","user":"tom","task":"tri","creation_date":"2024-09-08 04:00:00.000Z"})");
        EXPECT_EQ(stock::creationDateText(skipped), QStringLiteral("08/09/2024 à 01:00"));
    }

    const stock::DayRange range = stock::creationDayRange(now);
    EXPECT_EQ(range.first, DateTime::local(1926, 12, 16));
    EXPECT_EQ(range.last, DateTime::local(2126, 12, 16));
    const stock::DayRange leap = stock::creationDayRange(DateTime::local(2024, 2, 29, 10));
    EXPECT_EQ(leap.first, DateTime::local(1924, 2, 29));
    EXPECT_EQ(leap.last, DateTime::local(2124, 2, 29));
    EXPECT_EQ(stock::creationDayRange(DateTime::local(2028, 2, 29)).first, DateTime::local(1928, 2, 29));
    EXPECT_EQ(stock::creationDayRange(DateTime::local(2000, 2, 29)).last, DateTime::local(2100, 2, 28));
}

// A small history: four movements, newest first, with their rows. With `copy`, a fifth and
// newest one: op-c copied under the key op-e, its stored id and its device's key kept.
struct History {
    stock::StockHistory h;

    explicit History(bool copy = false)
    {
        struct Mv {
            const char *key, *id, *type, *user, *task;
            int day;
            std::vector<const char*> imeis;
        };
        std::vector<Mv> list = {
            {"op-a", "op-a", "OUT", "tom", "vente", 4, {"111", "222"}},
            {"op-b", "op-b", "IN", "Tom", "tri", 3, {"111", "333"}},
            {"op-c", "op-c", "IN", "ana", "retour", 2, {"222"}},
            {"op-d", "op-d", "TEST", "ana", "contrôle", 1, {"444", "555", "666"}},
        };
        if (copy)
            list.push_back({"op-e", "op-c", "IN", "eve", "copie", 5, {"222"}});
        std::vector<znt::InOutOperationPtr> loaded;
        for (const Mv& m : list) {
            auto o = std::make_shared<znt::InOutOperation>();
            o->operationID = QString::fromUtf8(m.id);
            o->storedKey = QString::fromUtf8(m.key);
            o->type = opt(m.type);
            o->user = opt(m.user);
            o->task = opt(m.task);
            o->creationDate = DateTime::local(2024, 3, m.day, 12);
            for (const char* imei : m.imeis) {
                auto d = std::make_shared<znt::InOutDevice>();
                d->deviceID = d->storedKey = QString::fromUtf8(m.id) + QStringLiteral("/") + QString::fromUtf8(imei);
                d->imei = opt(imei);
                d->brand = QStringLiteral("Apple");
                d->model = QStringLiteral("X");
                o->devices->push_back(d);
            }
            loaded.push_back(o);
        }
        stock::applyLoad(h, std::move(loaded));
        stock::refreshSearchKeys(h);
    }

    // "type:user:task:imei" per row, or per unmatched row.
    static std::string text(const std::vector<znt::DeviceOperationPtr>& rows)
    {
        std::string out;
        for (const auto& r : rows)
            out += (out.empty() ? "" : " ") + (r->type.value_or("~") + ":" + r->user.value_or("~") + ":" +
                                               r->task.value_or("~") + ":" + r->imei.value_or("~"))
                                                  .toStdString();
        return out;
    }
    std::string rows() const { return text(h.deviceOperations); }
    std::string unmatched() const { return text(h.unmatchedDeviceOperations); }
    std::string movements() const
    {
        std::string out;
        for (const auto& o : h.inOutOperations)
            out += (out.empty() ? "" : " ") + (o->type.value_or("~") + ":" + o->task.value_or("~") + ":" +
                                               QString::number(o->devices->size()))
                                                  .toStdString();
        return out;
    }
    std::string found(const char* typed) const
    {
        stock::StockSearch search;
        std::vector<znt::DeviceOperationPtr> shown;
        for (const auto& r : h.deviceOperations)
            if (search(*r, QString::fromUtf8(typed)))
                shown.push_back(r);
        return text(shown);
    }
    // The row of `imei` in the movement read under `key`.
    znt::DeviceOperationPtr row(const char* imei, const char* key) const
    {
        for (const auto& r : h.deviceOperations)
            if (r->imei == QString::fromUtf8(imei) && r->operationKey == QString::fromUtf8(key))
                return r;
        return nullptr;
    }
    const znt::InOutOperation& movement(const char* key) const
    {
        for (const auto& o : h.inOutOperations)
            if (o->storedKey == QString::fromUtf8(key))
                return *o;
        throw std::logic_error(key);
    }
};

TEST(AnalysisChanges, AMovementEditReachesEveryRowOfItTheBalanceAndTheSearch)
{
    History f;
    // 111 in and out; the OUT of 222 pairs with ana's older IN.
    EXPECT_EQ(f.unmatched(), "IN:Tom:tri:333 TEST:ana:contrôle:444 TEST:ana:contrôle:555 TEST:ana:contrôle:666");
    // "IN" becomes "OUT" and the date moves before every other: the rows keep their places.
    const DateTime earlier = DateTime::local(2024, 2, 1, 9);
    stock::applyMovementValues(f.h, f.movement("op-b"), {opt("OUT"), opt("Tom"), opt("recyclage"), earlier});
    EXPECT_EQ(f.movements(), "OUT:vente:2 OUT:recyclage:2 IN:retour:1 TEST:contrôle:3");
    EXPECT_EQ(f.rows(), "OUT:tom:vente:111 OUT:tom:vente:222 OUT:Tom:recyclage:111 OUT:Tom:recyclage:333 "
                        "IN:ana:retour:222 TEST:ana:contrôle:444 TEST:ana:contrôle:555 TEST:ana:contrôle:666");
    EXPECT_EQ(f.h.deviceOperations[2]->creationDate, earlier);
    EXPECT_EQ(f.h.inOutOperations[1]->creationDate, earlier);
    // 111 now leaves twice and meets a single IN no more.
    EXPECT_EQ(f.unmatched(), "OUT:tom:vente:111 OUT:Tom:recyclage:111 OUT:Tom:recyclage:333 TEST:ana:contrôle:444 "
                             "TEST:ana:contrôle:555 TEST:ana:contrôle:666");
    EXPECT_EQ(f.found("recycl"), "OUT:Tom:recyclage:111 OUT:Tom:recyclage:333");
    EXPECT_EQ(f.found("tri"), "");

    // "  out  " typed is stored trimmed in lower case: no longer "OUT".
    stock::applyMovementValues(f.h, f.movement("op-a"), {opt("out"), opt("tom"), opt("vente"), std::nullopt});
    EXPECT_EQ(f.h.inOutOperations[0]->creationDate, DateTime::local(2024, 3, 4, 12));
    EXPECT_EQ(f.unmatched(), "out:tom:vente:111 out:tom:vente:222 OUT:Tom:recyclage:111 OUT:Tom:recyclage:333 "
                             "IN:ana:retour:222 TEST:ana:contrôle:444 TEST:ana:contrôle:555 TEST:ana:contrôle:666");
}

TEST(AnalysisChanges, ADeviceEditChangesThatDeviceAndItsRowOnly)
{
    History f;
    const znt::DeviceOperationPtr row = f.row("333", "op-b");
    stock::applyDeviceValues(f.h, *row, {opt("222"), opt("Samsung"), opt("S21")});
    EXPECT_EQ(f.rows(), "OUT:tom:vente:111 OUT:tom:vente:222 IN:Tom:tri:111 IN:Tom:tri:222 IN:ana:retour:222 "
                        "TEST:ana:contrôle:444 TEST:ana:contrôle:555 TEST:ana:contrôle:666");
    EXPECT_EQ(*(*f.h.inOutOperations[1]->devices)[1]->imei, QStringLiteral("222"));
    EXPECT_EQ(*(*f.h.inOutOperations[1]->devices)[1]->brand, QStringLiteral("Samsung"));
    EXPECT_EQ(*(*f.h.inOutOperations[1]->devices)[0]->imei, QStringLiteral("111"));
    // Oldest IN of 222 (ana) pairs with the OUT; Tom's new 222 stays.
    EXPECT_EQ(f.unmatched(), "IN:Tom:tri:222 TEST:ana:contrôle:444 TEST:ana:contrôle:555 TEST:ana:contrôle:666");
    EXPECT_EQ(f.found("s21"), "IN:Tom:tri:222");
}

TEST(AnalysisChanges, DeletionsRemoveRowsAndLeaveAnEmptiedMovement)
{
    History f;
    stock::removeOperation(f.h, f.movement("op-d"));
    EXPECT_EQ(f.movements(), "OUT:vente:2 IN:tri:2 IN:retour:1");
    EXPECT_EQ(f.unmatched(), "IN:Tom:tri:333");

    // The row given may be the very row that leaves.
    stock::removeDeviceRow(f.h, *f.row("222", "op-c"));
    EXPECT_EQ(f.movements(), "OUT:vente:2 IN:tri:2 IN:retour:0");
    EXPECT_EQ(f.rows(), "OUT:tom:vente:111 OUT:tom:vente:222 IN:Tom:tri:111 IN:Tom:tri:333");
    // The OUT of 222 has lost its IN.
    EXPECT_EQ(f.unmatched(), "OUT:tom:vente:222 IN:Tom:tri:333");
    stock::removeDeviceRow(f.h, *f.row("111", "op-b"));
    stock::removeDeviceRow(f.h, *f.row("333", "op-b"));
    EXPECT_EQ(f.movements(), "OUT:vente:2 IN:tri:0 IN:retour:0");
    EXPECT_EQ(f.unmatched(), "OUT:tom:vente:111 OUT:tom:vente:222");
    stock::removeOperation(f.h, f.movement("op-a"));
    EXPECT_EQ(f.rows(), "");
    EXPECT_EQ(f.unmatched(), "");
    EXPECT_EQ(f.movements(), "IN:tri:0 IN:retour:0");
}

// A movement read again after a write whose outcome was unknown: the lists take what is stored,
// rows of devices deleted or gone leave, and a movement deleted or gone leaves whole.
TEST(AnalysisChanges, AMovementReadAgainReplacesWhatTheListsHoldOfIt)
{
    struct Case {
        const char* name;
        bool gone;
        bool secondDeviceDeleted;
        std::string movements, rows;
    };
    const Case cases[] = {
        {"stored with other values", false, false, "OUT:vente:2 OUT:recyclage:2 IN:retour:1 TEST:contrôle:3",
         "OUT:tom:vente:111 OUT:tom:vente:222 OUT:Tom:recyclage:111 OUT:Tom:recyclage:999 IN:ana:retour:222 "
         "TEST:ana:contrôle:444 TEST:ana:contrôle:555 TEST:ana:contrôle:666"},
        {"a device deleted", false, true, "OUT:vente:2 OUT:recyclage:1 IN:retour:1 TEST:contrôle:3",
         "OUT:tom:vente:111 OUT:tom:vente:222 OUT:Tom:recyclage:111 IN:ana:retour:222 "
         "TEST:ana:contrôle:444 TEST:ana:contrôle:555 TEST:ana:contrôle:666"},
        {"deleted or gone", true, false, "OUT:vente:2 IN:retour:1 TEST:contrôle:3",
         "OUT:tom:vente:111 OUT:tom:vente:222 IN:ana:retour:222 TEST:ana:contrôle:444 TEST:ana:contrôle:555 "
         "TEST:ana:contrôle:666"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        History f;
        const znt::InOutOperation& shown = f.movement("op-b");
        znt::InOutOperationPtr stored;
        if (!c.gone) {
            stored = std::make_shared<znt::InOutOperation>();
            stored->type = opt("OUT");
            stored->user = opt("Tom");
            stored->task = opt("recyclage");
            stored->devices = std::make_shared<znt::InOutDeviceList>();
            for (const auto& d : *shown.devices) {
                auto copy = std::make_shared<znt::InOutDevice>(*d);
                if (copy->imei == opt("333"))
                    copy->imei = opt("999");
                if (!(c.secondDeviceDeleted && copy->imei == opt("999")))
                    stored->devices->push_back(copy);
            }
            auto added = std::make_shared<znt::InOutDevice>(); // stored since the load: stays out
            added->storedKey = added->deviceID = opt("op-b/888");
            added->imei = opt("888");
            stored->devices->push_back(added);
        }
        stock::applyStoredMovement(f.h, shown.devices, stored);
        EXPECT_EQ(f.movements(), c.movements);
        EXPECT_EQ(f.rows(), c.rows);
        EXPECT_EQ(f.found("recycl").empty(), c.gone);
    }
}

// Copied data: op-e holds op-c's stored id and its device's key. Each change reaches the
// records given and leaves the copy, or the original, as it was.
TEST(AnalysisChanges, ChangesReachTheRecordsGivenNotTheRecordsSharingTheirIds)
{
    History f(true);
    const std::string start = "IN:eve:copie:222 OUT:tom:vente:111 OUT:tom:vente:222 IN:Tom:tri:111 IN:Tom:tri:333 "
                              "IN:ana:retour:222 TEST:ana:contrôle:444 TEST:ana:contrôle:555 TEST:ana:contrôle:666";
    ASSERT_EQ(f.rows(), start);

    stock::applyMovementValues(f.h, f.movement("op-c"), {opt("IN"), opt("ana"), opt("retour client"), std::nullopt});
    EXPECT_EQ(f.movements(), "IN:copie:1 OUT:vente:2 IN:tri:2 IN:retour client:1 TEST:contrôle:3");
    EXPECT_EQ(f.row("222", "op-e")->task, opt("copie"));
    EXPECT_EQ(f.row("222", "op-c")->task, opt("retour client"));
    // A row's movement is the row's own, not the first one holding its id.
    stock::applyMovementValues(f.h, *f.row("222", "op-e"), {opt("OUT"), opt("eve"), opt("copie"), std::nullopt});
    EXPECT_EQ(f.movements(), "OUT:copie:1 OUT:vente:2 IN:tri:2 IN:retour client:1 TEST:contrôle:3");
    EXPECT_EQ(f.row("222", "op-c")->type, opt("IN"));

    stock::applyDeviceValues(f.h, *f.row("222", "op-e"), {opt("777"), opt("Samsung"), opt("S21")});
    EXPECT_EQ(*(*f.movement("op-e").devices)[0]->imei, QStringLiteral("777"));
    EXPECT_EQ(*(*f.movement("op-c").devices)[0]->imei, QStringLiteral("222"));
    EXPECT_TRUE(f.row("222", "op-c"));
    EXPECT_EQ(f.found("s21"), "OUT:eve:copie:777");

    // Deleting op-c's device row hides neither the copy's device nor its row.
    stock::removeDeviceRow(f.h, *f.row("222", "op-c"));
    EXPECT_EQ(f.movements(), "OUT:copie:1 OUT:vente:2 IN:tri:2 IN:retour client:0 TEST:contrôle:3");
    EXPECT_TRUE(f.row("777", "op-e"));
    EXPECT_EQ(f.unmatched(), "OUT:eve:copie:777 OUT:tom:vente:222 IN:Tom:tri:333 TEST:ana:contrôle:444 "
                             "TEST:ana:contrôle:555 TEST:ana:contrôle:666");

    // Deleting the copy leaves op-c, which holds the same id.
    stock::removeOperation(f.h, f.movement("op-e"));
    EXPECT_EQ(f.movements(), "OUT:vente:2 IN:tri:2 IN:retour client:0 TEST:contrôle:3");
    stock::removeOperation(f.h, f.movement("op-c"));
    EXPECT_EQ(f.movements(), "OUT:vente:2 IN:tri:2 TEST:contrôle:3");
    EXPECT_EQ(f.rows(), "OUT:tom:vente:111 OUT:tom:vente:222 IN:Tom:tri:111 IN:Tom:tri:333 TEST:ana:contrôle:444 "
                        "TEST:ana:contrôle:555 TEST:ana:contrôle:666");
}

} // namespace
