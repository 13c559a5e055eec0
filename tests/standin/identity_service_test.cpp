#include "support/standin_fixture.h"

#include "json/json_value.h"
#include "json/json_writer.h"
#include "standin/identity_service.h"

#include <boost/json/object.hpp>

namespace {

namespace bj = boost::json;
using testing_support::run;

class IdentityServiceTest : public testing_support::StandinTest {
protected:
    znt::HttpAnswer post(const QString& pathAndQuery, QByteArray body, QByteArray type = "application/json")
    {
        QNetworkRequest request(QUrl(standin->baseUrl().chopped(1) + pathAndQuery));
        request.setHeader(QNetworkRequest::ContentTypeHeader, type);
        return run(cloud->http().send("POST", request, std::move(body)));
    }
    QString withKey(const QString& path) { return path + "?key=" + standin::Standin::defaultWebApiKey(); }
    bj::object signUp()
    {
        auto a = post(withKey("/v1/accounts:signUp"), R"({"returnSecureToken":true})");
        EXPECT_EQ(a.status, 200);
        return znt::json::parse(a.body).as_object();
    }
    static QByteArray member(const bj::object& o, const char* key) { return QByteArray(o.at(key).as_string().c_str()); }
};

TEST_F(IdentityServiceTest, EveryEndpointChecksTheWebApiKey)
{
    struct Case { const char* query; int status; const char* message; };
    const Case cases[] = {
        {"", 403, "Method doesn't allow unregistered callers"},
        {"?key=AIzaSyOther", 400, "API key not valid. Please pass a valid API key."},
        {"?key=", 400, "API key not valid. Please pass a valid API key."},
    };
    for (const char* path : {"/v1/accounts:signUp", "/v1/accounts:lookup", "/v1/token"})
        for (const Case& c : cases) {
            auto a = post(QString::fromLatin1(path) + c.query, "{}");
            EXPECT_EQ(a.status, c.status) << path << c.query;
            EXPECT_TRUE(znt::serviceErrorText(a).startsWith(c.message)) << a.body.toStdString();
        }
    EXPECT_EQ(standin->identity().userCount(), 0);
}

TEST_F(IdentityServiceTest, IdTokensExpireAndTheRefreshTokenGivesANewOne)
{
    const bj::object account = signUp();
    const QByteArray idToken = member(account, "idToken");
    EXPECT_EQ(member(account, "expiresIn"), "3600");
    EXPECT_NE(member(signUp(), "localId"), member(account, "localId"));

    auto lookup = [&](const QByteArray& token) {
        return post(withKey("/v1/accounts:lookup"), znt::json::toJsonBytes(bj::object{{"idToken", token.constData()}}));
    };
    auto a = lookup(idToken);
    ASSERT_EQ(a.status, 200);
    EXPECT_EQ(znt::json::parse(a.body).at("users").at(0).at("localId"), account.at("localId"));

    standin->setClockOffsetMs(3600 * 1000 + 1);
    a = lookup(idToken);
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(znt::serviceErrorText(a), "INVALID_ID_TOKEN");
    EXPECT_FALSE(standin->identity().userOfIdToken(idToken));

    a = post(withKey("/v1/token"), "grant_type=refresh_token&refresh_token=" + member(account, "refreshToken"),
             "application/x-www-form-urlencoded");
    ASSERT_EQ(a.status, 200) << a.body.toStdString();
    const bj::object refreshed = znt::json::parse(a.body).as_object();
    EXPECT_EQ(refreshed.at("user_id"), account.at("localId"));
    EXPECT_EQ(lookup(member(refreshed, "id_token")).status, 200);

    struct Case { QByteArray body; const char* message; };
    const Case refused[] = {
        {"grant_type=refresh_token&refresh_token=forged", "INVALID_REFRESH_TOKEN"},
        {"grant_type=password&refresh_token=" + member(account, "refreshToken"), "INVALID_GRANT_TYPE"},
        {"refresh_token=" + member(account, "refreshToken"), "MISSING_GRANT_TYPE"},
    };
    for (const Case& c : refused) {
        a = post(withKey("/v1/token"), c.body, "application/x-www-form-urlencoded");
        EXPECT_EQ(a.status, 400);
        EXPECT_EQ(znt::serviceErrorText(a), c.message);
    }
}

TEST_F(IdentityServiceTest, TheAnnounceLineNamesTheIdentityService)
{
    const auto line = znt::json::parse(standin->announceLine());
    EXPECT_EQ(znt::json::toQString(line.at("identity").as_string()), standin->baseUrl().chopped(1));
}

} // namespace
