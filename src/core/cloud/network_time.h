#pragma once

#include "util/date_time.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QCoroTask>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

namespace znt {

// The network clock (SNTP). Every time stamp the system makes comes from here. A server that
// does not answer within the time-out, or answers without a usable time (a refusal, an
// unsynchronised clock), fails the call; nothing waits for ever.
//
// The offset of a reading from this machine's monotonic clock is reused for a while (now is
// then the monotonic clock plus that offset): public time servers refuse clients that ask more
// often, and a few seconds' drift of the monotonic clock is far below what a time stamp needs.
// The monotonic clock stops while the machine sleeps: when the wall clock has moved on from the
// reading by more (or less) than kClockDisagreement beyond the monotonic clock, the machine was
// suspended (or its clock set) and the reading no longer serves.
//
// An answer is taken as real time clients take it: a server that is not synchronised (leap
// indicator 3, stratum 16 and above), one with no transmit time or with a receive time after its
// transmit time, an answer of a version other than 1 to 4, or one whose root distance (half the
// root delay and the round trip, plus the root dispersion) is over 1.5 s gives no time. A
// datagram that is not the answer to this request is ignored and the wait goes on; each is timed
// when it arrives. A kiss-of-death is obeyed. After "RATE" the server is not asked again for a
// wait that doubles with each "RATE" (15 s at first, about 17 min at most, measured on the
// monotonic clock or on the wall clock when it moved further, as across a sleep), back to its
// first length after a good answer. After "DENY" or "RSTR" the address that sent it is not asked
// again; the configured name's other addresses still are, and once every one of them refused, a
// time stamp fails at once. Meanwhile the last reading serves for as long as the clocks agree
// with it (the period aside); with none, a time stamp fails at once, saying why.
class NetworkTime {
public:
    static constexpr std::chrono::milliseconds kReusePeriod{60'000};
    static constexpr std::chrono::milliseconds kClockDisagreement{2'000};
    static constexpr std::chrono::milliseconds kFirstKissWait{15'000};
    static constexpr std::chrono::milliseconds kLongestKissWait{1'024'000};

    // This machine's clocks, in microseconds: the monotonic one and the wall clock.
    struct Clocks {
        std::function<qint64()> monotonic;
        std::function<qint64()> wall;
    };

    NetworkTime(QString host, quint16 port, std::chrono::milliseconds timeout);

    QCoro::Task<qint64> nowEpochMicroseconds();
    QCoro::Task<DateTime> now();     // local time
    QCoro::Task<DateTime> nowUtc();

    // How long a reading serves (kReusePeriod unless set; 0: a query for every call).
    void setReusePeriod(std::chrono::milliseconds period) { reusePeriod_ = period; }
    // Other clocks than the machine's (tests); a member left empty keeps the machine's.
    void setClocks(Clocks clocks);
    // The addresses the server's name stands for, in the order they are asked.
    using Lookup = std::function<QList<QHostAddress>(const QString& host)>;
    // Another lookup than the system's resolver (tests); empty keeps the system's.
    void setLookup(Lookup lookup) { lookup_ = std::move(lookup); }

private:
    // A server's answer: its time, or the code of its kiss-of-death.
    struct Answer {
        qint64 epochMicros = 0;
        QByteArray kiss;
    };
    // Asks the name's addresses that did not refuse this workstation, in turn while they refuse
    // it; the answer is "DENY" or "RSTR" once none is left.
    QCoro::Task<Answer> query();
    QCoro::Task<Answer> queryAt(QHostAddress address);
    QCoro::Task<QList<QHostAddress>> addresses();
    bool readingServes(qint64 monotonic, qint64 wall) const;
    bool clocksAgree(qint64 monotonic, qint64 wall) const;
    // Why the server may not be asked now ("RATE" obeyed), or nothing.
    std::optional<QString> heldOff(qint64 monotonic, qint64 wall) const;
    void slowDown(qint64 monotonic, qint64 wall);

    QString host_;
    quint16 port_;
    std::chrono::milliseconds timeout_;
    std::chrono::milliseconds reusePeriod_ = kReusePeriod;
    std::optional<qint64> offsetMicros_; // network time minus the monotonic clock, as last read
    qint64 readAtMicros_ = 0;            // monotonic clock at that reading
    qint64 readAtWallMicros_ = 0;        // wall clock at that reading
    // The last "RATE": the clocks then, and the wait it asks for (0: none came).
    qint64 kissAtMicros_ = 0;
    qint64 kissAtWallMicros_ = 0;
    std::chrono::milliseconds kissWait_{0};
    QList<QHostAddress> refused_; // the addresses that said "DENY" or "RSTR"
    QByteArray refusal_;          // what the last of them said
    Clocks clocks_;
    Lookup lookup_;
};

} // namespace znt
