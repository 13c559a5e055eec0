#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QNetworkRequest>
#include <QPair>
#include <QString>
#include <QCoroTask>
#include <chrono>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

namespace znt {

// One answer of an outside service.
struct HttpAnswer {
    int status = 0;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    bool streamed = false; // the body went to the caller as it arrived (Http::getStreamed)

    bool ok() const { return status >= 200 && status < 300; }
    QByteArray header(const QByteArray& name) const; // case-insensitive, empty when missing
    // The body as UTF-8: converted from the charset of the content type when one is named.
    QByteArray utf8Body() const;
    QString text() const { return QString::fromUtf8(utf8Body()); }
};

// Which redirects a request follows.
//
// Secrets stay with their service: a request that carries a token, a key, a password or a
// session cookie, anywhere in it (header, address or body), is sent with `SameOrigin`, the
// default. It then follows a redirect only to the same scheme, host and port; a redirect
// anywhere else is not followed and fails the request with znt::Error, so nothing is sent
// there and nothing counts as done. Every client of an outside service (database, identity,
// document store, storage, Odoo, NSYS) simply calls `send`/`get` without the argument.
//
// Only a request that carries no secret at all (a public feed, a public file) may pass
// `Redirects::NoLessSafe`: it follows redirects to any host, never from https to http.
// Code that talks to the QNetworkAccessManager itself (streamed downloads) sets the same
// policy with `Http::prepare`.
enum class Redirects { SameOrigin, NoLessSafe };

// Sends requests through the process-wide QNetworkAccessManager, each with the request
// time-out, for silence and for the slowest rate over that time (requireMinimumRate). `send`
// follows redirects itself, one new request per step, at most five steps. A
// request that gets no HTTP answer (no connection, time-out, dropped connection, a redirect it
// may not follow, too many redirects) throws znt::Error; any HTTP answer, error statuses
// included, is returned.
class Http {
public:
    Http(QNetworkAccessManager& network, std::chrono::milliseconds timeout);

    QCoro::Task<HttpAnswer> send(QByteArray verb, QNetworkRequest request, QByteArray body = {},
                                 Redirects redirects = Redirects::SameOrigin);
    QCoro::Task<HttpAnswer> get(QNetworkRequest request, Redirects redirects = Redirects::SameOrigin)
    {
        return send("GET", std::move(request), {}, redirects);
    }

    // A GET whose body, when the answer is a 2xx in UTF-8, is handed to `onBody` piece by piece
    // as it arrives (the answer's `body` then stays empty and `streamed` is set), so the caller
    // can work on it while the rest is still on its way. Any other answer is kept whole, as
    // `get` keeps it. A broken transfer fails as in `get`, after the pieces already handed over.
    QCoro::Task<HttpAnswer> getStreamed(QNetworkRequest request, std::function<void(QByteArrayView)> onBody);

    // Sets the time-out and the redirect policy on a request sent some other way. The
    // transfer's own time-out is set a little above `timeout`, as a backstop: the silence is
    // cut at `timeout` by requireMinimumRate, which every request gets.
    static void prepare(QNetworkRequest& request, std::chrono::milliseconds timeout, Redirects redirects);
    // Gives `reply`, just sent, its time-out of silence and its minimum rate, the latter as
    // curl's speed limit, each way on its own: the request's body from its first byte sent
    // until it is sent whole, the answer from its first byte received. The reply is aborted
    // (QNetworkReply::OperationCanceledError, told by lateMessage) once nothing moved either way
    // for `timeout`, measured on a precise clock (a stall shorter than the time-out completes),
    // or whenever a way has moved fewer than kSlowestRate bytes per second on average over the
    // last `timeout` not counting the stalls that ended within it (or the one going on), once
    // that window reaches back to its first byte. A stall is a silence of at least a quarter of
    // `timeout`: pieces a few hundred milliseconds apart are judged by their rate, so a trickle
    // is cut within about a time-out, and bytes trickled one before each time-out within about
    // two. Every request gets one, so that a server trickling bytes cannot hold it for ever
    // while a large transfer on a slow but live link still completes, however long it takes.
    static void requireMinimumRate(QNetworkReply* reply, std::chrono::milliseconds timeout);
    // Bytes per second.
    static constexpr qint64 kSlowestRate = 1024;
    // The message of a request to `host` that `reply` ended for lack of time: too slow
    // (requireMinimumRate: slower than the slowest rate, or silent after bytes had moved), else
    // silent for `timeout`.
    static QString lateMessage(const QNetworkReply& reply, const QString& host, std::chrono::milliseconds timeout);

    QNetworkAccessManager& network() { return network_; }
    std::chrono::milliseconds timeout() const { return timeout_; }

private:
    QCoro::Task<HttpAnswer> exchange(QByteArray verb, QNetworkRequest request, QByteArray body, Redirects redirects,
                                     std::function<void(QByteArrayView)> onBody);
    QCoro::Task<HttpAnswer> sendOnce(QByteArray verb, QNetworkRequest request, QByteArray body,
                                     std::function<void(QByteArrayView)> onBody);

    QNetworkAccessManager& network_;
    std::chrono::milliseconds timeout_;
};

// The error text a service put in its answer: the "error" member (a text, or an object's
// "message"), else the body itself, shortened.
QString serviceErrorText(const HttpAnswer& answer);

// Throws znt::Error("<service> : erreur <status> : <error text>") unless the status is 2xx.
void requireSuccess(const HttpAnswer& answer, const QString& service);

// Parses an address the way the REST clients do: characters a URL cannot hold (blank,
// accented letters) are percent-encoded, "?" and "#" keep their meaning.
QUrl parseAddress(const QString& address);

} // namespace znt
