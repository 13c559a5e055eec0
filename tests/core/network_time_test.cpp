#include "cloud/network_time.h"
#include "error.h"
#include "standin/sntp_server.h"
#include "support/local_zone.h"
#include "support/printers.h"
#include "support/standin_fixture.h"

#include <QElapsedTimer>
#include <QTest>
#include <QUdpSocket>

namespace {

using namespace std::chrono_literals;
using testing_support::run;
using znt::DateTime;
using znt::NetworkTime;

class NetworkTimeTest : public testing_support::StandinTest {
protected:
    // Milliseconds a call to `clock` takes to fail, or -1 when it gives a time.
    static qint64 failsAfterMs(NetworkTime& clock)
    {
        QElapsedTimer timer;
        timer.start();
        try {
            run(clock.nowEpochMicroseconds());
        } catch (const znt::Error& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("127.0.0.1"))) << e.what();
            return timer.elapsed();
        }
        return -1;
    }
};

TEST_F(NetworkTimeTest, GivesTheServersClockInLocalAndUtcForms)
{
    cloud->time().setReusePeriod(0ms); // every call reads the stand-in's clock as set just before
    // Local time in a zone an hour ahead of UTC in winter, so the two forms differ.
    std::optional<testing_support::LocalZone> zone(std::in_place);
    struct Case {
        DateTime utc;
        DateTime local;
    };
    const Case cases[] = {
        {DateTime::utc(2024, 3, 5, 23, 30, 7, 250000), DateTime::local(2024, 3, 6, 0, 30, 7, 250000)},
        // After the 32-bit seconds of the time protocol wrap around (February 2036).
        {DateTime::utc(2040, 1, 2, 3, 4, 5), DateTime::local(2040, 1, 2, 4, 4, 5)},
    };
    for (const Case& c : cases) {
        const qint64 fixed = c.utc.toEpochMilliseconds();
        standin->setClockFixed(fixed);
        // The server's clock stands still, so the answer is that instant plus half the round
        // trip, which on loopback stays well under a tenth of a second.
        const DateTime utc = run(cloud->time().nowUtc());
        EXPECT_TRUE(utc.isUtc());
        EXPECT_GE(utc.toEpochMilliseconds(), fixed) << utc.toString().toStdString();
        EXPECT_LT(utc.toEpochMilliseconds(), fixed + 100) << utc.toString().toStdString();

        const DateTime local = run(cloud->time().now());
        EXPECT_FALSE(local.isUtc());
        EXPECT_GE(local, c.local) << local.toString().toStdString();
        EXPECT_LT(local, c.local.addMicroseconds(100000)) << local.toString().toStdString();
    }
    zone.reset();

    // A running clock: the answer follows it (here a day ahead of the local clock).
    standin->setClockFixed(std::nullopt);
    standin->setClockOffsetMs(86400000);
    const qint64 expected = DateTime::currentLocal().toEpochMilliseconds() + 86400000;
    const qint64 got = run(cloud->time().nowEpochMicroseconds()) / 1000;
    EXPECT_NEAR(double(got), double(expected), 1000.0);
}

TEST_F(NetworkTimeTest, ASilentOrMissingServerFailsAfterTheTimeOut)
{
    standin->sntp().setSilent(true);
    NetworkTime silent(QStringLiteral("127.0.0.1"), standin->sntpPort(), 300ms);
    const qint64 waited = failsAfterMs(silent);
    EXPECT_GE(waited, 290);
    EXPECT_LT(waited, 2000);

    // Once it answers again, the next call succeeds.
    standin->sntp().setSilent(false);
    EXPECT_GT(run(silent.nowEpochMicroseconds()), 0);

    // A port where nothing listens: nothing answers, and the call ends within the time-out.
    QUdpSocket probe;
    ASSERT_TRUE(probe.bind(QHostAddress::LocalHost, 0));
    const quint16 freePort = probe.localPort();
    probe.close();
    NetworkTime nobody(QStringLiteral("127.0.0.1"), freePort, 1000ms);
    const qint64 refused = failsAfterMs(nobody);
    EXPECT_GE(refused, 0);
    EXPECT_LT(refused, 3000);
}

TEST_F(NetworkTimeTest, AReplyWithoutAUsableTimeIsAFailedRead)
{
    using Reply = standin::SntpServer::Reply;
    for (const Reply reply : {Reply::Refusal, Reply::Unsynchronised, Reply::NoTransmitTime}) {
        standin->sntp().setReply(reply);
        NetworkTime clock(QStringLiteral("127.0.0.1"), standin->sntpPort(), 10'000ms);
        const qint64 failedAfter = failsAfterMs(clock);
        EXPECT_GE(failedAfter, 0) << int(reply);
        EXPECT_LT(failedAfter, 5000) << int(reply); // at once, not at the time-out
    }
    standin->sntp().setReply(Reply::Time);
    NetworkTime clock(QStringLiteral("127.0.0.1"), standin->sntpPort(), 10'000ms);
    EXPECT_EQ(failsAfterMs(clock), -1);
}

TEST_F(NetworkTimeTest, AReadingServesForAWhileOnTheMonotonicClock)
{
    const qint64 start = DateTime::utc(2024, 3, 5, 10, 0, 0).toEpochMilliseconds() * 1000;
    standin->setClockFixed(start / 1000);
    NetworkTime clock(QStringLiteral("127.0.0.1"), standin->sntpPort(), 2000ms);
    const qint64 first = run(clock.nowEpochMicroseconds());
    EXPECT_NEAR(double(first), double(start), 1e6);

    // The server's clock jumps a day, but within the period no new query goes out: the time
    // moves on with this machine's clock from the first reading.
    standin->setClockFixed(start / 1000 + 86'400'000);
    QTest::qWait(30);
    const qint64 second = run(clock.nowEpochMicroseconds());
    EXPECT_EQ(standin->sntp().requestCount(), 1);
    EXPECT_GE(second - first, 30'000);
    EXPECT_LT(second - first, 30'000'000);

    // Past the period the next call asks again.
    clock.setReusePeriod(10ms);
    QTest::qWait(30);
    const qint64 third = run(clock.nowEpochMicroseconds());
    EXPECT_EQ(standin->sntp().requestCount(), 2);
    EXPECT_NEAR(double(third), double(start + 86'400'000'000LL), 1e6);
}

TEST_F(NetworkTimeTest, AReadingNoLongerServesWhenTheWallClockLeavesTheMonotonicClock)
{
    const qint64 start = DateTime::utc(2024, 3, 5, 10, 0, 0).toEpochMilliseconds() * 1000;
    qint64 monotonic = 5'000'000;
    qint64 wall = start;
    NetworkTime clock(QStringLiteral("127.0.0.1"), standin->sntpPort(), 2000ms);
    clock.setClocks({[&] { return monotonic; }, [&] { return wall; }});
    standin->setClockFixed(start / 1000);
    const qint64 first = run(clock.nowEpochMicroseconds());
    ASSERT_EQ(standin->sntp().requestCount(), 1);

    struct Step {
        const char* what;
        qint64 monotonicAdvance, wallAdvance, serverAdvance; // microseconds
        bool asksAgain;
    };
    const Step steps[] = {
        {"the two clocks agree", 1'000'000, 1'000'000, 0, false},
        {"they differ by two seconds", 1'000'000, 3'000'000, 0, false},
        // The monotonic clock stood still while the machine slept for an hour.
        {"after a suspend", 1'000'000, 3'600'000'000LL, 3'600'000'000LL, true},
        {"the clocks agree again", 10'000'000, 10'000'000, 0, false},
        {"the wall clock set back", 1'000'000, -5'000'000, 0, true},
    };
    qint64 server = start;
    qint64 expected = first;
    int queries = 1;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        monotonic += step.monotonicAdvance;
        wall += step.wallAdvance;
        server += step.serverAdvance + step.monotonicAdvance;
        standin->setClockFixed(server / 1000);
        expected = step.asksAgain ? server : expected + step.monotonicAdvance;
        queries += step.asksAgain ? 1 : 0;
        const qint64 now = run(clock.nowEpochMicroseconds());
        EXPECT_EQ(standin->sntp().requestCount(), queries);
        EXPECT_NEAR(double(now), double(expected), 5e5);
        expected = now;
    }
}

} // namespace
