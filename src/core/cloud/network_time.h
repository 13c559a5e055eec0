#pragma once

#include "util/date_time.h"

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <optional>

namespace znt {

// The network clock (SNTP). Every time stamp the system makes comes from here. A server that
// does not answer within the time-out, or answers without a usable time (a refusal, an
// unsynchronised clock), fails the call; nothing waits for ever.
//
// The offset of a reading from this machine's monotonic clock is reused for a while (now is
// then the monotonic clock plus that offset): public time servers refuse clients that ask more
// often, and a few seconds' drift of the monotonic clock is far below what a time stamp needs.
class NetworkTime {
public:
    static constexpr std::chrono::milliseconds kReusePeriod{60'000};

    NetworkTime(QString host, quint16 port, std::chrono::milliseconds timeout);

    QCoro::Task<qint64> nowEpochMicroseconds();
    QCoro::Task<DateTime> now();     // local time
    QCoro::Task<DateTime> nowUtc();

    // How long a reading serves (kReusePeriod unless set; 0: a query for every call).
    void setReusePeriod(std::chrono::milliseconds period) { reusePeriod_ = period; }

private:
    QCoro::Task<qint64> query();
    qint64 monotonicMicroseconds() const;

    QString host_;
    quint16 port_;
    std::chrono::milliseconds timeout_;
    std::chrono::milliseconds reusePeriod_ = kReusePeriod;
    std::optional<qint64> offsetMicros_; // network time minus the monotonic clock, as last read
    qint64 readAtMicros_ = 0;            // monotonic clock at that reading
};

} // namespace znt
