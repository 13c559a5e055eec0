#pragma once

#include <QUdpSocket>

namespace standin {

class Standin;

// Answers SNTP requests on a loopback UDP port with the stand-in's clock; can be silenced.
class SntpServer : public QObject {
    Q_OBJECT
public:
    explicit SntpServer(Standin& standin);
    bool listen(quint16 port = 0);
    quint16 port() const { return socket_.localPort(); }
    void setSilent(bool silent) { silent_ = silent; }
    bool silent() const { return silent_; }

private:
    void onReadyRead();

    Standin& standin_;
    QUdpSocket socket_;
    bool silent_ = false;
};

} // namespace standin
