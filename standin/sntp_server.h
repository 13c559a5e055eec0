#pragma once

#include <QUdpSocket>

namespace standin {

class Standin;

// Answers SNTP requests on a loopback UDP port with the stand-in's clock, as real servers do:
// only requests in client mode, each with the request's version. It can be silenced, made to
// answer without a usable time or with a kiss-of-death, or to send stray answers first.
class SntpServer : public QObject {
    Q_OBJECT
public:
    enum class Reply {
        Time,                  // the stand-in's clock
        Rate,                  // kiss-of-death "RATE": a server telling the client to ask less
        Deny,                  // kiss-of-death "DENY": access denied
        Restricted,            // kiss-of-death "RSTR": access restricted
        Unsynchronised,        // leap indicator 3
        StratumUnsynchronised, // stratum 16, reference "INIT", an hour ahead
        NoTransmitTime,        // transmit time 0
        ReceiveAfterTransmit,  // transmit time an hour before the receive time
        VersionZero,           // version 0, an hour ahead
        VersionSeven,          // version 7, an hour ahead
        WideRootDispersion,    // a root dispersion of 20 s, an hour ahead
    };

    explicit SntpServer(Standin& standin);
    bool listen(quint16 port = 0);
    quint16 port() const { return socket_.localPort(); }
    void setSilent(bool silent) { silent_ = silent; }
    bool silent() const { return silent_; }
    void setReply(Reply reply) { reply_ = reply; }
    // Before each answer, two an hour ahead that a client must ignore: one in client mode, one
    // whose origin is not the request's transmit time.
    void setStrayAnswersFirst(bool stray) { strayFirst_ = stray; }
    int requestCount() const { return requests_; }

private:
    void onReadyRead();

    Standin& standin_;
    QUdpSocket socket_;
    bool silent_ = false;
    Reply reply_ = Reply::Time;
    bool strayFirst_ = false;
    int requests_ = 0;
};

} // namespace standin
