#include "support/standin_fixture.h"

#include "cloud/identity_client.h"
#include "error.h"
#include "standin/identity_service.h"

#include <QUrlQuery>

namespace {

using testing_support::run;

class IdentityClientTest : public testing_support::StandinTest {
protected:
    std::shared_ptr<znt::IdentityClient> client(const QString& key = standin::Standin::defaultWebApiKey())
    {
        return cloud->makeIdentityClient(key);
    }
};

TEST_F(IdentityClientTest, EachSignInIsANewAccountAndTheLookUpGivesItsId)
{
    auto auth = client();
    EXPECT_FALSE(run(auth->fetchUserId()).has_value()); // not signed in: nothing, and no request
    EXPECT_TRUE(standin->log().isEmpty());

    run(auth->signInAnonymously());
    const auto first = run(auth->fetchUserId());
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(auth->userId(), first);
    run(auth->signInAnonymously());
    const auto second = run(auth->fetchUserId());
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(*first, *second);
    EXPECT_EQ(standin->identity().userCount(), 2);

    for (const auto& r : standin->log()) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(QUrlQuery(QUrl(QString::fromUtf8(r.target)).query()).queryItemValue("key"),
                  standin::Standin::defaultWebApiKey()) << r.target.toStdString();
    }
    ASSERT_EQ(standin->log().size(), 4);
    EXPECT_EQ(standin->log()[0].path, "/v1/accounts:signUp");
    EXPECT_EQ(standin->log()[0].body, R"({"returnSecureToken":true})");
    EXPECT_EQ(standin->log()[1].path, "/v1/accounts:lookup");
}

TEST_F(IdentityClientTest, AWrongKeyFailsWithTheServiceTextAndLeavesNoSession)
{
    auto auth = client(QStringLiteral("AIzaSyWrongKey000000000000000000000000"));
    try {
        run(auth->signInAnonymously());
        FAIL() << "sign-in with a wrong key succeeded";
    } catch (const znt::Error& e) {
        EXPECT_EQ(e.message(), "Identité : erreur 400 : API key not valid. Please pass a valid API key.");
    }
    EXPECT_FALSE(auth->userId().has_value());
    EXPECT_THROW(run(auth->validIdToken()), znt::Error);
    EXPECT_EQ(standin->identity().userCount(), 0);
}

TEST_F(IdentityClientTest, TheIdTokenIsRefreshedOnlyOnceItHasExpired)
{
    auto auth = client();
    run(auth->signInAnonymously());
    const QString token = run(auth->validIdToken());
    EXPECT_EQ(run(auth->validIdToken()), token);
    EXPECT_TRUE(standin->requestsTo("/v1/token").isEmpty());

    // Tokens that live less than the margin count as expired at once.
    standin->identity().setIdTokenLifetimeSeconds(1);
    run(auth->signInAnonymously());
    const QString shortLived = run(auth->validIdToken());
    ASSERT_EQ(standin->requestsTo("/v1/token").size(), 1);
    const auto refresh = standin->requestsTo("/v1/token").front();
    EXPECT_TRUE(refresh.body.startsWith("grant_type=refresh_token&refresh_token="));
    EXPECT_EQ(refresh.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_NE(shortLived, token);
    // The refreshed token belongs to the same account and the service takes it.
    EXPECT_EQ(standin->identity().userOfIdToken(shortLived.toUtf8()), auth->userId());
}

TEST_F(IdentityClientTest, AnOverlongLifetimeKeepsTheTokenInsteadOfRefreshingBeforeEveryCall)
{
    for (const qint64 seconds : {qint64(10'000'000'000), qint64(1'000'000'000'000)}) {
        standin->identity().setIdTokenLifetimeSeconds(seconds);
        auto auth = client();
        run(auth->signInAnonymously());
        standin->clearLog();
        const QString token = run(auth->validIdToken());
        EXPECT_EQ(run(auth->validIdToken()), token) << seconds;
        EXPECT_TRUE(standin->requestsTo("/v1/token").isEmpty()) << seconds;
    }
}

} // namespace
