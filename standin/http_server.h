#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QPair>
#include <QString>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTimer>
#include <QUrlQuery>
#include <functional>

namespace boost::json { class value; }

namespace standin {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest {
    QByteArray method;
    QByteArray target;    // as sent: path and query, still encoded
    QByteArray rawPath;   // path part of the target, still encoded
    QString path;         // path part, percent-decoded
    QUrlQuery query;      // decoded query items
    HeaderList headers;
    QByteArray body;

    QByteArray header(const QByteArray& name) const; // case-insensitive; empty when missing
    QString queryValue(const QString& key) const;    // fully decoded
    bool hasQuery(const QString& key) const { return query.hasQueryItem(key); }
};

struct HttpResponse {
    int status = 200;
    HeaderList headers;
    QByteArray body;
    int delayMs = 0;   // answer only after this delay
    bool held = false; // answer only when the server's held answers are released
    bool drop = false; // close the connection without answering
    bool hang = false; // never answer; the connection stays open until releaseHung() or the stop
    // Set: the request is served only once delayMs is over (this gives its answer then, sent
    // while the connection is still open).
    std::function<HttpResponse()> servedLater;

    static HttpResponse json(int status, const boost::json::value& body);
    static HttpResponse jsonText(int status, QByteArray body);
    static HttpResponse error(int status, const QString& message); // {"error": message}
    static HttpResponse bytes(int status, QByteArray body, QByteArray contentType);
    void setHeader(const QByteArray& name, const QByteArray& value);
};

// A small HTTP/1.1 server on loopback: keep-alive connections, Content-Length bodies, one
// handler for every request. Runs in the event loop of its thread.
class HttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    explicit HttpServer(QObject* parent = nullptr);
    bool listen(const QHostAddress& address, quint16 port);
    quint16 port() const { return server_.serverPort(); }
    void setHandler(Handler handler) { handler_ = std::move(handler); }
    // Closes the connections of the requests left unanswered on purpose.
    void releaseHung();
    // Sends the answers kept back so far (HttpResponse::held), in the order they were made.
    void releaseHeld();

private:
    // Takes the connections waiting. With the process's descriptor table full none can be
    // taken, and the listening socket stays readable: accepting then pauses until a connection
    // of its own closes or a moment has passed (a descriptor freed elsewhere), rather than
    // failing again at every turn of the event loop.
    void acceptWaiting();
    void resumeAccepting();
    void serve(QTcpSocket* socket);
    void onReadyRead(QTcpSocket* socket);
    void respond(QTcpSocket* socket, const HttpRequest& request);
    void answer(QTcpSocket* socket, const HttpRequest& request, const HttpResponse& response);

    QTcpServer server_; // listens; its connections are taken by acceptWaiting()
    QSocketNotifier* waiting_ = nullptr;
    QTimer acceptRetry_;
    Handler handler_;
    QList<QPointer<QTcpSocket>> hung_;
    QList<std::function<void()>> held_;
};

} // namespace standin
