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
// or null): a 2xx page of a proxy or captive portal is no such answer, and tells nothing of
// whether the write reached the database. An error status is a refusal or an unknown outcome.
void requireApplied(const HttpAnswer& answer)
{
    if (!answer.ok()) {
        try {
            requireSuccess(answer, kService);
        } catch (const Error& e) {
            if (isRefusal(answer.status))
                throw Database::Refused(e.message());
            throw UnsettledWrite(e.message());
        }
    }
    try {
        (void)json::parseAnswer(answer.utf8Body(), kService);
    } catch (const Error& e) {
        throw UnsettledWrite(e.message());
    }
}

} // namespace

bool isRefusal(int status)
{
    return status >= 400 && status < 500 && status != 408 && status != 429;
}

Database::Database(Http& http, QString baseUrl) : http_(http), baseUrl_(std::move(baseUrl)) {}

QUrl Database::signedUrl(const QString& address, const QString& token)
{
    QUrl url = urlOf(address);
    if (token.isEmpty())
        return url;
    QString query = url.query(QUrl::FullyEncoded);
    if (!query.isEmpty())
        query += QLatin1Char('&');
    query += QStringLiteral("auth=") + QString::fromLatin1(QUrl::toPercentEncoding(token));
    url.setQuery(query, QUrl::StrictMode);
    return url;
}

QCoro::Task<HttpAnswer> Database::exchange(Request call)
{
    const std::shared_ptr<IdentityClient> session = desktopFirebaseAuth();
    const bool signedIn = session && session->hasSession();
    QString token;
    if (signedIn)
        token = co_await session->validIdToken();
    HttpAnswer answer = co_await sendOnce(call, token);
    // A 401 applied nothing: a token this client still counted valid was refused (it ran out
    // while the machine slept, or was revoked). Refreshed once, the request goes once more.
    if (answer.status != 401 || !signedIn)
        co_return answer;
    token = co_await session->idTokenReplacing(token);
    co_return co_await sendOnce(call, token);
}

QCoro::Task<HttpAnswer> Database::sendOnce(const Request& call, QString token)
{
    QNetworkRequest request(signedUrl(call.address, token));
    for (const auto& [name, value] : call.headers)
        request.setRawHeader(name, value);
    // Arguments as locals: GCC 12 mishandles temporaries built inside an await.
    if (call.onBody) {
        std::function<void(QByteArrayView)> onBody = call.onBody;
        co_return co_await http_.getStreamed(std::move(request), std::move(onBody));
    }
    QByteArray verb = call.verb;
    QByteArray body = call.body;
    if (verb == "GET")
        co_return co_await http_.send(std::move(verb), std::move(request), std::move(body));
    HttpAnswer answer;
    try {
        answer = co_await http_.send(std::move(verb), std::move(request), std::move(body));
    } catch (const std::exception& e) {
        throw UnsettledWrite(errorText(e));
    }
    co_return answer;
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
    // A large answer is parsed as it arrives, while the rest of it is still on its way.
    json::AnswerParser parser;
    Request call{.verb = "GET", .address = std::move(address)};
    call.onBody = [&parser](QByteArrayView piece) { parser.write(std::string_view(piece.data(), std::size_t(piece.size()))); };
    HttpAnswer answer = co_await exchange(std::move(call));
    requireSuccess(answer, kService);
    boost::json::value v = answer.streamed ? parser.finish(kService) : json::parseAnswer(answer.utf8Body(), kService);
    if (v.is_null())
        co_return std::nullopt;
    co_return std::optional<boost::json::value>(std::move(v));
}

Database::Request Database::write(QByteArray verb, const QString& path, QByteArray body) const
{
    Request call{.verb = std::move(verb), .address = writeAddress(path), .body = std::move(body)};
    if (!call.body.isEmpty())
        call.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json; charset=utf-8")});
    return call;
}

QCoro::Task<void> Database::update(boost::json::object map, QString path)
{
    Request call = write("PATCH", path, json::toJsonBytes(map));
    HttpAnswer answer = co_await exchange(std::move(call));
    requireApplied(answer);
}

QCoro::Task<void> Database::remove(QString path)
{
    Request call = write("DELETE", path, {});
    HttpAnswer answer = co_await exchange(std::move(call));
    requireApplied(answer);
}

QCoro::Task<Database::TaggedValue> Database::getWithEtag(QString path)
{
    Request call{.verb = "GET", .address = readAddress(path)};
    call.headers.append({QByteArrayLiteral("X-Firebase-ETag"), QByteArrayLiteral("true")});
    HttpAnswer answer = co_await exchange(std::move(call));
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
    Request call = write("PUT", path, json::toJsonBytes(value));
    call.headers.append({QByteArrayLiteral("if-match"), etag});
    HttpAnswer answer = co_await exchange(std::move(call));
    if (answer.status == 412)
        co_return false;
    requireApplied(answer);
    co_return true;
}

} // namespace znt
