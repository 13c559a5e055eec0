#include "cloud/network_time.h"

#include "error.h"

#include <QCoroAbstractSocket>
#include <QCoroIODevice>
#include <QDateTime>
#include <QElapsedTimer>
#include <QUdpSocket>
#include <QtEndian>
#include <algorithm>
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

QString noValidTime(const QString& host) { return QStringLiteral("Heure réseau : le serveur %1 n'a pas donné d'heure valable.").arg(host); }

// A wait as a person reads it: seconds, or minutes once it is longer than two, rounded up.
QString waitText(qint64 ms)
{
    const qint64 seconds = std::max<qint64>((ms + 999) / 1000, 1);
    if (seconds <= 120)
        return QStringLiteral("%1 s").arg(seconds);
    return QStringLiteral("%1 min").arg((seconds + 59) / 60);
}

bool isKiss(const QByteArray& code, const char* which) { return code == QByteArray(which); }

// The kiss-of-death a server answer carries, when it is one that is obeyed: stratum 0 and the
// code "RATE", "DENY" or "RSTR" in place of the reference id (RFC 4330, section 8). Servers
// send it with a leap indicator of 3, so it is read before the answer's time is judged.
QByteArray kissOf(const uchar* answer)
{
    if (answer[1] != 0)
        return {};
    const QByteArray code(reinterpret_cast<const char*>(answer + 12), 4);
    if (isKiss(code, "RATE") || isKiss(code, "DENY") || isKiss(code, "RSTR"))
        return code;
    return {};
}

// An answer that gives no usable time, as real time clients judge it: a clock not synchronised
// (leap indicator 3, stratum 16 and above), any other stratum 0 answer, no transmit time, or a
// receive time later than the transmit time.
bool givesNoTime(const uchar* answer, qint64 received, qint64 transmitted)
{
    static const uchar zero[8] = {};
    const int stratum = answer[1];
    return (answer[0] >> 6) == 3 || stratum == 0 || stratum >= 16 || std::memcmp(answer + 40, zero, 8) == 0
        || received > transmitted;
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

bool NetworkTime::clocksAgree(qint64 monotonic, qint64 wall) const
{
    if (!offsetMicros_)
        return false;
    const qint64 disagreement = (wall - readAtWallMicros_) - (monotonic - readAtMicros_);
    return std::abs(disagreement) <= qint64(kClockDisagreement.count()) * 1000;
}

bool NetworkTime::readingServes(qint64 monotonic, qint64 wall) const
{
    return clocksAgree(monotonic, wall) && monotonic - readAtMicros_ < qint64(reusePeriod_.count()) * 1000;
}

std::optional<QString> NetworkTime::heldOff(qint64 monotonic, qint64 wall) const
{
    if (!refusedBy_.isEmpty())
        return QStringLiteral("Heure réseau : le serveur %1 refuse de donner l'heure à ce poste (%2) et n'est plus interrogé ; "
                              "indiquez un autre serveur de temps (ntp_host) dans les réglages, puis relancez l'application.")
            .arg(host_, QString::fromLatin1(refusedBy_));
    if (kissWait_.count() == 0)
        return std::nullopt;
    // The monotonic clock stops while the machine sleeps: the wall clock tells that time.
    const qint64 waited = std::max(monotonic - kissAtMicros_, wall - kissAtWallMicros_) / 1000;
    const qint64 left = kissWait_.count() - waited;
    if (left <= 0)
        return std::nullopt;
    return QStringLiteral("Heure réseau : le serveur %1 demande d'espacer les demandes ; réessayez dans %2.")
        .arg(host_, waitText(left));
}

void NetworkTime::obey(const QByteArray& kiss, qint64 monotonic, qint64 wall)
{
    if (!isKiss(kiss, "RATE")) {
        refusedBy_ = kiss;
        return;
    }
    kissWait_ = std::clamp(2 * kissWait_, kFirstKissWait, kLongestKissWait);
    kissAtMicros_ = monotonic;
    kissAtWallMicros_ = wall;
}

QCoro::Task<qint64> NetworkTime::nowEpochMicroseconds()
{
    const qint64 monotonic = clocks_.monotonic();
    const qint64 wall = clocks_.wall();
    if (readingServes(monotonic, wall))
        co_return monotonic + *offsetMicros_;
    std::optional<QString> held = heldOff(monotonic, wall);
    if (!held) {
        const Answer answer = co_await query();
        const qint64 monotonicThen = clocks_.monotonic();
        const qint64 wallThen = clocks_.wall();
        if (answer.kiss.isEmpty()) {
            readAtMicros_ = monotonicThen;
            readAtWallMicros_ = wallThen;
            offsetMicros_ = answer.epochMicros - monotonicThen;
            co_return answer.epochMicros;
        }
        obey(answer.kiss, monotonicThen, wallThen);
        held = heldOff(monotonicThen, wallThen);
    }
    // Held off: the last reading serves while the clocks agree with it.
    const qint64 monotonicNow = clocks_.monotonic();
    if (clocksAgree(monotonicNow, clocks_.wall()))
        co_return monotonicNow + *offsetMicros_;
    throw Error(*held);
}

QCoro::Task<NetworkTime::Answer> NetworkTime::query()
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
            Answer taken;
            taken.kiss = kissOf(answer);
            if (!taken.kiss.isEmpty())
                co_return taken;
            const qint64 t3 = t0 + clock.nsecsElapsed() / 1000 - sentAt;
            const qint64 t1 = ntpToEpochMicros(answer + 32);
            const qint64 t2 = ntpToEpochMicros(answer + 40);
            if (givesNoTime(answer, t1, t2))
                throw Error(noValidTime(host_));
            const qint64 offset = ((t1 - t0) + (t2 - t3)) / 2;
            taken.epochMicros = t3 + offset;
            co_return taken;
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
