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
#include <vector>

namespace testing_support {

// A server on loopback that answers every request the same way, as a faulty server or a
// captive portal would: once the request is in (its head, and the body its Content-Length
// announces), and `silence` later, `head` (status line and headers, up to the blank line) and
// the first piece of `body`, then its next pieces of `pieceBytes`, one `interval` apart (all at
// once when `pieceBytes` is 0), the second `stall` after the first, and the next after a silence
// of each of `laterStalls` once that much of the body is out, then it closes the connection.
// Silences are kept on a precise timer: a stall just under a time-out stays under it.
class RawServer {
public:
    struct Answer {
        QByteArray head;
        QByteArray body;
        int pieceBytes = 0;
        std::chrono::milliseconds interval{0};
        std::chrono::milliseconds silence{0};
        std::chrono::milliseconds stall{0}; // a silence after the first piece
        struct Stall {
            qsizetype after; // bytes of the body sent
            std::chrono::milliseconds length;
        };
        std::vector<Stall> laterStalls{};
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
        struct Request {
            QByteArray received;
            bool answered = false;
        };
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto* request = new Request;
        QObject::connect(socket, &QObject::destroyed, [request] { delete request; });
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
            request->received += socket->readAll();
            if (request->answered || !wholeRequest(request->received))
                return;
            request->answered = true;
            ++requests_;
            QTimer::singleShot(answer_.silence, socket, [this, socket] { answer(socket); });
        });
    }

    // Whether `received` holds a request's head and the whole body it announces.
    static bool wholeRequest(const QByteArray& received)
    {
        const qsizetype headEnd = received.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return false;
        qint64 length = 0;
        for (const QByteArray& line : received.left(headEnd).split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().compare("content-length", Qt::CaseInsensitive) == 0)
                length = line.mid(colon + 1).trimmed().toLongLong();
        }
        return received.size() - (headEnd + 4) >= length;
    }

    void answer(QTcpSocket* socket)
    {
        socket->write(answer_.head);
        if (answer_.pieceBytes <= 0) {
            socket->write(answer_.body);
            socket->disconnectFromHost();
            return;
        }
        auto* timer = new QTimer(socket);
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(answer_.interval);
        auto sent = std::make_shared<qsizetype>(0);
        QObject::connect(timer, &QTimer::timeout, socket, [this, socket, timer, sent] { sendPiece(socket, timer, sent); });
        // The first piece with the head.
        if (!sendPiece(socket, timer, sent))
            return;
        if (answer_.stall.count() == 0)
            timer->start();
        else
            pause(answer_.stall, socket, timer, sent);
    }

    // Sends the body's next piece; false once the pieces stopped coming one interval apart
    // (the body is out, or a stall begins).
    bool sendPiece(QTcpSocket* socket, QTimer* timer, const std::shared_ptr<qsizetype>& sent)
    {
        if (*sent >= answer_.body.size()) {
            timer->stop();
            socket->disconnectFromHost();
            return false;
        }
        socket->write(answer_.body.mid(*sent, answer_.pieceBytes));
        *sent += answer_.pieceBytes;
        for (const Answer::Stall& stall : answer_.laterStalls) {
            if (stall.after > *sent - answer_.pieceBytes && stall.after <= *sent) {
                pause(stall.length, socket, timer, sent);
                return false;
            }
        }
        return true;
    }

    // Stops the pieces for `length`; the next one comes when it is over.
    void pause(std::chrono::milliseconds length, QTcpSocket* socket, QTimer* timer, const std::shared_ptr<qsizetype>& sent)
    {
        timer->stop();
        QTimer::singleShot(length, Qt::PreciseTimer, timer, [this, socket, timer, sent] {
            if (sendPiece(socket, timer, sent))
                timer->start();
        });
    }

    QTcpServer server_;
    Answer answer_;
    int requests_ = 0;
};

} // namespace testing_support
