#pragma once

#include <QUdpSocket>

namespace standin {

class Standin;

// Answers SNTP requests on a loopback UDP port with the stand-in's clock; can be silenced, or
// made to answer without a usable time.
class SntpServer : public QObject {
    Q_OBJECT
public:
    enum class Reply {
        Time,           // the stand-in's clock
        Refusal,        // stratum 0, reference "RATE": a server telling the client to ask less
        Unsynchronised, // leap indicator 3
        NoTransmitTime, // transmit time 0
    };

    explicit SntpServer(Standin& standin);
    bool listen(quint16 port = 0);
    quint16 port() const { return socket_.localPort(); }
    void setSilent(bool silent) { silent_ = silent; }
    bool silent() const { return silent_; }
    void setReply(Reply reply) { reply_ = reply; }
    int requestCount() const { return requests_; }

private:
    void onReadyRead();

    Standin& standin_;
    QUdpSocket socket_;
    bool silent_ = false;
    Reply reply_ = Reply::Time;
    int requests_ = 0;
};

} // namespace standin
