#include "support/standin_fixture.h"

#include "cloud/cloud.h"
#include "cloud/http.h"
#include "error.h"
#include "standin/standin.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <vector>

namespace {

using testing_support::run;

// CPU time this process has used, in milliseconds.
qint64 cpuMilliseconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (qint64(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

class FaultControl : public testing_support::StandinTest {
protected:
    // The status of one PUT of `body` at "n", or 0 when no answer came.
    int put(const QByteArray& body, const QByteArray& ifMatch = {})
    {
        QNetworkRequest request(znt::parseAddress(standin->baseUrl() + QStringLiteral("n.json")));
        if (!ifMatch.isEmpty())
            request.setRawHeader("if-match", ifMatch);
        try {
            return run(cloud->http().send("PUT", std::move(request), body)).status;
        } catch (const znt::Error&) {
            return 0;
        }
    }
};

TEST_F(FaultControl, ADropOfOneRequestTakesItsResendAlongAndLetsALaterCopyThrough)
{
    setDatabase(R"({"n":0})");
    ASSERT_EQ(put("0"), 200); // a connection that served: the client resends on it
    standin->addFault({.method = "PUT", .pathPrefix = QStringLiteral("/n"), .drop = true, .remaining = 1});
    standin->clearLog();
    EXPECT_EQ(put("1"), 0);
    EXPECT_EQ(standin->log().size(), 2) << "the request and the client's resend of it";
    EXPECT_EQ(databaseJson(), R"({"n":0})");
    // The same request again, sent anew: the one dropped request is behind.
    EXPECT_EQ(put("1"), 200);
    EXPECT_EQ(databaseJson(), R"({"n":1})");
}

TEST_F(FaultControl, AnAnswerDroppedAfterTheWriteLeavesTheWriteAndTheResendMeetsIt)
{
    setDatabase(R"({"n":0})");
    QNetworkRequest tagged(znt::parseAddress(standin->baseUrl() + QStringLiteral("n.json")));
    tagged.setRawHeader("X-Firebase-ETag", "true");
    const QByteArray etag = run(cloud->http().get(std::move(tagged))).header("ETag");
    ASSERT_FALSE(etag.isEmpty());
    standin->addFault({.method = "PUT", .pathPrefix = QStringLiteral("/n"), .remaining = 1, .dropAnswer = true});
    standin->clearLog();
    // Written, the answer lost; the client's resend finds the node changed.
    EXPECT_EQ(put("7", etag), 412);
    EXPECT_EQ(standin->log().size(), 2);
    EXPECT_EQ(databaseJson(), R"({"n":7})");
}

TEST_F(FaultControl, AWriteAppliedLateIsHeldUntilItsTimeAndNeverAnswered)
{
    setDatabase(R"({"n":0})");
    standin->clearLog();
    standin->addFault({.method = "PUT", .pathPrefix = QStringLiteral("/n"), .remaining = 1, .applyAfterMs = 600});
    znt::Http quick(cloud->network(), std::chrono::milliseconds(200));
    QNetworkRequest request(znt::parseAddress(standin->baseUrl() + QStringLiteral("n.json")));
    EXPECT_TRUE(testing_support::failureOf(quick.send("PUT", std::move(request), "5")).has_value()) << "no answer";
    EXPECT_EQ(databaseJson(), R"({"n":0})") << "not served yet when the client gave up";
    QTest::qWait(600);
    EXPECT_EQ(databaseJson(), R"({"n":5})");
    EXPECT_EQ(standin->log().size(), 1);
}

TEST_F(FaultControl, WritesKeptUntilReleasedAreServedThenInTheOrderTheyCameAndNeverAnswered)
{
    setDatabase(R"({"n":0})");
    standin->addFault({.method = "PUT", .pathPrefix = QStringLiteral("/n"), .remaining = 2, .keepUntilReleased = true});
    znt::Http quick(cloud->network(), std::chrono::milliseconds(200));
    for (const QByteArray body : {"5", "6"}) {
        QNetworkRequest request(znt::parseAddress(standin->baseUrl() + QStringLiteral("n.json")));
        EXPECT_TRUE(testing_support::failureOf(quick.send("PUT", std::move(request), body)).has_value()) << "no answer";
    }
    EXPECT_EQ(standin->keptRequests(), 2);
    standin->clearFaults(); // the faults go, the requests kept stay on their way
    EXPECT_EQ(put("1"), 200);
    EXPECT_EQ(databaseJson(), R"({"n":1})");
    standin->releaseKeptRequests();
    EXPECT_EQ(databaseJson(), R"({"n":6})");
    EXPECT_EQ(standin->keptRequests(), 0);
}

TEST_F(FaultControl, AWriteHeldOnItsWayIsServedThenAnsweredAtItsTime)
{
    setDatabase(R"({"n":0})");
    standin->addFault({.method = "PUT", .pathPrefix = QStringLiteral("/n"), .remaining = 1, .applyAfterMs = 400,
                       .answerWhenApplied = true});
    std::string before;
    int status = 0;
    QElapsedTimer clock;
    clock.start();
    run([&]() -> QCoro::Task<void> {
        QNetworkRequest request(znt::parseAddress(standin->baseUrl() + QStringLiteral("n.json")));
        QCoro::Task<znt::HttpAnswer> sent = cloud->http().send("PUT", std::move(request), "5");
        co_await QCoro::sleepFor(std::chrono::milliseconds(200));
        before = databaseJson();
        status = (co_await std::move(sent)).status;
    }());
    EXPECT_EQ(before, R"({"n":0})") << "not served while held";
    EXPECT_EQ(status, 200);
    EXPECT_GE(clock.elapsed(), 400);
    EXPECT_EQ(databaseJson(), R"({"n":5})");
}

// Requests under a spared prefix neither meet a fault nor count for its skip: a fault placed by
// position among the application's own requests.
TEST_F(FaultControl, SparedRequestsNeitherMeetAFaultNorCountForItsSkip)
{
    setDatabase(R"({"n":0,"s":0})");
    standin->addFault({.pathPrefix = QStringLiteral("/"), .skip = 1, .remaining = 1, .keepUntilReleased = true,
                       .spared = {QStringLiteral("/s")}});
    znt::Http quick(cloud->network(), std::chrono::milliseconds(200));
    const auto send = [&](const char* node, QByteArray body) {
        QNetworkRequest request(znt::parseAddress(standin->baseUrl() + QString::fromLatin1(node) + QStringLiteral(".json")));
        return testing_support::failureOf(quick.send("PUT", std::move(request), std::move(body)));
    };
    EXPECT_FALSE(send("s", "1").has_value()) << "spared";
    EXPECT_FALSE(send("n", "1").has_value()) << "skipped";
    EXPECT_FALSE(send("s", "2").has_value()) << "spared, between";
    EXPECT_TRUE(send("n", "2").has_value()) << "kept: no answer";
    EXPECT_FALSE(send("n", "3").has_value()) << "the fault applied once";
    ASSERT_EQ(standin->keptRequestList().size(), 1);
    EXPECT_EQ(standin->keptRequestList().front().body, "2");
    standin->releaseKeptRequests();
    EXPECT_EQ(databaseJson(), R"({"n":2,"s":2})");
}

// The client stopped at a request, or just after it: nothing after it is served.
TEST_F(FaultControl, AnOutageRefusesEveryLaterRequestUntilTheFaultsAreCleared)
{
    for (const bool atTheRequest : {true, false}) {
        SCOPED_TRACE(atTheRequest);
        setDatabase(R"({"n":0})");
        standin->addFault({.method = "PUT", .pathPrefix = QStringLiteral("/n"), .status = atTheRequest ? 503 : 0,
                           .remaining = 1, .outage = true});
        EXPECT_EQ(put("1"), atTheRequest ? 503 : 200);
        EXPECT_EQ(put("2"), 503);
        QNetworkRequest read(znt::parseAddress(standin->baseUrl() + QStringLiteral("n.json")));
        EXPECT_EQ(run(cloud->http().get(std::move(read))).status, 503);
        EXPECT_EQ(databaseJson(), atTheRequest ? R"({"n":0})" : R"({"n":1})");
        standin->clearFaults();
        EXPECT_EQ(put("3"), 200);
        EXPECT_EQ(databaseJson(), R"({"n":3})");
    }
}

TEST(HttpServerLimits, WithItsDescriptorTableFullTheServerWaitsIdleForAFreeOne)
{
    standin::Standin server;
    ASSERT_TRUE(server.start());
    znt::Cloud cloud(testing_support::standinSettings(server));

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    const auto open = rlim_t(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
    rlimit low = saved;
    low.rlim_cur = open + 16;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    // Connections from this process until no descriptor is left: those the server takes cost
    // two each, the last ones wait in its listen queue.
    std::vector<int> clients;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server.httpPort());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int fd; (fd = ::socket(AF_INET, SOCK_STREAM, 0)) >= 0;) {
        clients.push_back(fd);
        ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        QTest::qWait(5);
    }
    ASSERT_GT(clients.size(), 2u);
    // Full: the server neither spins nor gives up.
    const qint64 before = cpuMilliseconds();
    QTest::qWait(600);
    const qint64 spent = cpuMilliseconds() - before;
    for (int fd : clients)
        ::close(fd);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_LT(spent, 300);

    // Descriptors free again: it answers.
    QNetworkRequest request(znt::parseAddress(server.baseUrl() + QStringLiteral("n.json")));
    EXPECT_EQ(run(cloud.http().get(std::move(request))).status, 200);
}

} // namespace
