#include "cloud/network_time.h"

#include "error.h"

#include <QCoroAbstractSocket>
#include <QCoroIODevice>
#include <QDateTime>
#include <QElapsedTimer>
#include <QUdpSocket>
#include <QtEndian>
#include <cstring>

namespace znt {

namespace {

constexpr qint64 kNtpToUnixSeconds = 2208988800LL;

// The 32-bit seconds of the time protocol wrap around in February 2036: a value whose top bit
// is clear is read as counting from that date (times from 1968 to 2104 come out right).
qint64 ntpToEpochMicros(const uchar* p)
{
    quint32 seconds = qFromBigEndian<quint32>(p);
    quint32 fraction = qFromBigEndian<quint32>(p + 4);
    const qint64 fullSeconds = qint64(seconds) + ((seconds & 0x80000000u) ? 0 : (qint64(1) << 32));
    return (fullSeconds - kNtpToUnixSeconds) * 1000000LL + ((qint64(fraction) * 1000000LL) >> 32);
}

void epochMicrosToNtp(qint64 us, uchar* p)
{
    qint64 secs = us / 1000000 + kNtpToUnixSeconds;
    qint64 frac = ((us % 1000000) << 32) / 1000000;
    qToBigEndian<quint32>(quint32(secs), p);
    qToBigEndian<quint32>(quint32(frac), p + 4);
}

QString unreachable(const QString& host) { return QStringLiteral("Heure réseau : le serveur %1 ne répond pas.").arg(host); }

// A reply without a usable time (RFC 4330, section 5): leap indicator 3 (clock not
// synchronised), stratum 0 (a refusal, "kiss-o'-death"), or no transmit time.
bool givesNoTime(const uchar* answer)
{
    static const uchar zero[8] = {};
    return (answer[0] >> 6) == 3 || answer[1] == 0 || std::memcmp(answer + 40, zero, 8) == 0;
}

// One monotonic clock for the process.
const QElapsedTimer& monotonicClock()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock;
}

qint64 machineMonotonicMicros() { return monotonicClock().nsecsElapsed() / 1000; }

qint64 machineWallMicros()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace

NetworkTime::NetworkTime(QString host, quint16 port, std::chrono::milliseconds timeout)
    : host_(std::move(host)), port_(port), timeout_(timeout), clocks_{machineMonotonicMicros, machineWallMicros}
{
}

void NetworkTime::setClocks(Clocks clocks)
{
    clocks_.monotonic = clocks.monotonic ? std::move(clocks.monotonic) : machineMonotonicMicros;
    clocks_.wall = clocks.wall ? std::move(clocks.wall) : machineWallMicros;
    offsetMicros_.reset(); // a reading on other clocks says nothing of these
}

bool NetworkTime::readingServes(qint64 monotonic, qint64 wall) const
{
    if (!offsetMicros_)
        return false;
    const qint64 elapsed = monotonic - readAtMicros_;
    if (elapsed >= qint64(reusePeriod_.count()) * 1000)
        return false;
    const qint64 disagreement = (wall - readAtWallMicros_) - elapsed;
    return std::abs(disagreement) <= qint64(kClockDisagreement.count()) * 1000;
}

QCoro::Task<qint64> NetworkTime::nowEpochMicroseconds()
{
    const qint64 monotonic = clocks_.monotonic();
    if (readingServes(monotonic, clocks_.wall()))
        co_return monotonic + *offsetMicros_;
    const qint64 now = co_await query();
    readAtMicros_ = clocks_.monotonic();
    readAtWallMicros_ = clocks_.wall();
    offsetMicros_ = now - readAtMicros_;
    co_return now;
}

QCoro::Task<qint64> NetworkTime::query()
{
    QElapsedTimer clock;
    clock.start();
    QUdpSocket socket;
    // Connecting a UDP socket resolves the name without blocking and filters other senders.
    socket.connectToHost(host_, port_);
    if (socket.state() != QAbstractSocket::ConnectedState) {
        bool connected = co_await qCoro(socket).waitForConnected(timeout_);
        if (!connected)
            throw Error(unreachable(host_));
    }

    uchar packet[48] = {};
    packet[0] = 0x23; // leap 0, version 4, mode 3 (client)
    const qint64 t0 = QDateTime::currentMSecsSinceEpoch() * 1000;
    const qint64 sentAt = clock.nsecsElapsed() / 1000;
    epochMicrosToNtp(t0, packet + 40);
    socket.write(reinterpret_cast<const char*>(packet), sizeof packet);

    const qint64 deadline = timeout_.count();
    while (true) {
        const qint64 left = deadline - clock.elapsed();
        if (left <= 0)
            throw Error(unreachable(host_));
        if (!socket.hasPendingDatagrams()) {
            bool ready = co_await qCoro(static_cast<QIODevice&>(socket)).waitForReadyRead(std::chrono::milliseconds(left));
            if (!ready && !socket.hasPendingDatagrams())
                continue;
        }
        while (socket.hasPendingDatagrams()) {
            uchar answer[48];
            qint64 n = socket.readDatagram(reinterpret_cast<char*>(answer), sizeof answer);
            // Only a server answer to this request counts: mode 4, our transmit time echoed.
            if (n < 48 || (answer[0] & 0x7) != 4 || std::memcmp(answer + 24, packet + 40, 8) != 0)
                continue;
            if (givesNoTime(answer))
                throw Error(QStringLiteral("Heure réseau : le serveur %1 n'a pas donné d'heure valable.").arg(host_));
            const qint64 t3 = t0 + clock.nsecsElapsed() / 1000 - sentAt;
            const qint64 t1 = ntpToEpochMicros(answer + 32);
            const qint64 t2 = ntpToEpochMicros(answer + 40);
            const qint64 offset = ((t1 - t0) + (t2 - t3)) / 2;
            co_return t3 + offset;
        }
    }
}

QCoro::Task<DateTime> NetworkTime::now()
{
    co_return DateTime::fromEpochMicroseconds(co_await nowEpochMicroseconds(), false);
}

QCoro::Task<DateTime> NetworkTime::nowUtc()
{
    co_return DateTime::fromEpochMicroseconds(co_await nowEpochMicroseconds(), true);
}

} // namespace znt
