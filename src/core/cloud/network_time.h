#pragma once

#include "util/date_time.h"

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
class NetworkTime {
public:
    static constexpr std::chrono::milliseconds kReusePeriod{60'000};
    static constexpr std::chrono::milliseconds kClockDisagreement{2'000};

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

private:
    QCoro::Task<qint64> query();
    bool readingServes(qint64 monotonic, qint64 wall) const;

    QString host_;
    quint16 port_;
    std::chrono::milliseconds timeout_;
    std::chrono::milliseconds reusePeriod_ = kReusePeriod;
    std::optional<qint64> offsetMicros_; // network time minus the monotonic clock, as last read
    qint64 readAtMicros_ = 0;            // monotonic clock at that reading
    qint64 readAtWallMicros_ = 0;        // wall clock at that reading
    Clocks clocks_;
};

} // namespace znt
