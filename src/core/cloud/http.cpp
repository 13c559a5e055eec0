#include "cloud/http.h"

#include "error.h"
#include "json/json_value.h"

#include <boost/json/object.hpp>
#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QStringDecoder>

namespace znt {

QByteArray HttpAnswer::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

QByteArray HttpAnswer::utf8Body() const
{
    const QByteArray type = header("Content-Type").toLower();
    const qsizetype at = type.indexOf("charset=");
    if (at < 0)
        return body;
    QByteArray charset = type.mid(at + 8).trimmed();
    if (qsizetype end = charset.indexOf(';'); end >= 0)
        charset.truncate(end);
    charset = charset.trimmed();
    if (charset.startsWith('"') && charset.endsWith('"') && charset.size() >= 2)
        charset = charset.mid(1, charset.size() - 2);
    if (charset == "utf-8" || charset == "utf8" || charset.isEmpty())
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

void Http::prepare(QNetworkRequest& request, std::chrono::milliseconds timeout, Redirects redirects)
{
    request.setTransferTimeout(int(timeout.count()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         redirects == Redirects::SameOrigin ? QNetworkRequest::SameOriginRedirectPolicy
                                                            : QNetworkRequest::NoLessSafeRedirectPolicy);
}

QCoro::Task<HttpAnswer> Http::send(QByteArray verb, QNetworkRequest request, QByteArray body, Redirects redirects)
{
    prepare(request, timeout_, redirects);
    QNetworkReply* raw = nullptr;
    if (verb == "GET")
        raw = network_.get(request);
    else if (verb == "DELETE" && body.isEmpty())
        raw = network_.deleteResource(request);
    else
        raw = network_.sendCustomRequest(request, verb, body);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(raw, [](QNetworkReply* r) { r->deleteLater(); });
    co_await reply.get();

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
            throw Error(QStringLiteral("Délai dépassé : pas de réponse de %1 après %2 s.")
                            .arg(request.url().host())
                            .arg(double(timeout_.count()) / 1000.0));
        if (error == QNetworkReply::InsecureRedirectError)
            throw Error(QStringLiteral("Redirection refusée : %1 renvoie vers un autre serveur.").arg(request.url().host()));
        throw Error(QStringLiteral("Erreur réseau (%1) : %2").arg(request.url().host(), reply->errorString()));
    }
    answer.status = status.toInt();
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
