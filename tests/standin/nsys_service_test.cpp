#include "support/standin_fixture.h"

#include "error.h"
#include "json/json_value.h"

#include <QElapsedTimer>
#include <QTest>

namespace {

using testing_support::run;

class NsysService : public testing_support::StandinTest {
protected:
    void SetUp() override
    {
        StandinTest::SetUp();
        standin->section("nsys") = znt::json::parse(std::string_view(R"({
            "devices": {"A B": {"Manufacturer": "M", "Model": "X"}, "SLOW01": {"Manufacturer": "S", "Model": "Y"}},
            "special": {"SLOW01": {"delay_ms": 400}, "HANG01": {"hang": true}, "TEAPOT": {"status": 418, "body": "busy"}}})"));
    }
    QCoro::Task<znt::HttpAnswer> post(QByteArray verb, QByteArray body, QByteArray type = "application/x-www-form-urlencoded",
                                      QByteArray key = standin::Standin::defaultNsysApiKey().toUtf8())
    {
        QNetworkRequest request(QUrl(standin->baseUrl() + "ClientApi/DeviceInfo"));
        request.setRawHeader("Content-Type", type);
        if (!key.isEmpty())
            request.setRawHeader("X-API-key", key);
        return cloud->http().send(verb, request, std::move(body));
    }
    std::string answer(QByteArray verb, QByteArray body, QByteArray type = "application/x-www-form-urlencoded",
                       QByteArray key = standin::Standin::defaultNsysApiKey().toUtf8())
    {
        znt::HttpAnswer a = run(post(verb, body, type, key));
        return std::to_string(a.status) + " " + a.body.toStdString();
    }
};

TEST_F(NsysService, ChecksMethodKeyFormAndFieldsBeforeLookingUp)
{
    struct Case {
        QByteArray verb, body, type, key;
        std::string expected;
    };
    const QByteArray form = "application/x-www-form-urlencoded", key = standin::Standin::defaultNsysApiKey().toUtf8();
    const Case cases[] = {
        {"POST", "SerialNumber=A+B&getAgInfo=False", form, key, R"(200 {"Manufacturer":"M","Model":"X"})"},
        {"POST", "SerialNumber=A%20B&getAgInfo=False", form + "; charset=UTF-8", key, R"(200 {"Manufacturer":"M","Model":"X"})"},
        {"POST", "Imei=490154203237518&getAgInfo=False", form, key, "404 Device not found"},
        {"POST", "Imei=TEAPOT&getAgInfo=False", form, key, "418 busy"},
        {"GET", "", form, key, "405 Method not allowed"},
        {"POST", "Imei=1&getAgInfo=False", form, "", "401 Invalid API key"},
        {"POST", "Imei=1&getAgInfo=False", form, "NsysKey000000000000001", "401 Invalid API key"},
        {"POST", R"({"Imei":"1"})", "application/json", key, "415 Unsupported content type"},
        {"POST", "Imei=1", form, key, "400 Bad request"},
        {"POST", "Imei=1&getAgInfo=True", form, key, "400 Bad request"},
        {"POST", "Imei=1&SerialNumber=2&getAgInfo=False", form, key, "400 Bad request"},
        {"POST", "getAgInfo=False&Imei=1", form, key, "400 Bad request"},
        {"POST", "Serial=1&getAgInfo=False", form, key, "400 Bad request"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(answer(c.verb, c.body, c.type, c.key), c.expected) << c.verb.toStdString() << " " << c.body.toStdString();
}

TEST_F(NsysService, DelaysAndHangsUntilReset)
{
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(answer("POST", "SerialNumber=SLOW01&getAgInfo=False"), R"(200 {"Manufacturer":"S","Model":"Y"})");
    EXPECT_GE(clock.elapsed(), 400);

    QCoro::Task<znt::HttpAnswer> hanging = post("POST", "SerialNumber=HANG01&getAgInfo=False");
    ASSERT_TRUE(QTest::qWaitFor([&] { return standin->requestsTo("/ClientApi").size() == 2; }, 5000));
    QTest::qWait(100);
    clock.restart();
    QNetworkRequest reset(QUrl(standin->baseUrl() + "_standin/reset"));
    EXPECT_EQ(run(cloud->http().send("POST", reset, "{}")).status, 200);
    // The connection is closed without an answer (the client may send the request again on a
    // new connection, which the emptied state answers with 404).
    try {
        EXPECT_EQ(run(std::move(hanging)).status, 404);
    } catch (const znt::Error&) {
    }
    EXPECT_LT(clock.elapsed(), 5000); // well before the request time-out of 10 s
}

} // namespace
