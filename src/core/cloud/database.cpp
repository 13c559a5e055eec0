#include "cloud/database.h"

#include "cloud/identity_client.h"
#include "error.h"
#include "json/json_value.h"
#include "json/json_writer.h"

namespace znt {

namespace {

const QString kService = QStringLiteral("Base de données");

// The address as a URL; an address that does not parse fails the call before anything is sent.
QUrl urlOf(const QString& address)
{
    QUrl url = parseAddress(address);
    if (!url.isValid())
        throw Error(QStringLiteral("%1 : adresse invalide.").arg(kService));
    return url;
}

// A write counts as done only on the database's own answer, which is JSON (the value written,
// or null): a 2xx page of a proxy or captive portal is no such answer.
void requireDatabaseAnswer(const HttpAnswer& answer)
{
    requireSuccess(answer, kService);
    (void)json::parseAnswer(answer.utf8Body(), kService);
}

} // namespace

Database::Database(Http& http, QString baseUrl) : http_(http), baseUrl_(std::move(baseUrl)) {}

QCoro::Task<QUrl> Database::signedUrl(QString address)
{
    QUrl url = urlOf(address);
    const std::shared_ptr<IdentityClient> session = desktopFirebaseAuth();
    if (!session || !session->hasSession())
        co_return url;
    const QString token = co_await session->validIdToken();
    QString query = url.query(QUrl::FullyEncoded);
    if (!query.isEmpty())
        query += QLatin1Char('&');
    query += QStringLiteral("auth=") + QString::fromLatin1(QUrl::toPercentEncoding(token));
    url.setQuery(query, QUrl::StrictMode);
    co_return url;
}

QCoro::Task<std::optional<boost::json::value>> Database::get(QString path)
{
    co_return co_await read(readAddress(path));
}

QCoro::Task<std::optional<boost::json::value>> Database::getUrl(QString url)
{
    co_return co_await read(std::move(url));
}

QCoro::Task<std::optional<boost::json::value>> Database::read(QString address)
{
    const QUrl url = co_await signedUrl(std::move(address));
    // A large answer is parsed as it arrives, while the rest of it is still on its way.
    json::AnswerParser parser;
    std::function<void(QByteArrayView)> onBody = [&parser](QByteArrayView piece) {
        parser.write(std::string_view(piece.data(), std::size_t(piece.size())));
    };
    HttpAnswer answer = co_await http_.getStreamed(QNetworkRequest(url), std::move(onBody));
    requireSuccess(answer, kService);
    boost::json::value v = answer.streamed ? parser.finish(kService) : json::parseAnswer(answer.utf8Body(), kService);
    if (v.is_null())
        co_return std::nullopt;
    co_return std::optional<boost::json::value>(std::move(v));
}

QCoro::Task<void> Database::update(boost::json::object map, QString path)
{
    const QUrl url = co_await signedUrl(writeAddress(path));
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json; charset=utf-8"));
    HttpAnswer answer = co_await http_.send("PATCH", std::move(request), json::toJsonBytes(map));
    requireDatabaseAnswer(answer);
}

QCoro::Task<void> Database::remove(QString path)
{
    const QUrl url = co_await signedUrl(writeAddress(path));
    HttpAnswer answer = co_await http_.send("DELETE", QNetworkRequest(url));
    requireDatabaseAnswer(answer);
}

QCoro::Task<Database::TaggedValue> Database::getWithEtag(QString path)
{
    const QUrl url = co_await signedUrl(readAddress(path));
    QNetworkRequest request(url);
    request.setRawHeader(QByteArrayLiteral("X-Firebase-ETag"), QByteArrayLiteral("true"));
    HttpAnswer answer = co_await http_.get(std::move(request));
    requireSuccess(answer, kService);
    TaggedValue tagged;
    tagged.etag = answer.header(QByteArrayLiteral("ETag"));
    if (tagged.etag.isEmpty())
        throw Error(QStringLiteral("%1 : la réponse ne porte pas d'ETag.").arg(kService));
    boost::json::value v = json::parseAnswer(answer.utf8Body(), kService);
    if (!v.is_null())
        tagged.value = std::move(v);
    co_return tagged;
}

QCoro::Task<bool> Database::putIfMatch(QString path, boost::json::value value, QByteArray etag)
{
    const QUrl url = co_await signedUrl(writeAddress(path));
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json; charset=utf-8"));
    request.setRawHeader(QByteArrayLiteral("if-match"), etag);
    HttpAnswer answer = co_await http_.send("PUT", std::move(request), json::toJsonBytes(value));
    if (answer.status == 412)
        co_return false;
    requireDatabaseAnswer(answer);
    co_return true;
}

} // namespace znt
