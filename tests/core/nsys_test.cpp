/*
 * Tests the device look-up client znt::Nsys against a standin server whose "nsys" section holds a
 * device table keyed by IMEI or serial number, plus special codes that make it answer 404, answer
 * with non-JSON, or hang. Each test builds a client through the fixture's client() helper, waits
 * for getDeviceInfo with run(), and reduces the result to text with outcome() so cases compare as
 * strings. The tests check the POST form and its headers, and how non-200 and malformed answers
 * map to text, to no value or to an exception. They also cover the request time-out, that the API
 * key leaves only in its header, and which JSON shapes deviceFacts accepts.
 */
#include "support/standin_fixture.h"

#include "cloud/nsys.h"
#include "error.h"
#include "json/json_value.h"
#include "json/json_writer.h"

#include <QNetworkAccessManager>

namespace {

namespace bj = boost::json;
using testing_support::run;

// Turns a C string into an optional QString, with nullptr giving nullopt, so tests can leave the
// IMEI or the serial out.
std::optional<QString> opt(const char* s) { return s ? std::optional<QString>(QString::fromUtf8(s)) : std::nullopt; }

// What a look-up gave, as text: the answer's JSON, "absent", or "throws: <message>".
std::string outcome(znt::Nsys nsys, std::optional<QString> imei, std::optional<QString> serial)
{
    try {
        // An engaged answer is written back as compact JSON, so expected strings must match the
        // writer's member order and spacing; an empty optional becomes "absent".
        std::optional<bj::value> v = run(nsys.getDeviceInfo(std::move(imei), std::move(serial)));
        return v ? znt::json::toJson(*v) : "absent";
    } catch (const znt::Error& e) {
        // Every znt::Error becomes the single word "throws", so cases check only that the look-up
        // failed, not its message.
        return "throws";
    }
}

class NsysClient : public testing_support::StandinTest {
protected:
    void SetUp() override
    {
        StandinTest::SetUp();
        // The serial with blanks, slash, plus, ampersand, equals and a non-ASCII letter exercises
        // form encoding, and the null entry gives an answer with no value; the "special" codes
        // drive the 404, non-JSON and hanging answers.
        standin->section("nsys") = znt::json::parse(std::string_view(R"({
            "devices": {"490154203237518": {"Manufacturer": "Apple", "Model": "iPhone X", "Imei": "490154203237518"},
                        "AB 12/+&=é": {"Manufacturer": "Samsung", "Model": "Galaxy S9"},
                        "NULL01": null},
            "special": {"EMPTY404": {"status": 404, "body": ""}, "HTML01": {"non_json": true},
                        "HANG01": {"hang": true}}})"));
    }
    // An empty base selects the standin's own ClientApi URL; tests pass another base to check
    // which addresses are refused.
    znt::Nsys client(QString base = {}, QString key = standin::Standin::defaultNsysApiKey())
    {
        return znt::Nsys(cloud->http(), base.isEmpty() ? standin->baseUrl() + "ClientApi" : base, key);
    }
};

TEST_F(NsysClient, LooksUpByImeiOrSerialNumberWithTheFormAndHeadersExpected)
{
    // Both an IMEI and a serial are given, and only the IMEI appears in the logged body below, so
    // the IMEI takes precedence.
    EXPECT_EQ(outcome(client(), opt("490154203237518"), opt("ignored")),
              R"({"Manufacturer":"Apple","Model":"iPhone X","Imei":"490154203237518"})");
    ASSERT_EQ(standin->log().size(), 1);
    const standin::LoggedRequest& r = standin->log()[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/ClientApi/DeviceInfo");
    // getAgInfo=False follows the identifier in every look-up.
    EXPECT_EQ(r.body, "Imei=490154203237518&getAgInfo=False");
    // Only these three headers are collected, in the order sent, so the check covers their values
    // and order without depending on other headers the network layer adds.
    QList<QByteArray> order;
    for (const auto& [name, value] : r.headers)
        if (name == "Content-Type" || name == "Accept" || name == "X-API-key")
            order << name + ": " + value;
    EXPECT_EQ(order, (QList<QByteArray>{"Content-Type: application/x-www-form-urlencoded", "Accept: application/json",
                                        "X-API-key: " + standin::Standin::defaultNsysApiKey().toUtf8()}));

    // The serial number reaches the service exactly as typed: "+" is encoded, not left as a blank.
    EXPECT_EQ(outcome(client(), std::nullopt, QStringLiteral("AB 12/+&=é")), R"({"Manufacturer":"Samsung","Model":"Galaxy S9"})");
    // The space becomes %20 rather than +, and é is sent as its two UTF-8 bytes, percent-encoded.
    EXPECT_EQ(standin->log().last().body, "SerialNumber=AB%2012%2F%2B%26%3D%C3%A9&getAgInfo=False");
}

TEST_F(NsysClient, AnswersOtherThan200AreTextsAndBrokenAnswersFail)
{
    struct Case {
        const char* code;
        std::string expected;
    };
    // An unknown serial and a 404 with an empty body both come back as a JSON string prefixed
    // "ERROR: ", a stored null gives no value, and a non-JSON answer throws.
    const Case cases[] = {
        {"UNKNOWN", R"("ERROR: Device not found")"},
        {"EMPTY404", R"("ERROR: ")"},
        {"NULL01", "absent"},
        {"HTML01", "throws"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outcome(client(), std::nullopt, QString::fromUtf8(c.code)), c.expected) << c.code;
    // A wrong key is reported by the service as text, not raised as an exception.
    EXPECT_EQ(outcome(client({}, QStringLiteral("WrongKey00000000000000")), opt("490154203237518"), std::nullopt),
              R"("ERROR: Invalid API key")");
}

TEST_F(NsysClient, AHangingServiceFailsAtTheRequestTimeOut)
{
    QNetworkAccessManager network;
    // A separate Http with a 300 ms time-out keeps the hanging case short; the fixture's shared
    // client is not used here.
    znt::Http shortHttp(network, std::chrono::milliseconds(300));
    EXPECT_EQ(outcome(znt::Nsys(shortHttp, standin->baseUrl() + "ClientApi", standin::Standin::defaultNsysApiKey()),
                      std::nullopt, QStringLiteral("HANG01")),
              "throws");
}

TEST_F(NsysClient, TheKeyGoesNowhereButItsHeader)
{
    // Console output is captured so the test can also check that nothing printed contains the key.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::vector<QString> messages;
    auto failure = [&](znt::Nsys nsys) {
        try {
            run(nsys.getDeviceInfo(QStringLiteral("490154203237518"), std::nullopt));
        } catch (const znt::Error& e) {
            messages.push_back(e.message());
        }
    };
    // Plain http away from loopback: refused before any request.
    failure(client(QStringLiteral("http://nsys.example/ClientApi")));
    // A non-http scheme is refused like remote plain http; the empty log shows neither request
    // reached the standin.
    failure(client(QStringLiteral("ftp://127.0.0.1/ClientApi")));
    EXPECT_TRUE(standin->log().isEmpty());
    // A redirect to another origin is not followed.
    standin->addFault({.pathPrefix = QStringLiteral("/ClientApi"),
                       .redirectTo = QStringLiteral("http://localhost:%1").arg(standin->httpPort())});
    // The redirect target is the standin's plain-http port on localhost, a different origin;
    // exactly one request is logged, so the redirect was not followed.
    failure(client());
    EXPECT_EQ(standin->log().size(), 1);
    const std::string console = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    // One message each from the two refused addresses and the redirect.
    ASSERT_EQ(messages.size(), 3u);
    const QString key = standin::Standin::defaultNsysApiKey();
    for (const QString& m : messages)
        EXPECT_FALSE(m.contains(key)) << m.toStdString();
    EXPECT_EQ(console.find(key.toStdString()), std::string::npos);
}

// Facts come only from an object whose Manufacturer and Model are both strings or null; null gives
// an empty string and extra members are ignored, while a missing or wrongly typed member, a
// string, a number, an array or no answer gives nothing.
TEST(NsysDeviceFacts, OnlyAnObjectWithBothMembersAsTextOrNullGivesFacts)
{
    struct Case {
        const char* answer; // JSON; "-" for no result
        std::optional<std::pair<const char*, const char*>> facts;
    };
    const Case cases[] = {
        {R"({"Manufacturer":"Apple","Model":"iPhone X","Imei":"1","Extra":{"a":1}})", {{"Apple", "iPhone X"}}},
        {R"({"Model":null,"Manufacturer":null})", {{"", ""}}},
        {R"({"Manufacturer":"Apple"})", std::nullopt},
        {R"({"Manufacturer":"Apple","Model":12})", std::nullopt},
        {R"({"Manufacturer":["Apple"],"Model":"X"})", std::nullopt},
        {"-", std::nullopt},
        {R"("ERROR: Device not found")", std::nullopt},
        {"42", std::nullopt},
        {R"([{"Manufacturer":"Apple","Model":"X"}])", std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<bj::value> answer;
        // "-" stands for a look-up that returned no value at all.
        if (std::string_view(c.answer) != "-")
            answer = znt::json::parse(std::string_view(c.answer));
        const std::optional<znt::DeviceFacts> facts = znt::deviceFacts(answer);
        ASSERT_EQ(facts.has_value(), c.facts.has_value()) << c.answer;
        if (facts) {
            EXPECT_EQ(facts->brand, QString::fromUtf8(c.facts->first)) << c.answer;
            EXPECT_EQ(facts->model, QString::fromUtf8(c.facts->second)) << c.answer;
        }
    }
}

} // namespace
