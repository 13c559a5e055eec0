#include "support/standin_fixture.h"

#include "auth/auth.h"
#include "cloud/identity_client.h"
#include "cloud/mail_queue.h"
#include "cloud/storage.h"
#include "cloud/update_feed.h"
#include "error.h"
#include "json/json_value.h"
#include "standin/storage_service.h"

#include <QFile>

namespace {

namespace bj = boost::json;
using testing_support::run;

// A second server on another port: another origin. Whatever reaches it is in its log.
class RedirectTest : public testing_support::StandinTest {
protected:
    void SetUp() override
    {
        StandinTest::SetUp();
        other = std::make_unique<standin::Standin>();
        QString error;
        ASSERT_TRUE(other->start({}, 0, &error)) << error.toStdString();
    }
    void TearDown() override
    {
        other.reset();
        StandinTest::TearDown();
    }
    void redirect(const char* method, const char* prefix, const QString& toBase)
    {
        standin->addFault(standin::Fault{.method = method, .pathPrefix = prefix, .redirectTo = toBase});
    }
    QString localFile()
    {
        const QString path = tempDir.filePath(QStringLiteral("upload.pdf"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4");
        return path;
    }
    void signInAnonymously()
    {
        znt::Auth auth(standin::Standin::defaultWebApiKey());
        ASSERT_TRUE(run(auth.firebaseSignInAnonymously()));
    }

    std::unique_ptr<standin::Standin> other;
};

TEST_F(RedirectTest, ACallCarryingASecretFollowsNoRedirectToAnotherOriginAndFails)
{
    setDatabase(R"({"zntools":{"users":{"claire":{"username":"claire"}}}})");
    const QString file = localFile();
    const QString stored = run(znt::firestorageUploadFile(file, QStringLiteral("contracts/a.pdf")));
    signInAnonymously(); // the document store and the database then get the ID token

    struct Case {
        const char* name;
        const char* method;
        const char* prefix;
        std::function<void()> call;
    };
    znt::Database& db = cloud->database();
    const Case cases[] = {
        {"database read", "GET", "/zntools", [] { run(znt::firebaseGetData(znt::GetDataArgs::atPath("zntools/users"))); }},
        {"database update", "PATCH", "/zntools", [] { run(znt::firebaseUpdateData(bj::object{{"a", 1}}, "zntools/x")); }},
        {"database removal", "DELETE", "/zntools", [] { run(znt::firebaseRemoveData("zntools/users/claire")); }},
        {"database conditional write", "PUT", "/zntools", [&] { run(db.putIfMatch("zntools/x", bj::value(1), "tag")); }},
        {"identity sign-up", "POST", "/v1/accounts:signUp",
         [&] { run(cloud->makeIdentityClient(standin::Standin::defaultWebApiKey())->signInAnonymously()); }},
        {"document write", "PATCH", "/v1/projects", [] { run(znt::cloudFirestoreSetData(bj::object{{"to", "a@b.example"}}, "m1")); }},
        {"service-account token", "POST", "/token",
         [&] {
             cloud->storageTokens().clear(); // no kept token: one is asked for
             run(znt::firestorageUploadFile(file, "contracts/b.pdf"));
         }},
        {"storage upload", "POST", "/upload/", [&] { run(znt::firestorageUploadFile(file, "contracts/c.pdf")); }},
        {"storage deletion", "DELETE", "/", [&] { run(znt::firestorageDeleteFile(stored)); }},
    };
    for (const Case& c : cases) {
        standin->clearFaults();
        redirect(c.method, c.prefix, other->baseUrl().chopped(1));
        EXPECT_THROW(c.call(), znt::Error) << c.name;
        EXPECT_TRUE(other->log().isEmpty()) << c.name << " reached " << other->log().front().target.toStdString();
        other->clearLog();
    }
    // Nothing was written on the way.
    EXPECT_EQ(testing_support::StandinTest::databaseJson(), R"({"zntools":{"users":{"claire":{"username":"claire"}}}})");
    EXPECT_TRUE(standin->storage().file("znt-demo.appspot.com", "contracts/a.pdf"));
}

TEST_F(RedirectTest, SameOriginRedirectsAndThoseOfThePublicFeedAreFollowed)
{
    setDatabase(R"({"zntools":{"users":{"claire":{"username":"claire"}}}})");
    standin->addFault(standin::Fault{.method = "GET", .pathPrefix = "/zntools", .redirectTo = standin->baseUrl().chopped(1),
                                     .remaining = 1});
    const auto users = run(znt::firebaseGetData(znt::GetDataArgs::atPath("zntools/users")));
    ASSERT_TRUE(users);
    EXPECT_TRUE(users->as_object().contains("claire"));
    // The value came from the redirect's target, and the redirected request went once.
    EXPECT_EQ(standin->requestsTo("/zntools").size(), 2);

    // The feed carries no secret: it may be served from elsewhere.
    other->section("update_feed") = znt::json::parse(
        std::string_view(R"({"releases":[{"title":"9.0","version":"9.0.0","url":"https://builds.example/9.zip"}]})"));
    redirect("GET", "/appcast.xml", other->baseUrl().chopped(1));
    znt::UpdateFeed feed(cloud->http(), standin->baseUrl() + QStringLiteral("appcast.xml"));
    const auto release = run(feed.newerRelease(QStringLiteral("1.0.0")));
    ASSERT_TRUE(release);
    EXPECT_EQ(release->version, "9.0.0");
    EXPECT_EQ(standin->requestsTo("/appcast.xml").size(), 1);
    EXPECT_EQ(other->requestsTo("/appcast.xml").size(), 1);
}

TEST_F(RedirectTest, ARedirectThatNeverEndsFailsAfterAFewSteps)
{
    setDatabase(R"({"zntools":{"users":{}}})");
    redirect("GET", "/zntools", standin->baseUrl().chopped(1)); // to itself, every time
    EXPECT_THROW(run(znt::firebaseGetData(znt::GetDataArgs::atPath("zntools/users"))), znt::Error);
    const qsizetype sent = standin->requestsTo("/zntools").size();
    EXPECT_GT(sent, 1);
    EXPECT_LE(sent, 10);
}

} // namespace
