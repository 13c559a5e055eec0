#pragma once

#include "util/date_time.h"

#include <QCoroTask>
#include <QString>
#include <chrono>

namespace znt {

// The network clock (SNTP). Every time stamp the system makes comes from here. A server that
// does not answer within the time-out fails the call; nothing waits for ever.
class NetworkTime {
public:
    NetworkTime(QString host, quint16 port, std::chrono::milliseconds timeout);

    QCoro::Task<qint64> nowEpochMicroseconds();
    QCoro::Task<DateTime> now();     // local time
    QCoro::Task<DateTime> nowUtc();

private:
    QString host_;
    quint16 port_;
    std::chrono::milliseconds timeout_;
};

} // namespace znt
