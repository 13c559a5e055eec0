#include "cloud/http.h"

#include "error.h"
#include "json/json_value.h"

#include <boost/json/object.hpp>
#include <QCoroNetworkReply>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <memory>

namespace znt {

QByteArray HttpAnswer::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

namespace {

// The character set a content type names, lower-case; empty when it names none.
QByteArray charsetOf(const QByteArray& contentType)
{
    const QByteArray type = contentType.toLower();
    const qsizetype at = type.indexOf("charset=");
    if (at < 0)
        return {};
    QByteArray charset = type.mid(at + 8).trimmed();
    if (qsizetype end = charset.indexOf(';'); end >= 0)
        charset.truncate(end);
    charset = charset.trimmed();
    if (charset.startsWith('"') && charset.endsWith('"') && charset.size() >= 2)
        charset = charset.mid(1, charset.size() - 2);
    return charset;
}

bool isUtf8(const QByteArray& charset) { return charset.isEmpty() || charset == "utf-8" || charset == "utf8"; }

} // namespace

QByteArray HttpAnswer::utf8Body() const
{
    const QByteArray charset = charsetOf(header("Content-Type"));
    if (isUtf8(charset))
        return body;
    QStringDecoder decoder(charset.constData());
    if (!decoder.isValid())
        return body;
    return QString(decoder(body)).toUtf8();
}

Http::Http(QNetworkAccessManager& network, std::chrono::milliseconds timeout)
    : network_(network), timeout_(timeout)
{
}

namespace {

// Enough for a service that moved once or twice; a longer chain is a loop.
constexpr int kMaxRedirects = 5;

int portOf(const QUrl& url) { return url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80); }

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && portOf(a) == portOf(b);
}

bool isRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

// The transfer's own time-out: a quarter above the request's, for requireMinimumRate cuts the
// silence itself on a precise clock, while the network access's timer is coarse and may fire a
// twentieth early. Every progress of the request's body is told, so that its last byte sent
// before a stall is known when it was sent.
void setTimeOut(QNetworkRequest& request, std::chrono::milliseconds timeout)
{
    request.setTransferTimeout(int(timeout.count() + timeout.count() / 4));
    request.setAttribute(QNetworkRequest::EmitAllUploadProgressSignalsAttribute, true);
}

} // namespace

void Http::prepare(QNetworkRequest& request, std::chrono::milliseconds timeout, Redirects redirects)
{
    setTimeOut(request, timeout);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         redirects == Redirects::SameOrigin ? QNetworkRequest::SameOriginRedirectPolicy
                                                            : QNetworkRequest::NoLessSafeRedirectPolicy);
}

namespace {

// Set on a reply that requireMinimumRate aborted.
constexpr char kTooSlowProperty[] = "zntTooSlow";

bool wasTooSlow(const QNetworkReply& reply) { return reply.property(kTooSlowProperty).toBool(); }

} // namespace

void Http::requireMinimumRate(QNetworkReply* reply, std::chrono::milliseconds timeout)
{
    // One way of the transfer: the request's body sent, or the answer received. Its rate counts
    // from its first byte, so that a silence before it (a connection slow to open, a server
    // thinking) is left to the time-out of silence alone; and a stall after it that the
    // time-out allows (a server pausing a moment) is not counted either: the window a way is
    // judged over holds a period of time that moved, the stalls inside it (the one going on
    // too) set aside, so that a link that stalls now and then, each stall shorter than the
    // time-out, is judged by what it moves between them. A stall is a silence of at least a
    // quarter of the period: pieces that come a few hundred milliseconds apart are a link
    // moving slowly, judged by its rate. The window reaches back at most two periods, and a way
    // mostly stalled in those must still have moved half a period's worth: bytes trickled one
    // before each time-out are still cut, within about two periods.
    struct Way {
        qint64 bytes = 0;
        qint64 firstAt = -1;  // milliseconds since the start; -1 before its first byte
        qint64 lastMove = -1;
        qint64 heardAt = -1;  // the last sign of it: a byte, or the answer's head
        bool done = false;    // a request body sent whole
        // (milliseconds since the start, bytes by then), oldest first: the newest mark at or
        // before the furthest a window can reach, then those after it.
        std::deque<std::pair<qint64, qint64>> marks;
        // The stalls between moves, (start, end), oldest first.
        std::deque<std::pair<qint64, qint64>> stalls;

        void count(qint64 total, qint64 now, qint64 stall)
        {
            if (total <= bytes)
                return;
            heardAt = now;
            if (firstAt < 0) {
                firstAt = now;
                marks.emplace_back(now, 0);
            } else if (now - lastMove >= stall) {
                stalls.emplace_back(lastMove, now);
            }
            bytes = total;
            lastMove = now;
        }
        // The window ending `now`: where it starts, and the time its bytes are judged over.
        // Back from `now`, the time that moved is counted and the stalls are set aside, until a
        // period was counted, or two periods back (then at least half a period is judged).
        std::pair<qint64, qint64> window(qint64 now, qint64 period, qint64 stall) const
        {
            const qint64 furthest = now - 2 * period;
            qint64 at = now;
            qint64 moved = 0;
            // Passes back over the time that moved after the stall [from, to], then over the
            // stall; true once the window is whole.
            auto pass = [&](qint64 from, qint64 to) {
                to = std::max(to, furthest);
                if (moved + (at - to) >= period) {
                    at -= period - moved;
                    moved = period;
                    return true;
                }
                moved += at - to;
                at = std::max(from, furthest);
                return at == furthest;
            };
            bool whole = now - lastMove >= stall && pass(lastMove, now);
            for (auto s = stalls.rbegin(); !whole && s != stalls.rend(); ++s)
                whole = pass(s->first, s->second);
            if (!whole)
                pass(furthest, furthest);
            return {at, std::max(moved, period / 2)};
        }
        // Whether this way has been slower than the slowest rate over its window (one that does
        // not yet reach back to its first byte is not judged, nor one that moved nothing for
        // about the period: the time-out of silence ends that one).
        bool tooSlow(qint64 now, qint64 period, qint64 interval, qint64 stall)
        {
            if (firstAt < 0 || done)
                return false;
            marks.emplace_back(now, bytes);
            const qint64 furthest = now - 2 * period - interval;
            while (marks.size() > 1 && marks[1].first <= furthest)
                marks.pop_front();
            while (!stalls.empty() && stalls.front().second <= furthest)
                stalls.pop_front();
            const auto [start, judged] = window(now, period, stall);
            if (start < firstAt)
                return false;
            auto atStart = std::upper_bound(marks.begin(), marks.end(), start,
                                            [](qint64 t, const std::pair<qint64, qint64>& mark) { return t < mark.first; });
            const qint64 before = atStart == marks.begin() ? 0 : std::prev(atStart)->second;
            if ((bytes - before) * 1000 >= kSlowestRate * judged)
                return false;
            return now - lastMove < period - interval;
        }
    };
    struct Window {
        QElapsedTimer clock;
        Way sent;
        Way received;

        // Milliseconds since the start at which the transfer last moved either way.
        qint64 heardAt() const { return std::max({qint64(0), sent.heardAt, received.heardAt}); }
        // Whether bytes of the answer came, or the body was on its way: a silence then is a link
        // too slow, not a server that never answered.
        bool partway() const { return received.heardAt >= 0 || (sent.firstAt >= 0 && !sent.done); }
    };
    const qint64 period = std::max<qint64>(timeout.count(), 1);
    const qint64 interval = std::clamp<qint64>(period / 10, 10, 1000);
    const qint64 stall = std::max(period / 4, interval);
    auto window = std::make_shared<Window>();
    window->clock.start();
    // The body's whole length: the one its request announces (a body handed over as it is made
    // is told as far as it has been read), else the one the progress tells.
    bool announced = false;
    const qint64 bodyLength = reply->request().header(QNetworkRequest::ContentLengthHeader).toLongLong(&announced);
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [window, announced, bodyLength, stall](qint64 sent, qint64 total) {
        window->sent.count(sent, window->clock.elapsed(), stall);
        const qint64 whole = announced ? bodyLength : total;
        if (whole > 0 && sent >= whole)
            window->sent.done = true;
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [window, stall](qint64 received, qint64) { window->received.count(received, window->clock.elapsed(), stall); });
    // The progress of an answer is told at most every 100 ms; each piece that comes is heard.
    auto heard = [window] { window->received.heardAt = window->clock.elapsed(); };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, heard);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, heard);
    auto* timer = new QTimer(reply);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(int(interval));
    // Ends the transfer, told as too slow when it was, or when bytes had moved before its silence.
    auto cut = [reply, window](bool tooSlow) {
        if (!reply->isRunning())
            return;
        if (tooSlow || window->partway())
            reply->setProperty(kTooSlowProperty, true);
        reply->abort();
    };
    QObject::connect(timer, &QTimer::timeout, reply, [reply, timer, window, period, interval, stall, cut] {
        const qint64 now = window->clock.elapsed();
        const bool sentTooSlowly = window->sent.tooSlow(now, period, interval, stall);
        const bool receivedTooSlowly = window->received.tooSlow(now, period, interval, stall);
        if (sentTooSlowly || receivedTooSlowly) {
            timer->stop();
            cut(true);
            return;
        }
        if (now - window->heardAt() < period)
            return;
        // Silent for the time-out, as far as this thread has been told: judged again once the
        // events already on their way from the network are in, so that a byte that came just
        // before the time-out ends the silence rather than the transfer.
        timer->stop();
        QMetaObject::invokeMethod(
            reply,
            [reply, timer, window, period, cut] {
                if (!reply->isRunning())
                    return;
                if (window->clock.elapsed() - window->heardAt() < period)
                    timer->start();
                else
                    cut(false);
            },
            Qt::QueuedConnection);
    });
    QObject::connect(reply, &QNetworkReply::finished, timer, &QTimer::stop);
    timer->start();
}

QString Http::lateMessage(const QNetworkReply& reply, const QString& host, std::chrono::milliseconds timeout)
{
    const double seconds = double(timeout.count()) / 1000.0;
    if (wasTooSlow(reply))
        return QStringLiteral("Transfert trop lent : moins de %1 Kio/s échangé avec %2 pendant %3 s.")
            .arg(kSlowestRate / 1024)
            .arg(host)
            .arg(seconds);
    return QStringLiteral("Délai dépassé : pas de réponse de %1 après %2 s.").arg(host).arg(seconds);
}

// Redirects are followed here, one new request per step, rather than by the network access
// manager: under load it could send the redirected request's original a second time.
QCoro::Task<HttpAnswer> Http::send(QByteArray verb, QNetworkRequest request, QByteArray body, Redirects redirects)
{
    return exchange(std::move(verb), std::move(request), std::move(body), redirects, {});
}

QCoro::Task<HttpAnswer> Http::getStreamed(QNetworkRequest request, std::function<void(QByteArrayView)> onBody)
{
    return exchange("GET", std::move(request), {}, Redirects::SameOrigin, std::move(onBody));
}

QCoro::Task<HttpAnswer> Http::exchange(QByteArray verb, QNetworkRequest request, QByteArray body, Redirects redirects,
                                       std::function<void(QByteArrayView)> onBody)
{
    setTimeOut(request, timeout_);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (int followed = 0;; ++followed) {
        HttpAnswer answer = co_await sendOnce(verb, request, body, onBody);
        const QByteArray location = answer.header("Location");
        if (!isRedirect(answer.status) || location.isEmpty())
            co_return answer;
        const QUrl from = request.url();
        const QUrl to = from.resolved(QUrl::fromEncoded(location));
        const bool web = to.scheme() == QLatin1String("https") || to.scheme() == QLatin1String("http");
        if (!to.isValid() || !web || (redirects == Redirects::SameOrigin && !sameOrigin(from, to)))
            throw Error(QStringLiteral("Redirection refusée : %1 renvoie vers un autre serveur.").arg(from.host()));
        if (from.scheme() == QLatin1String("https") && to.scheme() != QLatin1String("https"))
            throw Error(QStringLiteral("Redirection refusée : %1 renvoie vers une adresse non chiffrée.").arg(from.host()));
        if (followed == kMaxRedirects)
            throw Error(QStringLiteral("Trop de redirections depuis %1.").arg(from.host()));
        // As browsers do: "see other" (and a moved POST) is fetched with GET; 307 and 308 keep
        // the method and the body.
        if ((answer.status == 303 && verb != "HEAD") || ((answer.status == 301 || answer.status == 302) && verb == "POST")) {
            verb = "GET";
            body.clear();
        }
        request.setUrl(to);
    }
}

QCoro::Task<HttpAnswer> Http::sendOnce(QByteArray verb, QNetworkRequest request, QByteArray body,
                                       std::function<void(QByteArrayView)> onBody)
{
    QNetworkReply* raw = nullptr;
    if (verb == "GET")
        raw = network_.get(request);
    else if (verb == "DELETE" && body.isEmpty())
        raw = network_.deleteResource(request);
    else
        raw = network_.sendCustomRequest(request, verb, body);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(raw, [](QNetworkReply* r) { r->deleteLater(); });
    requireMinimumRate(raw, timeout_);
    // Streaming is decided at the first piece of the body, when the status and the headers are
    // known: only a 2xx in UTF-8 goes to `onBody` (a redirect's body never does).
    enum class Streaming { Undecided, Yes, No };
    Streaming streaming = onBody ? Streaming::Undecided : Streaming::No;
    auto pass = [&] {
        if (streaming == Streaming::Undecided) {
            const int code = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const bool utf8 = isUtf8(charsetOf(raw->rawHeader("Content-Type")));
            streaming = code >= 200 && code < 300 && utf8 ? Streaming::Yes : Streaming::No;
        }
        if (streaming != Streaming::Yes)
            return;
        while (raw->bytesAvailable() > 0) {
            const QByteArray piece = raw->read(raw->bytesAvailable());
            onBody(piece);
        }
    };
    QMetaObject::Connection passing;
    if (onBody)
        passing = QObject::connect(raw, &QIODevice::readyRead, raw, pass);
    co_await reply.get();
    QObject::disconnect(passing);

    HttpAnswer answer;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // An error of the connection (codes below 200: network and proxy) or of the transfer
    // itself fails the request even when a status line had arrived: the body is then cut
    // short, and a cut JSON text can still parse (a number, for one).
    const QNetworkReply::NetworkError error = reply->error();
    const bool transferBroke = (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)
        || error == QNetworkReply::ProtocolFailure;
    if (!status.isValid() || transferBroke) {
        if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError)
            throw Error(lateMessage(*reply, request.url().host(), timeout_));
        throw Error(QStringLiteral("Erreur réseau (%1) : %2").arg(request.url().host(), reply->errorString()));
    }
    answer.status = status.toInt();
    if (onBody)
        pass(); // what is left, or the whole body of an answer that came at once
    answer.streamed = streaming == Streaming::Yes;
    if (!answer.streamed)
        answer.body = reply->readAll();
    answer.headers = reply->rawHeaderPairs();
    co_return answer;
}

QString serviceErrorText(const HttpAnswer& answer)
{
    try {
        auto v = json::parse(answer.utf8Body());
        if (v.is_object()) {
            if (const auto* e = v.get_object().if_contains("error")) {
                if (e->is_string())
                    return json::toQString(e->get_string());
                if (e->is_object())
                    if (const auto* m = e->get_object().if_contains("message"); m && m->is_string())
                        return json::toQString(m->get_string());
                return json::valueAsText(*e);
            }
        }
    } catch (const Error&) {
    }
    QString text = answer.text().trimmed();
    if (text.size() > 300)
        text = text.left(300) + QStringLiteral("…");
    return text;
}

void requireSuccess(const HttpAnswer& answer, const QString& service)
{
    if (answer.ok())
        return;
    QString detail = serviceErrorText(answer);
    throw Error(detail.isEmpty() ? QStringLiteral("%1 : erreur %2").arg(service).arg(answer.status)
                                 : QStringLiteral("%1 : erreur %2 : %3").arg(service).arg(answer.status).arg(detail));
}

QUrl parseAddress(const QString& address)
{
    return QUrl(address, QUrl::TolerantMode);
}

} // namespace znt
