#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <chrono>
#include <memory>

namespace testing_support {

// A server on loopback that answers every request the same way, as a faulty server or a
// captive portal would: `head` (status line and headers, up to the blank line), then `body` in
// pieces of `pieceBytes`, one `interval` apart (all at once when `pieceBytes` is 0), then it
// closes the connection.
class RawServer {
public:
    struct Answer {
        QByteArray head;
        QByteArray body;
        int pieceBytes = 0;
        std::chrono::milliseconds interval{0};
    };

    explicit RawServer(Answer answer) : answer_(std::move(answer))
    {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection())
                serve(socket);
        });
    }

    // The address of `path` (starting with "/") on this server.
    QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path); }
    int requests() const { return requests_; }

private:
    void serve(QTcpSocket* socket)
    {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto* received = new QByteArray;
        QObject::connect(socket, &QObject::destroyed, [received] { delete received; });
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
            const bool started = received->contains("\r\n\r\n");
            *received += socket->readAll();
            if (started || !received->contains("\r\n\r\n"))
                return;
            ++requests_;
            socket->write(answer_.head);
            if (answer_.pieceBytes <= 0) {
                socket->write(answer_.body);
                socket->disconnectFromHost();
                return;
            }
            auto* timer = new QTimer(socket);
            auto sent = std::make_shared<qsizetype>(0);
            QObject::connect(timer, &QTimer::timeout, socket, [this, socket, timer, sent] {
                if (*sent >= answer_.body.size()) {
                    timer->stop();
                    socket->disconnectFromHost();
                    return;
                }
                socket->write(answer_.body.mid(*sent, answer_.pieceBytes));
                *sent += answer_.pieceBytes;
            });
            timer->start(answer_.interval);
        });
    }

    QTcpServer server_;
    Answer answer_;
    int requests_ = 0;
};

} // namespace testing_support
