#include "support/standin_fixture.h"

#include "cloud/database.h"
#include "cloud/own_record.h"
#include "json/json_value.h"
#include "json/json_writer.h"

#include <QTest>
#include <algorithm>

namespace {

namespace bj = boost::json;
using testing_support::run;

class OwnRecord : public testing_support::StandinTest {};

// What one sending of a record does with what it finds at its key, and how its failures tell a
// write that may have landed from one that did not.
TEST_F(OwnRecord, WritesOnlyWhereTheNodeIsAbsentOrItsOwnAndTellsALostAnswerFromARefusal)
{
    useRequestTimeout(500);
    const char* record = R"({"id":"m-1","devices":["a","b"]})";
    const char* earlier = R"({"id":"m-1","devices":["a"]})";
    const char* other = R"({"id":"m-1","devices":["z"]})";
    struct Case {
        const char* name;
        const char* stored; // at the key before, or nullptr
        standin::Fault fault;
        const char* outcome; // "stored", "taken", "refused" or "unsettled"
        int puts;
        const char* after; // at the key after
    };
    const standin::Fault none{.method = "NONE"};
    const QString key = QStringLiteral("/r/m-1");
    const Case cases[] = {
        {"absent", nullptr, none, "stored", 1, record},
        {"already stored: an earlier sending landed", record, none, "stored", 0, record},
        {"an earlier sending of another list", earlier, none, "stored", 1, record},
        {"another's record", other, none, "taken", 0, other},
        {"refused", nullptr, {.method = "PUT", .pathPrefix = key, .status = 403}, "refused", 1, nullptr},
        {"a 500: its outcome unknown", nullptr, {.method = "PUT", .pathPrefix = key, .status = 500}, "unsettled", 1, nullptr},
        {"applied, its answer later than the time-out", nullptr, {.method = "PUT", .pathPrefix = key, .delayMs = 1500},
         "unsettled", 1, record},
        // Nothing changed the node meanwhile: the copy lands once it comes.
        {"held on its way past the time-out", earlier, {.method = "PUT", .pathPrefix = key, .applyAfterMs = 1500},
         "unsettled", 1, record},
        // The network layer sends it again at once, which meets the node it just made.
        {"applied, its connection closed before the answer", nullptr,
         {.method = "PUT", .pathPrefix = key, .remaining = 1, .dropAnswer = true}, "stored", 2, record},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standin->clearFaults();
        setDatabase(c.stored ? (std::string(R"({"r":{"m-1":)") + c.stored + "}}").c_str() : "{}");
        standin->addFault(c.fault);
        standin->clearLog();
        std::function<bool(const bj::value&)> own = [&](const bj::value& v) { return v == znt::json::parse(std::string_view(earlier)); };
        std::string outcome;
        try {
            outcome = run(znt::putOwnRecord(QStringLiteral("r/m-1"), znt::json::parse(std::string_view(record)), own,
                                            QStringLiteral("occupé")))
                          ? "stored"
                          : "taken";
        } catch (const znt::UnsettledWrite&) {
            outcome = "unsettled";
        } catch (const znt::Database::Refused&) {
            outcome = "refused";
        }
        EXPECT_EQ(outcome, c.outcome);
        QTest::qWait(c.fault.applyAfterMs ? c.fault.applyAfterMs : 0); // the copy held on its way has come
        const QList<standin::LoggedRequest> sent = standin->requestsTo(key);
        EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const standin::LoggedRequest& r) { return r.method == "PUT"; }), c.puts);
        const auto after = run(cloud->database().get(QStringLiteral("r/m-1")));
        EXPECT_EQ(after ? znt::json::toJson(*after) : "absent", c.after ? znt::json::toJson(znt::json::parse(std::string_view(c.after))) : "absent");
    }
}

} // namespace
