/*
 * Tests how stored stock movements (in/out operations) and their devices are read from a JSON
 * answer, written back as JSON and as text, and fetched through Auth from the `standin` server.
 * The reader tests pass each JSON text through readAll, which parses it, hands it to
 * znt::readers::inOutOperations and flattens each movement into one summary line, so every case
 * compares a list of strings. The service test sets the standin database and its faults, calls
 * Auth::getAllInOutOperations and then checks the request log. The form tests build one movement
 * with one device and compare its exact JSON and text output.
 */
#include "support/local_zone.h"
#include "support/printers.h"
#include "support/standin_fixture.h"

#include "auth/auth.h"
#include "auth/stock_readers.h"
#include "error.h"
#include "json/json_value.h"
#include "json/json_writer.h"
#include "models/stock/device_operation.h"

#include <gtest/gtest.h>

namespace {

namespace bj = boost::json;
using znt::DateTime;
using testing_support::run;

// An absent value prints as "~", so a summary can tell an absent field from an empty one, which
// prints as nothing between two blanks.
std::string text(const std::optional<QString>& v) { return v ? v->toStdString() : "~"; }

// One movement as "key id type user task date [imei,imei]", "~" for an absent value.
std::string summary(const znt::InOutOperation& o)
{
    // Device imeis are joined by commas with none before the first, so one device gives [1] and a
    // movement without devices gives [].
    std::string devices;
    for (const znt::InOutDevicePtr& d : *o.devices)
        devices += (devices.empty() ? "" : ",") + text(d->imei);
    // Fields come in a fixed order, stored key first, so an expected string reads as key id type
    // user task date [imeis]; the date is printed by DateTime::toString in whatever zone the test
    // has set.
    return text(o.storedKey) + " " + text(o.operationID) + " " + text(o.type) + " " + text(o.user) + " " +
           text(o.task) + " " + (o.creationDate ? o.creationDate->toString().toStdString() : "~") + " [" + devices + "]";
}

std::vector<std::string> readAll(const char* answer)
{
    // A JSON null becomes no value at all rather than a null value, which is how the "nothing
    // stored" case reaches the reader; any other JSON, even a non-object, is passed on as it is.
    bj::value v = znt::json::parse(std::string_view(answer));
    std::optional<bj::value> given;
    if (!v.is_null())
        given = std::move(v);
    std::vector<std::string> out;
    // Summaries keep the reader's order, so an expected list also checks that order.
    for (const znt::InOutOperationPtr& o : znt::readers::inOutOperations(given))
        out.push_back(summary(*o));
    return out;
}

// One table row: a name shown on failure, the raw JSON answer, and the summaries expected in
// order.
struct ReaderCase {
    const char* name;
    const char* answer;
    std::vector<std::string> expected;
};

TEST(StockReader, ReadsEachMovementAndDeviceFieldOnItsOwn)
{
    testing_support::LocalZone zone; // UTC+1 in March
    // Read from the expected lists: a deleted mark of true or of the text "TRUE" drops a movement,
    // while "false" and "yes" keep it; devices marked the same way are dropped, and a device list
    // given as an array reads as none; a date with only a day, or given as the number 20240301,
    // reads as local midnight, while "01/03/2024" reads as absent; a user of 42 is absent but the
    // other fields stay; a non-object movement stops the reading, and a non-object device stops
    // only its own movement's devices.
    const ReaderCase cases[] = {
        {"nothing stored", "null", {}},
        {"deleted marks",
         R"({"a":{"type":"IN","deleted":"TRUE"},"b":{"type":"OUT","deleted":"false"},"c":{"type":"X"},
             "d":{"deleted":true},"e":{"deleted":"yes","type":"E"}})",
         {"b ~ OUT ~ ~ ~ []", "c ~ X ~ ~ ~ []", "e ~ E ~ ~ ~ []"}},
        {"devices deleted, missing or no map",
         R"({"a":{"devices":{"d1":{"imei":"1","deleted":true},"d2":{"imei":"2","deleted":"True"}}},
             "b":{},"c":{"devices":[{"imei":"3"}]},
             "d":{"devices":{"d1":{"imei":"4","deleted":"false"},"d2":{"imei":"5"},"d3":{"imei":6}}}})",
         {"a ~ ~ ~ ~ ~ []", "b ~ ~ ~ ~ ~ []", "c ~ ~ ~ ~ ~ []", "d ~ ~ ~ ~ ~ [4,5,~]"}},
        {"dates in the local zone",
         R"({"a":{"creation_date":"2024-03-01 08:15:42.517Z"},"b":{"creation_date":"2024-03-01"},
             "c":{"creation_date":"01/03/2024"},"d":{"creation_date":20240301}})",
         {"a ~ ~ ~ ~ 2024-03-01 09:15:42.517 []", "b ~ ~ ~ ~ 2024-03-01 00:00:00.000 []", "c ~ ~ ~ ~ ~ []",
          "d ~ ~ ~ ~ 2024-03-01 00:00:00.000 []"}},
        {"a field of the wrong kind is absent alone",
         R"({"k1":{"operationID":"k1","type":"IN","user":42,"task":"tri","creation_date":"2024-03-01 08:00:00.000Z",
                   "devices":{"d":{"deviceID":"d","imei":"490154203237518","brand":"B","model":"M"}}}})",
         {"k1 k1 IN ~ tri 2024-03-01 09:00:00.000 [490154203237518]"}},
        {"the mark of the sending that wrote it is passed over",
         R"({"k1":{"operationID":"k1","type":"IN","user":"tom","task":"tri","creation_date":"2024-03-01 08:00:00.000Z",
                   "devices":{"d":{"deviceID":"d","imei":"490154203237518","brand":"B","model":"M"}},"sendingID":"s-2"}})",
         {"k1 k1 IN tom tri 2024-03-01 09:00:00.000 [490154203237518]"}},
        {"a movement that is no object ends the reading",
         R"({"a":{"type":"IN"},"b":"broken","c":{"type":"OUT"}})", {"a ~ IN ~ ~ ~ []"}},
        {"a device that is no object ends that movement's devices",
         R"({"a":{"devices":{"d1":{"imei":"1"},"d2":"x","d3":{"imei":"3"}}},"b":{"devices":{"d4":{"imei":"4"}}}})",
         {"a ~ ~ ~ ~ ~ [1]", "b ~ ~ ~ ~ ~ [4]"}},
    };
    // Each case is named on failure, and EXPECT_EQ goes on after a mismatch, so one bad case does
    // not hide the others.
    for (const ReaderCase& c : cases)
        EXPECT_EQ(readAll(c.answer), c.expected) << c.name;
}

TEST(StockReader, DevicesKeepTheirFieldsAndStoredKeys)
{
    const char* answer = R"({"op-1":{"operationID":"other","devices":{
        "d-1":{"deviceID":"d-1","imei":"F2LX","brand":"Apple","model":null,"deleted":false},
        "d-2":{"deviceID":"x","imei":"","brand":"","model":"M"}}}})";
    // The parsed value is passed straight in, without the null check that readAll makes.
    auto ops = znt::readers::inOutOperations(znt::json::parse(std::string_view(answer)));
    ASSERT_EQ(ops.size(), 1u);
    // The stored key comes from the map key "op-1" and operationID from the field, so the two can
    // differ, as they do here.
    EXPECT_EQ(ops[0]->storedKey, QStringLiteral("op-1"));
    EXPECT_EQ(ops[0]->operationID, QStringLiteral("other"));
    // The movement has no deleted field, yet it reads as false rather than as absent.
    EXPECT_EQ(ops[0]->deleted, false);
    ASSERT_EQ(ops[0]->devices->size(), 2u);
    const znt::InOutDevice& a = *(*ops[0]->devices)[0];
    EXPECT_EQ(a.storedKey, QStringLiteral("d-1"));
    EXPECT_EQ(a.brand, QStringLiteral("Apple"));
    // A JSON null for model reads as absent.
    EXPECT_FALSE(a.model);
    EXPECT_EQ(a.deleted, false);
    const znt::InOutDevice& b = *(*ops[0]->devices)[1];
    EXPECT_EQ(b.storedKey, QStringLiteral("d-2"));
    // Like the movement, a device keeps its map key apart from its deviceID field, here "d-2"
    // against "x".
    EXPECT_EQ(b.deviceID, QStringLiteral("x"));
    EXPECT_EQ(b.imei, QString()); // "" stays "", not absent
    EXPECT_TRUE(b.imei);
}

TEST(StockReader, AnAnswerThatIsNoObjectFailsTheCall)
{
    // Only "null" gives an empty list; an array, a string or a number fails the whole call with
    // znt::Error instead of reading as nothing.
    for (const char* answer : {"[1,2]", "\"text\"", "12"})
        EXPECT_THROW(znt::readers::inOutOperations(znt::json::parse(std::string_view(answer))), znt::Error) << answer;
}

class StockReaderService : public testing_support::StandinTest {
protected:
    // Each test gets its own Auth, through which getAllInOutOperations is called.
    znt::Auth auth{QStringLiteral("AIzaSyStandinKey0000000000000000000000")};
};

TEST_F(StockReaderService, ReadsTheMovementsPathOnceAndPassesFailuresOn)
{
    // Before any database is set, the call gives an empty list, not an error.
    EXPECT_TRUE(run(auth.getAllInOutOperations()).empty());
    setDatabase(R"({"zntools":{"stock":{"in_out_operations":{"b":{"type":"OUT"},"a":{"type":"IN"}}}}})");
    // The log is cleared after setDatabase, so the count below holds only the read itself.
    standin->clearLog();
    auto ops = run(auth.getAllInOutOperations());
    ASSERT_EQ(ops.size(), 2u);
    // The movement stored under "b" comes before "a", so the list is not sorted by key.
    EXPECT_EQ(ops[0]->type, QStringLiteral("OUT")); // the database's order
    ASSERT_EQ(standin->log().size(), 1);
    // A single request reads the whole movements path as JSON, with an empty query.
    EXPECT_EQ(standin->log()[0].target, "/zntools/stock/in_out_operations.json?");

    // A body that is not JSON and a status of 500 each fail the call; the faults are cleared in
    // between so that each one is tested alone.
    standin->addFault({.pathPrefix = QStringLiteral("/zntools/stock"), .nonJson = true});
    EXPECT_THROW(run(auth.getAllInOutOperations()), znt::Error);
    standin->clearFaults();
    standin->addFault({.pathPrefix = QStringLiteral("/zntools/stock"), .status = 500});
    EXPECT_THROW(run(auth.getAllInOutOperations()), znt::Error);
}

// ---- JSON and text forms ------------------------------------------------------------------

znt::InOutDevicePtr device(const char* id, const char* imei)
{
    // deleted is left unset, which the text form prints as null and the JSON form writes as
    // "false".
    auto d = std::make_shared<znt::InOutDevice>();
    d->deviceID = QString::fromUtf8(id);
    d->imei = QString::fromUtf8(imei);
    d->brand = QStringLiteral("Apple");
    d->model = QStringLiteral("iPhone X");
    return d;
}

// The date is built in local time, 09:15:42.517, and no stored key is set.
znt::InOutOperation movement()
{
    znt::InOutOperation o;
    o.operationID = QStringLiteral("op-1");
    o.type = QStringLiteral("IN");
    o.user = QStringLiteral("tom");
    o.task = QStringLiteral("tri");
    o.devices->push_back(device("d-1", "490154203237518"));
    o.creationDate = DateTime::local(2024, 3, 1, 9, 15, 42, 517000);
    return o;
}

TEST(StockForms, JsonFormsWriteFlagsAsTextAndTheLocalDate)
{
    znt::InOutDevice d = *device("d-1", "490154203237518");
    // Fields come out in a fixed order, and the deleted flag is the JSON string "false", not a
    // boolean.
    EXPECT_EQ(znt::json::toJson(d.toJson()),
              R"({"deviceID":"d-1","imei":"490154203237518","brand":"Apple","model":"iPhone X","deleted":"false"})");
    d.deleted = true;
    EXPECT_TRUE(znt::json::toJson(d.toJson()).ends_with(R"("deleted":"true"})"));

    // The zone is set only here, because the device's JSON carries no date.
    testing_support::LocalZone zone;
    znt::InOutOperation o = movement();
    o.creationDate = DateTime::utc(2024, 3, 1, 8, 15, 42, 517000); // written as the local text
    // With task reset, the JSON keeps the key with a null value rather than leaving it out.
    o.task.reset();
    EXPECT_EQ(znt::json::toJson(o.toJson()),
              R"({"operationID":"op-1","type":"IN","user":"tom","task":null,"devices":[{"deviceID":"d-1",)"
              R"("imei":"490154203237518","brand":"Apple","model":"iPhone X","deleted":"false"}],)"
              R"("creation_date":"2024-03-01 09:15:42.517","deleted":"false"})");
}

TEST(StockForms, TextFormsOfTheThreeRecords)
{
    znt::InOutOperation o = movement();
    // Device lines are "name : value" joined by newlines with none at the end; an unset deleted
    // prints as null.
    const std::string deviceText = "deviceID : d-1\nimei : 490154203237518\nbrand : Apple\nmodel : iPhone X\ndeleted : null";
    EXPECT_EQ((*o.devices)[0]->toString().toStdString(), deviceText);
    EXPECT_EQ(o.toString().toStdString(), "operationID : op-1\ntype : IN\nuser : tom\ntask : tri\ndevices : [" + deviceText +
                                              "]\ncreation_date : 2024-03-01 09:15:42.517\ndeleted : null");
    // A row joins the movement with one of its devices; its text is the movement's text followed
    // by that device's lines.
    const znt::DeviceOperation row = znt::DeviceOperation::of(o, *(*o.devices)[0]);
    EXPECT_EQ(row.devices, o.devices); // the very list, not a copy
    EXPECT_EQ(row.toString().toStdString(), "operationID : op-1\ntype : IN\nuser : tom\ntask : tri\ndevices : [" +
                                                deviceText + "]\ncreation_date : 2024-03-01 09:15:42.517\n" + deviceText);
}

} // namespace
