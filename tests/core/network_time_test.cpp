#include "cloud/network_time.h"
#include "error.h"
#include "standin/sntp_server.h"
#include "support/local_zone.h"
#include "support/printers.h"
#include "support/standin_fixture.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTest>
#include <QUdpSocket>
#include <QtEndian>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <variant>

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

TEST_F(NetworkTimeTest, AnAnswerIsTakenOnlyAsRealTimeClientsTakeIt)
{
    using Reply = standin::SntpServer::Reply;
    struct Case {
        const char* what;
        Reply reply;
        bool strayFirst;
        bool taken;
    };
    const Case cases[] = {
        {"a sound answer", Reply::Time, false, true},
        {"a sound answer after stray ones an hour ahead", Reply::Time, true, true},
        {"a leap indicator of 3", Reply::Unsynchronised, false, false},
        {"stratum 16, an hour ahead", Reply::StratumUnsynchronised, false, false},
        {"no transmit time", Reply::NoTransmitTime, false, false},
        {"a transmit time an hour before the receive time", Reply::ReceiveAfterTransmit, true, false},
        {"version 0, an hour ahead", Reply::VersionZero, false, false},
        {"version 7, an hour ahead", Reply::VersionSeven, false, false},
        {"a root dispersion of 20 s, an hour ahead", Reply::WideRootDispersion, false, false},
    };
    const qint64 serverMs = DateTime::utc(2024, 3, 5, 10, 0, 0).toEpochMilliseconds();
    standin->setClockFixed(serverMs);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        standin->sntp().setReply(c.reply);
        standin->sntp().setStrayAnswersFirst(c.strayFirst);
        NetworkTime clock(QStringLiteral("127.0.0.1"), standin->sntpPort(), 10'000ms);
        QElapsedTimer timer;
        timer.start();
        try {
            const qint64 got = run(clock.nowEpochMicroseconds()) / 1000;
            EXPECT_TRUE(c.taken) << "taken: " << got - serverMs << " ms from the server's clock";
            EXPECT_GE(got, serverMs);
            EXPECT_LT(got, serverMs + 1000);
        } catch (const znt::Error& e) {
            EXPECT_FALSE(c.taken) << e.what();
            EXPECT_EQ(e.message().toStdString(), "Heure réseau : le serveur 127.0.0.1 n'a pas donné d'heure valable.");
            EXPECT_LT(timer.elapsed(), 5000); // at once, not at the time-out
        }
    }
}

// A time server on a thread and a socket of its own, as a server in another process: its
// datagrams come whatever the client's thread is doing. It answers client requests from this
// machine's wall clock `ahead`, or with the kiss-of-death `kiss`; with `strayFirst`, each answer
// comes a few milliseconds after a datagram the client must ignore (an answer to another of its
// requests, an hour ahead).
class TimeServerThread {
public:
    struct Options {
        const char* address = "127.0.0.1";
        quint16 port = 0; // 0: any free one
        qint64 aheadMicros = 0;
        bool strayFirst = false;
        const char* kiss = nullptr;
    };

    explicit TimeServerThread(Options options) : options_(options)
    {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(options.port);
        ::inet_pton(AF_INET, options.address, &at.sin_addr);
        socklen_t length = sizeof at;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0
            || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &length) != 0) {
            ADD_FAILURE() << "no socket on " << options.address << ":" << options.port;
            return;
        }
        port_ = ntohs(at.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~TimeServerThread()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            ::close(fd_);
    }
    quint16 port() const { return port_; }
    int requests() const { return requests_; }

private:
    static qint64 wallMicros()
    {
        using namespace std::chrono;
        return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    }
    static void writeTime(qint64 micros, unsigned char* p)
    {
        qToBigEndian<quint32>(quint32(micros / 1'000'000 + 2208988800LL), p);
        qToBigEndian<quint32>(quint32(((micros % 1'000'000) << 32) / 1'000'000), p + 4);
    }
    void serve()
    {
        while (!stop_) {
            pollfd waiting{fd_, POLLIN, 0};
            if (::poll(&waiting, 1, 20) <= 0)
                continue;
            unsigned char in[64];
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t n = ::recvfrom(fd_, in, sizeof in, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (n < 48 || (in[0] & 0x7) != 3)
                continue;
            const qint64 received = wallMicros() + options_.aheadMicros;
            ++requests_;
            unsigned char out[48] = {};
            out[0] = 0x24; // version 4, server
            out[1] = 2;
            std::memcpy(out + 12, "TEST", 4);
            std::memcpy(out + 24, in + 40, 8);
            if (options_.kiss) {
                out[0] |= 0xC0;
                out[1] = 0;
                std::memcpy(out + 12, options_.kiss, 4);
            }
            auto send = [&](const unsigned char* datagram) {
                ::sendto(fd_, datagram, 48, 0, reinterpret_cast<const sockaddr*>(&from), fromLength);
            };
            if (options_.strayFirst) {
                unsigned char stray[48];
                std::memcpy(stray, out, sizeof stray);
                stray[31] ^= 0x55; // another request's transmit time
                writeTime(received + 3'600'000'000LL, stray + 32);
                writeTime(received + 3'600'000'000LL, stray + 40);
                send(stray);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            writeTime(received, out + 32);
            writeTime(wallMicros() + options_.aheadMicros, out + 40);
            send(out);
        }
    }

    Options options_;
    int fd_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

qint64 wallMicrosNow() { return QDateTime::currentMSecsSinceEpoch() * 1000; }

TEST(NetworkTimeOfAServerElsewhere, AnAnswerAfterADatagramToIgnoreIsReadAndTimedWhenItArrives)
{
    const qint64 ahead = 90'000'000; // the server's clock is 90 s ahead of this machine's
    TimeServerThread server({.aheadMicros = ahead, .strayFirst = true});
    NetworkTime clock(QStringLiteral("127.0.0.1"), server.port(), 2000ms);
    clock.setReusePeriod(0ms);
    for (int reading = 0; reading < 20; ++reading) {
        SCOPED_TRACE(reading);
        QElapsedTimer took;
        took.start();
        const qint64 before = wallMicrosNow();
        const qint64 got = run(clock.nowEpochMicroseconds());
        const qint64 after = wallMicrosNow();
        ASSERT_LT(took.elapsed(), 100) << "the answer waited in the socket";
        EXPECT_GE(got, before + ahead - 50'000);
        EXPECT_LE(got, after + ahead + 50'000);
    }
    EXPECT_EQ(server.requests(), 20);
}

TEST(NetworkTimeOfAServerElsewhere, AnAddressThatRefusesIsNoLongerAskedWhileTheNameHasOthers)
{
    // One name for two addresses, the first refusing this workstation.
    TimeServerThread refusing({.kiss = "DENY"});
    TimeServerThread answering({.address = "127.0.0.2", .port = refusing.port()});
    const QList<QHostAddress> both = {QHostAddress(QStringLiteral("127.0.0.1")), QHostAddress(QStringLiteral("127.0.0.2"))};
    auto lookup = [both](const QString& host) { return host == QStringLiteral("temps.test") ? both : QList<QHostAddress>(); };
    NetworkTime clock(QStringLiteral("temps.test"), refusing.port(), 2000ms);
    clock.setLookup(lookup);
    clock.setReusePeriod(0ms);
    for (int reading = 0; reading < 3; ++reading) {
        const qint64 before = wallMicrosNow();
        const qint64 got = run(clock.nowEpochMicroseconds());
        EXPECT_NEAR(double(got), double(before), 1e6);
    }
    EXPECT_EQ(refusing.requests(), 1);
    EXPECT_EQ(answering.requests(), 3);

    // Both refuse: a time stamp fails at once, saying so, and neither is asked again.
    TimeServerThread denying({.kiss = "DENY"});
    TimeServerThread restricting({.address = "127.0.0.2", .port = denying.port(), .kiss = "RSTR"});
    NetworkTime refused(QStringLiteral("temps.test"), denying.port(), 2000ms);
    refused.setLookup([&](const QString&) {
        return QList<QHostAddress>{QHostAddress(QStringLiteral("127.0.0.2")), QHostAddress(QStringLiteral("127.0.0.1"))};
    });
    const QString message = QStringLiteral(
        "Heure réseau : le serveur de temps temps.test refuse de donner l'heure à ce poste (DENY) ; prévenez un administrateur.");
    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE(call);
        QElapsedTimer took;
        took.start();
        try {
            run(refused.nowEpochMicroseconds());
            ADD_FAILURE() << "a time";
        } catch (const znt::Error& e) {
            EXPECT_EQ(e.message().toStdString(), message.toStdString());
        }
        EXPECT_LT(took.elapsed(), 1000);
    }
    EXPECT_EQ(restricting.requests(), 1);
    EXPECT_EQ(denying.requests(), 1);
}

// A clock on clocks of the test's own, started with a reading of the stand-in's server.
class KissOfDeath : public NetworkTimeTest {
protected:
    void SetUp() override
    {
        NetworkTimeTest::SetUp();
        clock.emplace(QStringLiteral("127.0.0.1"), standin->sntpPort(), 2000ms);
        clock->setClocks({[this] { return monotonic; }, [this] { return wall; }});
        standin->setClockFixed(server / 1000);
    }
    // Moves the machine's clocks (and the server's with the monotonic one) on.
    void advance(qint64 monotonicSeconds, qint64 wallSeconds)
    {
        monotonic += monotonicSeconds * 1'000'000;
        wall += wallSeconds * 1'000'000;
        server += std::max(monotonicSeconds, wallSeconds) * 1'000'000;
        standin->setClockFixed(server / 1000);
    }
    // The time the clock gives, or its error.
    std::variant<qint64, QString> ask()
    {
        try {
            return run(clock->nowEpochMicroseconds());
        } catch (const znt::Error& e) {
            return e.message();
        }
    }
    QString failure()
    {
        const std::variant<qint64, QString> got = ask();
        return std::holds_alternative<QString>(got) ? std::get<QString>(got) : QStringLiteral("a time");
    }

    qint64 monotonic = 5'000'000;
    qint64 wall = DateTime::utc(2024, 3, 5, 10, 0, 0).toEpochMilliseconds() * 1000;
    qint64 server = wall + 3'000'000'000LL;
    std::optional<NetworkTime> clock;
};

TEST_F(KissOfDeath, RateHoldsTheServerOffForAWaitThatDoubles)
{
    using Reply = standin::SntpServer::Reply;
    const QString wait = QStringLiteral("Heure réseau : le serveur 127.0.0.1 demande d'espacer les demandes ; réessayez dans %1.");
    // With no reading yet, each time stamp fails at once and says when to try again.
    standin->sntp().setReply(Reply::Rate);
    EXPECT_EQ(failure().toStdString(), wait.arg(QStringLiteral("15 s")).toStdString());
    advance(14, 14);
    EXPECT_EQ(failure().toStdString(), wait.arg(QStringLiteral("1 s")).toStdString());
    EXPECT_EQ(standin->sntp().requestCount(), 1);
    advance(1, 1);
    EXPECT_EQ(failure().toStdString(), wait.arg(QStringLiteral("30 s")).toStdString());
    EXPECT_EQ(standin->sntp().requestCount(), 2);
    advance(29, 29);
    EXPECT_EQ(failure().toStdString(), wait.arg(QStringLiteral("1 s")).toStdString());
    EXPECT_EQ(standin->sntp().requestCount(), 2);
    advance(1, 1);
    standin->sntp().setReply(Reply::Time);
    std::variant<qint64, QString> got = ask();
    ASSERT_TRUE(std::holds_alternative<qint64>(got)) << std::get<QString>(got).toStdString();
    EXPECT_NEAR(double(std::get<qint64>(got)), double(server), 5e5);
    EXPECT_EQ(standin->sntp().requestCount(), 3);

    // With a reading: past its period the server is asked, says "RATE" again, and the reading
    // serves while the clocks agree with it, for the next wait without asking: the good answer
    // brought the wait back to its first length (15 s).
    standin->sntp().setReply(Reply::Rate);
    for (const qint64 step : {61, 14}) {
        advance(step, step);
        got = ask();
        ASSERT_TRUE(std::holds_alternative<qint64>(got)) << std::get<QString>(got).toStdString();
        EXPECT_NEAR(double(std::get<qint64>(got)), double(server), 5e5);
    }
    EXPECT_EQ(standin->sntp().requestCount(), 4);
    // The machine slept for an hour: the wait is over but the reading no longer serves.
    advance(1, 3600);
    EXPECT_EQ(failure().toStdString(), wait.arg(QStringLiteral("30 s")).toStdString());
    EXPECT_EQ(standin->sntp().requestCount(), 5);
}

TEST_F(KissOfDeath, DenyOrRestrictStopsAskingTheServer)
{
    using Reply = standin::SntpServer::Reply;
    for (const auto& [reply, code] : {std::pair{Reply::Deny, "DENY"}, std::pair{Reply::Restricted, "RSTR"}}) {
        SCOPED_TRACE(code);
        const QString refusal =
            QStringLiteral("Heure réseau : le serveur de temps 127.0.0.1 refuse de donner l'heure à ce poste (%1) ; prévenez un administrateur.")
                .arg(QLatin1String(code));
        // No reading yet.
        NetworkTime fresh(QStringLiteral("127.0.0.1"), standin->sntpPort(), 2000ms);
        const int before = standin->sntp().requestCount();
        standin->sntp().setReply(reply);
        try {
            run(fresh.nowEpochMicroseconds());
            ADD_FAILURE() << "a time";
        } catch (const znt::Error& e) {
            EXPECT_EQ(e.message().toStdString(), refusal.toStdString());
        }
        standin->sntp().setReply(Reply::Time);
        EXPECT_THROW(run(fresh.nowEpochMicroseconds()), znt::Error);
        EXPECT_EQ(standin->sntp().requestCount(), before + 1);
    }

    // With a reading: it serves while the clocks agree with it, and the server is never asked
    // again, even once it would answer.
    ASSERT_TRUE(std::holds_alternative<qint64>(ask()));
    standin->sntp().setReply(Reply::Deny);
    const int before = standin->sntp().requestCount();
    for (const qint64 step : {61, 3600, 86400}) {
        advance(step, step);
        const std::variant<qint64, QString> got = ask();
        ASSERT_TRUE(std::holds_alternative<qint64>(got)) << std::get<QString>(got).toStdString();
        EXPECT_NEAR(double(std::get<qint64>(got)), double(server), 5e5);
        standin->sntp().setReply(Reply::Time);
    }
    advance(1, 3600);
    EXPECT_TRUE(failure().contains(QStringLiteral("refuse de donner l'heure à ce poste (DENY)"))) << failure().toStdString();
    EXPECT_EQ(standin->sntp().requestCount(), before + 1);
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
