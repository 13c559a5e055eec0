#include "cloud/network_time.h"

#include "error.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHostInfo>
#include <QPromise>
#include <QTimer>
#include <QUdpSocket>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>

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

QString refusedText(const QString& host, const QByteArray& code)
{
    return QStringLiteral("Heure réseau : le serveur de temps %1 refuse de donner l'heure à ce poste (%2) ; prévenez un administrateur.")
        .arg(host, QString::fromLatin1(code));
}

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

// The versions of the protocol a client takes an answer of.
bool knownVersion(const uchar* answer)
{
    const int version = (answer[0] >> 3) & 0x7;
    return version >= 1 && version <= 4;
}

// A 16.16 fixed-point number of seconds (root delay, root dispersion), in microseconds.
qint64 shortToMicros(const uchar* p) { return (qint64(qFromBigEndian<quint32>(p)) * 1000000LL) >> 16; }

// The most a server's time may be off, by what it tells of its own source, beyond which a
// client takes nothing from it (RFC 5905's MAXDIST).
constexpr qint64 kLongestRootDistanceMicros = 1'500'000;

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

void NetworkTime::slowDown(qint64 monotonic, qint64 wall)
{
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
            kissWait_ = std::chrono::milliseconds(0);
            co_return answer.epochMicros;
        }
        if (isKiss(answer.kiss, "RATE")) {
            slowDown(monotonicThen, wallThen);
            held = heldOff(monotonicThen, wallThen);
        } else {
            held = refusedText(host_, answer.kiss);
        }
    }
    // Held off: the last reading serves while the clocks agree with it.
    const qint64 monotonicNow = clocks_.monotonic();
    if (clocksAgree(monotonicNow, clocks_.wall()))
        co_return monotonicNow + *offsetMicros_;
    throw Error(*held);
}

QCoro::Task<QList<QHostAddress>> NetworkTime::addresses()
{
    if (lookup_)
        co_return lookup_(host_);
    QHostAddress literal;
    if (literal.setAddress(host_)) {
        QList<QHostAddress> one;
        one.append(literal);
        co_return one;
    }
    // The system's resolver, within the time-out; nothing found when it takes longer.
    auto found = std::make_shared<QPromise<QList<QHostAddress>>>();
    QFuture<QList<QHostAddress>> future = found->future();
    found->start();
    auto settle = [found](const QList<QHostAddress>& addresses) {
        if (found->future().isFinished())
            return;
        found->addResult(addresses);
        found->finish();
    };
    QObject waiting; // drops the callbacks when this call ends
    QHostInfo::lookupHost(host_, &waiting, [settle](const QHostInfo& info) { settle(info.addresses()); });
    QTimer::singleShot(timeout_, &waiting, [settle] { settle({}); });
    const QList<QHostAddress> addresses = co_await future;
    co_return addresses;
}

QCoro::Task<NetworkTime::Answer> NetworkTime::query()
{
    const QList<QHostAddress> found = co_await addresses();
    if (found.isEmpty())
        throw Error(unreachable(host_));
    for (const QHostAddress& address : found) {
        if (refused_.contains(address))
            continue;
        Answer answer = co_await queryAt(address);
        if (!isKiss(answer.kiss, "DENY") && !isKiss(answer.kiss, "RSTR"))
            co_return answer;
        // The address refuses this workstation: it is never asked again.
        refused_.append(address);
        refusal_ = answer.kiss;
    }
    Answer refused;
    refused.kiss = refusal_;
    co_return refused;
}

QCoro::Task<NetworkTime::Answer> NetworkTime::queryAt(QHostAddress address)
{
    QElapsedTimer clock;
    clock.start();
    QUdpSocket socket;
    // A connected UDP socket takes datagrams from that address and port only.
    socket.connectToHost(address, port_);
    // Each datagram is read and timed as soon as it is told, whatever the wait below is doing.
    struct Arrival {
        QByteArray datagram;
        qint64 atMicros; // on `clock`
    };
    std::deque<Arrival> arrived;
    QObject::connect(&socket, &QUdpSocket::readyRead, &socket, [&socket, &arrived, &clock] {
        while (socket.hasPendingDatagrams()) {
            QByteArray datagram(std::max<qint64>(socket.pendingDatagramSize(), 0), Qt::Uninitialized);
            const qint64 n = socket.readDatagram(datagram.data(), datagram.size());
            if (n < 0)
                break;
            datagram.truncate(n);
            arrived.push_back({datagram, clock.nsecsElapsed() / 1000});
        }
    });

    uchar packet[48] = {};
    packet[0] = 0x23; // leap 0, version 4, mode 3 (client)
    const qint64 t0 = QDateTime::currentMSecsSinceEpoch() * 1000;
    const qint64 sentAt = clock.nsecsElapsed() / 1000;
    epochMicrosToNtp(t0, packet + 40);
    socket.write(reinterpret_cast<const char*>(packet), sizeof packet);

    const qint64 deadline = timeout_.count();
    while (true) {
        while (!arrived.empty()) {
            const Arrival arrival = arrived.front();
            arrived.pop_front();
            const auto* answer = reinterpret_cast<const uchar*>(arrival.datagram.constData());
            // Only a server answer to this request counts: mode 4, our transmit time echoed.
            if (arrival.datagram.size() < 48 || (answer[0] & 0x7) != 4 || std::memcmp(answer + 24, packet + 40, 8) != 0)
                continue;
            if (!knownVersion(answer))
                throw Error(noValidTime(host_));
            Answer taken;
            taken.kiss = kissOf(answer);
            if (!taken.kiss.isEmpty())
                co_return taken;
            const qint64 t3 = t0 + arrival.atMicros - sentAt;
            const qint64 t1 = ntpToEpochMicros(answer + 32);
            const qint64 t2 = ntpToEpochMicros(answer + 40);
            if (givesNoTime(answer, t1, t2))
                throw Error(noValidTime(host_));
            const qint64 roundTrip = std::max<qint64>((t3 - t0) - (t2 - t1), 0);
            if ((shortToMicros(answer + 4) + roundTrip) / 2 + shortToMicros(answer + 8) > kLongestRootDistanceMicros)
                throw Error(noValidTime(host_));
            const qint64 offset = ((t1 - t0) + (t2 - t3)) / 2;
            taken.epochMicros = t3 + offset;
            co_return taken;
        }
        const qint64 left = deadline - clock.elapsed();
        if (left <= 0)
            throw Error(unreachable(host_));
        co_await qCoro(&socket, &QUdpSocket::readyRead, std::chrono::milliseconds(left));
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
