/*
 * Tests the stock write builders, which create, edit and delete movements and device rows, and
 * sendStockWrites, which sends their StockWrite values in order. Each StockWrite holds a path and
 * a JSON body. The first test checks that an id unfit to be a record's key makes every
 * builder-and-send pair throw a French message while no request reaches the standin log. The
 * second test checks the exact paths and bodies, how an edit merges into the standin database, and
 * that a refused write stops the rest of the sequence.
 */
#include "support/local_zone.h"
#include "support/standin_fixture.h"

#include "error.h"
#include "json/json_writer.h"
#include "stock/stock_writes.h"

#include <functional>

namespace {

namespace bj = boost::json;
namespace stock = znt::stock;
using znt::DateTime;
using testing_support::run;

std::optional<QString> opt(const char* s) { return s ? std::optional<QString>(QString::fromUtf8(s)) : std::nullopt; }

// The ids and stored keys are given separately, so a case can make them differ or leave either one
// absent; the device list holds one device.
znt::InOutOperation movement(std::optional<QString> id, std::optional<QString> key, std::optional<QString> deviceId,
                             std::optional<QString> deviceKey)
{
    znt::InOutOperation o;
    o.operationID = std::move(id);
    o.storedKey = std::move(key);
    o.type = QStringLiteral("IN");
    o.user = QStringLiteral("tom");
    o.task = QStringLiteral("tri");
    o.creationDate = DateTime::utc(2024, 3, 1, 8, 15, 42, 517000);
    auto d = std::make_shared<znt::InOutDevice>();
    d->deviceID = std::move(deviceId);
    d->storedKey = std::move(deviceKey);
    d->imei = QStringLiteral("490154203237518");
    o.devices->push_back(d);
    return o;
}

// Puts the path and the body on one line, the body as compact JSON.
std::string json(const stock::StockWrite& w) { return w.path.toStdString() + " " + znt::json::toJson(w.body); }

class StockWrites : public testing_support::StandinTest {};

TEST_F(StockWrites, AnIdThatCannotBeTheRecordsKeyRefusesTheWriteBeforeAnyRequest)
{
    // The messages are compared exactly, so they must match the text the writers give.
    const QString opError = QStringLiteral("L'identifiant de l'opération est invalide.");
    const QString deviceError = QStringLiteral("L'identifiant de l'appareil est invalide.");
    struct Case {
        const char* name;
        std::optional<QString> opId, opKey, deviceId, deviceKey;
        QString expected;
    };
    // Movement cases keep a valid device id "d", and device cases keep the movement id equal to
    // its key, so each case fails on one id only. An id that is absent, empty, "..", holds a slash
    // or differs from the key read is refused.
    const Case cases[] = {
        {"absent movement id", std::nullopt, std::nullopt, opt("d"), std::nullopt, opError},
        {"empty movement id", opt(""), std::nullopt, opt("d"), std::nullopt, opError},
        {"dot-dot", opt(".."), std::nullopt, opt("d"), std::nullopt, opError},
        {"a slash", opt("a/b"), std::nullopt, opt("d"), std::nullopt, opError},
        {"id differs from the key read", opt("op-2"), opt("op-1"), opt("d"), std::nullopt, opError},
        {"absent device id", opt("op-1"), opt("op-1"), std::nullopt, std::nullopt, deviceError},
        {"empty device id", opt("op-1"), opt("op-1"), opt(""), std::nullopt, deviceError},
        {"device id with a slash", opt("op-1"), opt("op-1"), opt("x/y"), std::nullopt, deviceError},
        {"device id differs from its key", opt("op-1"), opt("op-1"), opt("d-2"), opt("d-1"), deviceError},
    };
    const stock::MovementValues values{opt("OUT"), opt("ana"), opt("tri"), DateTime::utc(2024, 3, 2)};
    for (const Case& c : cases) {
        const znt::InOutOperation o = movement(c.opId, c.opKey, c.deviceId, c.deviceKey);
        const znt::DeviceOperation row = znt::DeviceOperation::of(o, *(*o.devices)[0]);
        // The kind of case follows from its expected message.
        const bool deviceCase = c.expected == deviceError;
        std::vector<std::pair<const char*, std::function<std::vector<stock::StockWrite>()>>> writers{
            {"create", [&] { return std::vector{stock::createOperationWrite(o)}; }},
            {"delete movement", [&] { return stock::deleteOperationWrites(o); }},
            {"edit device row", [&] { return stock::editDeviceRowWrites(row, values, {}); }},
            {"delete device", [&] { return std::vector{stock::deleteDeviceWrite(row)}; }},
        };
        // editOperationWrite touches only the movement, so it is tried only in movement cases.
        if (!deviceCase)
            writers.push_back({"edit movement", [&] { return std::vector{stock::editOperationWrite(o, values)}; }});
        // Both building and sending happen inside the try, so the refusal may come from either;
        // reaching ADD_FAILURE means a write went through.
        for (auto& [what, make] : writers) {
            try {
                run(stock::sendStockWrites(make()));
                ADD_FAILURE() << c.name << ", " << what << ": written";
            } catch (const znt::Error& e) {
                EXPECT_EQ(e.message(), c.expected) << c.name << ", " << what;
            }
        }
        // This is checked after all the writers, so none of them sent a request.
        EXPECT_TRUE(standin->log().isEmpty()) << c.name;
    }
}

TEST_F(StockWrites, EachWriteMergesItsKeysAtItsPath)
{
    testing_support::LocalZone zone;
    znt::InOutOperation o = movement(opt("op-1"), opt("op-1"), opt("d-1"), opt("d-1"));
    // A copy of the first device, renamed d-2 in both id and key, so the row below targets the
    // second device.
    auto second = std::make_shared<znt::InOutDevice>(*(*o.devices)[0]);
    second->deviceID = second->storedKey = QStringLiteral("d-2");
    o.devices->push_back(second);
    const znt::DeviceOperation row = znt::DeviceOperation::of(o, *second);
    // 14:07 local time is 13:07 UTC in the test's zone, and the bodies write it with a Z.
    const stock::MovementValues values{opt("out"), opt("ana"), opt("tri"), DateTime::local(2024, 3, 5, 14, 7)};

    // Paths carry no leading slash, and the body holds only the edited fields.
    EXPECT_EQ(json(stock::editOperationWrite(o, values)),
              R"(zntools/stock/in_out_operations/op-1 {"type":"out","user":"ana","task":"tri","creation_date":"2024-03-05 13:07:00.000Z"})");
    // Two writes: the movement's fields, then the device's; the empty brand is written as ""
    // rather than dropped.
    auto edits = stock::editDeviceRowWrites(row, values, {opt("F2LX"), opt(""), opt("M")});
    ASSERT_EQ(edits.size(), 2u);
    EXPECT_EQ(json(edits[1]), R"(zntools/stock/in_out_operations/op-1/devices/d-2 {"imei":"F2LX","brand":"","model":"M"})");
    // The movement is marked first, then each device in list order, with a boolean true.
    auto deletions = stock::deleteOperationWrites(o);
    ASSERT_EQ(deletions.size(), 3u);
    EXPECT_EQ(json(deletions[0]), R"(zntools/stock/in_out_operations/op-1 {"deleted":true})");
    EXPECT_EQ(json(deletions[2]), R"(zntools/stock/in_out_operations/op-1/devices/d-2 {"deleted":true})");

    setDatabase(R"({"zntools":{"stock":{"in_out_operations":{"op-1":{"operationID":"op-1","type":"IN",
        "devices":{"d-1":{"imei":"1"},"d-2":{"imei":"2","brand":"B"}}}}}}})");
    run(stock::sendStockWrites(std::move(edits)));
    // The database shows a merge: operationID and device d-1 stay, brand "B" becomes "", and the
    // movement's new fields are added after its existing keys.
    EXPECT_EQ(databaseJson(),
              R"({"zntools":{"stock":{"in_out_operations":{"op-1":{"operationID":"op-1","type":"out","devices":{)"
              R"("d-1":{"imei":"1"},"d-2":{"imei":"F2LX","brand":"","model":"M"}},"user":"ana","task":"tri",)"
              R"("creation_date":"2024-03-05 13:07:00.000Z"}}}}})");

    // A refused write stops the sequence: the later ones are not sent.
    standin->clearLog();
    // The fault fails only the first request under the movement, so a log of one entry shows that
    // the two device deletions after it were never sent.
    standin->addFault({.pathPrefix = QStringLiteral("/zntools/stock/in_out_operations/op-1"), .status = 500, .remaining = 1});
    EXPECT_THROW(run(stock::sendStockWrites(stock::deleteOperationWrites(o))), znt::Error);
    EXPECT_EQ(standin->log().size(), 1);
}

} // namespace
