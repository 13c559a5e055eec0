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
        std::vector<standin::Fault> faults;
        const char* outcome; // "stored", "taken", "refused", "failed" (nothing written) or "unsettled"
        int puts;
        const char* after; // at the key after
    };
    const std::vector<standin::Fault> none;
    const QString key = QStringLiteral("/r/m-1");
    // The first copy lands and its connection closes before the answer; the network layer's
    // resend meets the node it made: 412.
    const standin::Fault firstCopyLost{.method = "PUT", .pathPrefix = key, .remaining = 1, .dropAnswer = true};
    const Case cases[] = {
        {"absent", nullptr, none, "stored", 1, record},
        {"already stored: an earlier sending landed", record, none, "stored", 0, record},
        {"an earlier sending of another list", earlier, none, "stored", 1, record},
        {"another's record", other, none, "taken", 0, other},
        {"refused", nullptr, {{.method = "PUT", .pathPrefix = key, .status = 403}}, "refused", 1, nullptr},
        {"the first read failed", nullptr, {{.method = "GET", .pathPrefix = key, .status = 503}}, "failed", 0, nullptr},
        {"a 500: its outcome unknown", nullptr, {{.method = "PUT", .pathPrefix = key, .status = 500}}, "unsettled", 1, nullptr},
        {"a 502 after the write was applied", nullptr, {{.method = "PUT", .pathPrefix = key, .status = 502, .applied = true}},
         "unsettled", 1, record},
        {"applied, its answer later than the time-out", nullptr, {{.method = "PUT", .pathPrefix = key, .delayMs = 1500}},
         "unsettled", 1, record},
        // Nothing changed the node meanwhile: the copy lands once it comes.
        {"held on its way past the time-out", earlier, {{.method = "PUT", .pathPrefix = key, .applyAfterMs = 1500}},
         "unsettled", 1, record},
        // The network layer sends it again at once, which meets the node it just made.
        {"applied, its connection closed before the answer", nullptr, {firstCopyLost}, "stored", 2, record},
        {"applied, its connection closed, the reading after the 412 failed", nullptr,
         {firstCopyLost, {.method = "GET", .pathPrefix = key, .status = 503, .skip = 1}}, "unsettled", 2, record},
        // A 412 may be that resend: what follows it cannot tell that nothing was written.
        {"a 412, then a refusal", nullptr,
         {{.method = "PUT", .pathPrefix = key, .status = 412, .remaining = 1}, {.method = "PUT", .pathPrefix = key, .status = 403}},
         "unsettled", 2, nullptr},
        {"a 412 at every round", nullptr, {{.method = "PUT", .pathPrefix = key, .status = 412}}, "unsettled", 5, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standin->clearFaults();
        setDatabase(c.stored ? (std::string(R"({"r":{"m-1":)") + c.stored + "}}").c_str() : "{}");
        for (const standin::Fault& f : c.faults)
            standin->addFault(f);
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
        } catch (const znt::Error&) {
            outcome = "failed";
        }
        EXPECT_EQ(outcome, c.outcome);
        for (const standin::Fault& f : c.faults)
            QTest::qWait(f.applyAfterMs); // the copy held on its way has come
        const QList<standin::LoggedRequest> sent = standin->requestsTo(key);
        EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const standin::LoggedRequest& r) { return r.method == "PUT"; }), c.puts);
        standin->clearFaults();
        const auto after = run(cloud->database().get(QStringLiteral("r/m-1")));
        EXPECT_EQ(after ? znt::json::toJson(*after) : "absent", c.after ? znt::json::toJson(znt::json::parse(std::string_view(c.after))) : "absent");
    }
}

} // namespace
