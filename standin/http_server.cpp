#include "http_server.h"

#include "json/json_writer.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace standin {

namespace {

const char* reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 412: return "Precondition Failed";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

constexpr qsizetype kMaxHeader = 64 * 1024;
constexpr qsizetype kMaxBody = 256 * 1024 * 1024;
const char* kBufferProperty = "standinBuffer";

} // namespace

QByteArray HttpRequest::header(const QByteArray& name) const
{
    for (const auto& [k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

QString HttpRequest::queryValue(const QString& key) const
{
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

HttpResponse HttpResponse::json(int status, const boost::json::value& body)
{
    return jsonText(status, znt::json::toJsonBytes(body));
}

HttpResponse HttpResponse::jsonText(int status, QByteArray body)
{
    HttpResponse r;
    r.status = status;
    r.body = std::move(body);
    r.setHeader("Content-Type", "application/json; charset=utf-8");
    return r;
}

HttpResponse HttpResponse::error(int status, const QString& message)
{
    QByteArray escaped = znt::json::toJsonBytes(boost::json::value(message.toStdString()));
    return jsonText(status, "{\"error\":" + escaped + "}");
}

HttpResponse HttpResponse::bytes(int status, QByteArray body, QByteArray contentType)
{
    HttpResponse r;
    r.status = status;
    r.body = std::move(body);
    r.setHeader("Content-Type", contentType);
    return r;
}

void HttpResponse::setHeader(const QByteArray& name, const QByteArray& value)
{
    for (auto& [k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0) {
            v = value;
            return;
        }
    headers.append({name, value});
}

HttpServer::HttpServer(QObject* parent) : QObject(parent)
{
    acceptRetry_.setSingleShot(true);
    acceptRetry_.setInterval(100);
    connect(&acceptRetry_, &QTimer::timeout, this, &HttpServer::resumeAccepting);
}

bool HttpServer::listen(const QHostAddress& address, quint16 port)
{
    if (!server_.listen(address, port))
        return false;
    // The server's own accepting would spin on a full descriptor table (each failed accept
    // leaves the socket readable and says nothing): connections are taken here instead.
    server_.pauseAccepting();
    waiting_ = new QSocketNotifier(server_.socketDescriptor(), QSocketNotifier::Read, this);
    connect(waiting_, &QSocketNotifier::activated, this, &HttpServer::acceptWaiting);
    return true;
}

void HttpServer::acceptWaiting()
{
    const int listening = int(server_.socketDescriptor());
    while (true) {
        const int descriptor = ::accept4(listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (descriptor >= 0) {
            auto* socket = new QTcpSocket(this);
            if (socket->setSocketDescriptor(descriptor))
                serve(socket);
            else {
                ::close(descriptor);
                delete socket;
            }
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            waiting_->setEnabled(false);
            acceptRetry_.start();
        }
        return; // nothing more waiting (EAGAIN), or paused
    }
}

void HttpServer::resumeAccepting()
{
    if (!waiting_ || waiting_->isEnabled())
        return;
    acceptRetry_.stop();
    waiting_->setEnabled(true);
}

void HttpServer::serve(QTcpSocket* socket)
{
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // Its descriptor is free once it is gone.
    connect(socket, &QObject::destroyed, this, &HttpServer::resumeAccepting);
}

void HttpServer::onReadyRead(QTcpSocket* socket)
{
    QByteArray buffer = socket->property(kBufferProperty).toByteArray() + socket->readAll();
    while (true) {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0) {
            if (buffer.size() > kMaxHeader)
                socket->abort();
            break;
        }
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        if (requestLine.size() < 3) {
            socket->abort();
            return;
        }
        HttpRequest request;
        request.method = requestLine[0];
        request.target = requestLine[1];
        qsizetype contentLength = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            QByteArray name = line.left(colon).trimmed();
            QByteArray value = line.mid(colon + 1).trimmed();
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                contentLength = value.toLongLong();
            request.headers.append({name, value});
        }
        if (contentLength < 0 || contentLength > kMaxBody) {
            socket->abort();
            return;
        }
        if (buffer.size() < headerEnd + 4 + contentLength)
            break;
        request.body = buffer.mid(headerEnd + 4, contentLength);
        buffer.remove(0, headerEnd + 4 + contentLength);

        const qsizetype q = request.target.indexOf('?');
        request.rawPath = q < 0 ? request.target : request.target.left(q);
        request.path = QUrl::fromPercentEncoding(request.rawPath);
        if (q >= 0)
            request.query = QUrlQuery(QString::fromUtf8(request.target.mid(q + 1)));
        respond(socket, request);
        if (socket->state() != QAbstractSocket::ConnectedState)
            return;
    }
    socket->setProperty(kBufferProperty, buffer);
}

void HttpServer::releaseHeld()
{
    const QList<std::function<void()>> held = std::exchange(held_, {});
    for (const auto& send : held)
        send();
}

void HttpServer::respond(QTcpSocket* socket, const HttpRequest& request)
{
    HttpResponse response = handler_ ? handler_(request) : HttpResponse::error(404, QStringLiteral("Not found"));
    if (response.servedLater) {
        // Served when its time comes even if the client has gone meanwhile; answered if not.
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(response.delayMs, this, [this, guard, request, serve = std::move(response.servedLater)] {
            const HttpResponse served = serve();
            if (guard)
                answer(guard, request, served);
        });
        return;
    }
    answer(socket, request, response);
}

void HttpServer::answer(QTcpSocket* socket, const HttpRequest& request, const HttpResponse& response)
{
    if (response.drop) {
        socket->abort();
        return;
    }
    if (response.hang) {
        hung_.append(socket);
        return;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto& [k, v] : response.headers)
        out += k + ": " + v + "\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    const bool close = request.header("Connection").compare("close", Qt::CaseInsensitive) == 0;
    out += close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    // The body is written on its own, not appended, so that a large answer is not copied.
    const QByteArray body = request.method != "HEAD" ? response.body : QByteArray();
    QPointer<QTcpSocket> guard(socket);
    auto send = [guard, out, body, close] {
        if (!guard)
            return;
        guard->write(out);
        guard->write(body);
        if (close)
            guard->disconnectFromHost();
    };
    if (response.held)
        held_.append(send);
    else if (response.delayMs > 0)
        QTimer::singleShot(response.delayMs, socket, send);
    else
        send();
}

void HttpServer::releaseHung()
{
    const QList<QPointer<QTcpSocket>> hung = std::exchange(hung_, {});
    for (const QPointer<QTcpSocket>& socket : hung)
        if (socket)
            socket->abort();
}

} // namespace standin
