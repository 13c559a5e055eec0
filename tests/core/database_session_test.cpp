#include "support/standin_fixture.h"

#include "auth/auth.h"
#include "cloud/identity_client.h"
#include "cloud/mail_queue.h"
#include "error.h"
#include "settings/secure_store.h"
#include "standin/identity_service.h"
#include "standin/realtime_db.h"

#include <QTest>
#include <QUrlQuery>

namespace {

namespace bj = boost::json;
using testing_support::failureOf;
using testing_support::run;

// A project whose rules want a signed-in client: the database refuses a request that brings
// no valid ID token.
class DatabaseSession : public testing_support::StandinTest {
protected:
    void SetUp() override
    {
        StandinTest::SetUp();
        standin->database().setRequireSignIn(true);
        setDatabase(R"({"zntools":{"users":{"claire":{"username":"claire"}}}})");
    }
    // The "auth" parameter of the last request to the database ("" when it had none).
    QString lastAuth() const
    {
        const QList<standin::LoggedRequest> sent = standin->requestsTo(QStringLiteral("/zntools"));
        if (sent.isEmpty())
            return {};
        const QByteArray& target = sent.last().target;
        const qsizetype q = target.indexOf('?');
        return q < 0 ? QString() : QUrlQuery(QString::fromUtf8(target.mid(q + 1))).queryItemValue(QStringLiteral("auth"), QUrl::FullyDecoded);
    }
    std::optional<QString> readClaire()
    {
        return failureOf(znt::firebaseGetData(znt::GetDataArgs::atPath(QStringLiteral("zntools/users/claire"))));
    }

    znt::Auth auth{standin::Standin::defaultWebApiKey()};
};

TEST_F(DatabaseSession, EveryCallCarriesTheSessionsIdTokenAndWithoutOneIsRefused)
{
    znt::Database& db = cloud->database();
    const QString query = standin->baseUrl() + QStringLiteral(R"(zntools/users.json?orderBy="username"&equalTo="claire")");
    struct Case {
        const char* name;
        std::function<QCoro::Task<void>()> call;
    };
    const Case cases[] = {
        {"read", [] { return [](znt::GetDataArgs a) -> QCoro::Task<void> { co_await znt::firebaseGetData(std::move(a)); }(
                          znt::GetDataArgs::atPath(QStringLiteral("zntools/users"))); }},
        {"query", [&] { return [](znt::GetDataArgs a) -> QCoro::Task<void> { co_await znt::firebaseGetData(std::move(a)); }(
                            znt::GetDataArgs::atUrl(query)); }},
        {"update", [] { return znt::firebaseUpdateData(bj::object{{"a", 1}}, QStringLiteral("zntools/x")); }},
        {"removal", [] { return znt::firebaseRemoveData(QStringLiteral("zntools/x")); }},
        {"tagged read", [&] { return [](znt::Database& d) -> QCoro::Task<void> { co_await d.getWithEtag(QStringLiteral("zntools/y")); }(db); }},
        // A lost race (412) is no failure here: only the refusal counts.
        {"conditional write", [&] { return [](znt::Database& d) -> QCoro::Task<void> {
             co_await d.putIfMatch(QStringLiteral("zntools/y"), bj::value(1), QByteArrayLiteral("tag")); }(db); }},
    };
    for (const Case& c : cases) {
        const std::optional<QString> failure = failureOf(c.call());
        ASSERT_TRUE(failure) << c.name;
        EXPECT_TRUE(failure->contains(QStringLiteral("401")) && failure->contains(QStringLiteral("Permission denied")))
            << c.name << ": " << failure->toStdString();
        EXPECT_TRUE(lastAuth().isEmpty()) << c.name;
    }
    EXPECT_EQ(databaseJson(), R"({"zntools":{"users":{"claire":{"username":"claire"}}}})");

    const std::optional<QString> uid = run(auth.firebaseSignInAnonymously());
    ASSERT_TRUE(uid);
    for (const Case& c : cases) {
        EXPECT_EQ(failureOf(c.call()), std::nullopt) << c.name;
        const QString token = lastAuth();
        EXPECT_EQ(standin->identity().userOfIdToken(token.toUtf8()), uid) << c.name;
    }

    // A failed call never tells the address, which holds the token.
    const QString token = run(znt::desktopFirebaseAuth()->validIdToken());
    for (standin::Fault fault : {standin::Fault{.drop = true}, standin::Fault{.status = 500}}) {
        standin->clearFaults();
        fault.pathPrefix = QStringLiteral("/zntools");
        standin->addFault(fault);
        const std::optional<QString> failure = readClaire();
        ASSERT_TRUE(failure);
        EXPECT_FALSE(failure->contains(token)) << failure->toStdString();
    }
}

TEST_F(DatabaseSession, AnExpiredIdTokenIsRefreshedBeforeTheCall)
{
    standin->identity().setIdTokenLifetimeSeconds(30); // within the client's margin: spent at once
    ASSERT_TRUE(run(auth.firebaseSignInAnonymously()));
    standin->clearLog();
    EXPECT_EQ(readClaire(), std::nullopt);
    const QList<standin::LoggedRequest> sent = standin->log();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].path, QStringLiteral("/v1/token"));
    EXPECT_EQ(sent[1].path, QStringLiteral("/zntools/users/claire.json"));
    EXPECT_FALSE(lastAuth().isEmpty());
}

TEST_F(DatabaseSession, CallsThatFindTheTokenExpiredTogetherShareOneRefresh)
{
    standin->identity().setRotateRefreshTokens(true);  // a second refresh with the same token is refused
    standin->identity().setIdTokenLifetimeSeconds(30); // within the client's margin: spent at once
    ASSERT_TRUE(run(auth.firebaseSignInAnonymously()));
    standin->clearLog();
    auto readTogether = []() -> QCoro::Task<void> {
        znt::GetDataArgs claire = znt::GetDataArgs::atPath(QStringLiteral("zntools/users/claire"));
        znt::GetDataArgs users = znt::GetDataArgs::atPath(QStringLiteral("zntools/users"));
        // Both started before either is awaited, as two pages' loads are.
        QCoro::Task<std::optional<bj::value>> first = znt::firebaseGetData(std::move(claire));
        QCoro::Task<std::optional<bj::value>> second = znt::firebaseGetData(std::move(users));
        co_await std::move(first);
        co_await std::move(second);
    };
    EXPECT_EQ(failureOf(readTogether()), std::nullopt);
    EXPECT_EQ(standin->requestsTo(QStringLiteral("/v1/token")).size(), 1);
    EXPECT_EQ(standin->requestsTo(QStringLiteral("/zntools")).size(), 2);
    EXPECT_EQ(readClaire(), std::nullopt) << "the session lives on";
}

TEST_F(DatabaseSession, ATokenTheServiceRefusesIsRefreshedAndTheRequestSentOnceMore)
{
    ASSERT_TRUE(run(auth.firebaseSignInAnonymously()));
    struct Case {
        const char* name;
        std::function<QCoro::Task<void>()> call;
        QString path; // where the call goes
    };
    const Case cases[] = {
        {"read", [] { return [](znt::GetDataArgs a) -> QCoro::Task<void> { co_await znt::firebaseGetData(std::move(a)); }(
                          znt::GetDataArgs::atPath(QStringLiteral("zntools/users/claire"))); },
         QStringLiteral("/zntools/users/claire.json")},
        {"update", [] { return znt::firebaseUpdateData(bj::object{{"a", 1}}, QStringLiteral("zntools/x")); },
         QStringLiteral("/zntools/x.json")},
        {"conditional write", [] { return [](znt::Database& d) -> QCoro::Task<void> {
             const znt::Database::TaggedValue tagged = co_await d.getWithEtag(QStringLiteral("zntools/y"));
             co_await d.putIfMatch(QStringLiteral("zntools/y"), bj::value(1), tagged.etag); }(znt::Cloud::instance().database()); },
         QStringLiteral("/zntools/y.json")},
        {"mail", [] { return znt::cloudFirestoreSetData(bj::object{{"to", "a@x.example"}}, QStringLiteral("m1")); },
         QStringLiteral("/mail/m1")},
    };
    qint64 clock = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The stand-in's clock an hour on: the token it gave has run out, while this machine's
        // monotonic clock (stopped during a suspend, say) still counts it valid.
        clock += 3601 * 1000;
        standin->setClockOffsetMs(clock);
        standin->clearLog();
        EXPECT_EQ(failureOf(c.call()), std::nullopt);
        QStringList sent;
        for (const standin::LoggedRequest& r : standin->log())
            sent << QString::fromUtf8(r.method) + u' ' + (r.path.endsWith(c.path) ? c.path : r.path);
        // The refused request, one refresh, the same request once more (a conditional write
        // then goes on with its write).
        EXPECT_EQ(sent.filter(QStringLiteral("/v1/token")).size(), 1) << sent.join(", ").toStdString();
        ASSERT_GE(sent.size(), 3) << sent.join(", ").toStdString();
        EXPECT_TRUE(sent[0].endsWith(c.path)) << sent[0].toStdString();
        EXPECT_EQ(sent[1], QStringLiteral("POST /v1/token"));
        EXPECT_EQ(sent[2], sent[0]);
    }
    EXPECT_EQ(databaseJson(), R"({"zntools":{"users":{"claire":{"username":"claire"}},"x":{"a":1},"y":1}})");
}

TEST_F(DatabaseSession, ASessionKeptByAnEarlierStartIsResumedBeforeTheFirstRead)
{
    znt::SecureStore& store = cloud->secureStore();
    const std::optional<QString> uid = run(auth.firebaseSignInAnonymously());
    ASSERT_TRUE(uid);
    const std::optional<QString> kept = run(store.read(znt::Auth::kSessionKey));
    ASSERT_TRUE(kept && !kept->isEmpty());

    // A new start: the process holds no session until it resumes the kept one.
    znt::desktopFirebaseAuth().reset();
    EXPECT_TRUE(readClaire());
    standin->clearLog();
    EXPECT_TRUE(run(auth.resumeSession()));
    ASSERT_EQ(standin->log().size(), 1);
    EXPECT_EQ(standin->log()[0].path, QStringLiteral("/v1/token")); // refreshed now, not at the read
    EXPECT_EQ(readClaire(), std::nullopt);
    EXPECT_EQ(standin->identity().userOfIdToken(lastAuth().toUtf8()), uid); // the same anonymous user
    standin->clearLog();
    EXPECT_TRUE(run(auth.resumeSession())); // held already: nothing sent
    EXPECT_TRUE(standin->log().isEmpty());

    // A kept session the service no longer knows, or none kept: no session, the reads refused.
    struct Case {
        const char* name;
        std::optional<QString> kept;
    };
    for (const Case& c : {Case{"unknown", QStringLiteral("no-such-refresh-token")}, Case{"none", std::nullopt}}) {
        znt::desktopFirebaseAuth().reset();
        if (c.kept)
            ASSERT_TRUE(run(store.write(znt::Auth::kSessionKey, *c.kept)));
        else
            ASSERT_TRUE(run(store.remove(znt::Auth::kSessionKey)));
        EXPECT_FALSE(run(auth.resumeSession())) << c.name;
        EXPECT_FALSE(znt::desktopFirebaseAuth()) << c.name;
        EXPECT_TRUE(readClaire()) << c.name;
    }
}

TEST_F(DatabaseSession, ARefreshTokenTheServiceRotatesIsKeptAtOnceForTheNextStart)
{
    znt::SecureStore& store = cloud->secureStore();
    standin->identity().setRotateRefreshTokens(true); // a refresh forgets the token it was given
    standin->identity().setIdTokenLifetimeSeconds(30); // within the client's margin: each use refreshes
    ASSERT_TRUE(run(auth.firebaseSignInAnonymously()));
    const std::optional<QString> uid = znt::desktopFirebaseAuth()->userId();

    // Each start reads (so refreshes) during its session and then ends: the next one takes up
    // whatever the store holds.
    for (int start = 1; start <= 3; ++start) {
        const QString before = run(store.read(znt::Auth::kSessionKey)).value_or(QString());
        EXPECT_EQ(readClaire(), std::nullopt) << "start " << start;
        const QString rotated = znt::desktopFirebaseAuth()->refreshToken();
        ASSERT_NE(rotated, before) << "start " << start;
        EXPECT_TRUE(QTest::qWaitFor([&] { return run(store.read(znt::Auth::kSessionKey)) == rotated; }, 10000))
            << "start " << start;

        znt::desktopFirebaseAuth().reset();
        ASSERT_TRUE(run(auth.resumeSession())) << "start " << start;
        EXPECT_EQ(znt::desktopFirebaseAuth()->userId(), uid) << "start " << start; // the same anonymous user
    }
}

} // namespace
