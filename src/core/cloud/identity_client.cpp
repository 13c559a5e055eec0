#include "cloud/identity_client.h"

#include "error.h"
#include "json/field_reader.h"
#include "json/json_value.h"
#include "json/json_writer.h"

#include <boost/json/object.hpp>
#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QUrlQuery>
#include <exception>

namespace znt {

namespace bj = boost::json;

namespace {

const QString kService = QStringLiteral("Identité");

QString textMember(const bj::object& o, std::string_view key)
{
    return fields::text(o, key).value_or(QString());
}

// "expiresIn" / "expires_in": seconds, sent as a text or a number.
qint64 secondsMember(const bj::object& o, std::string_view key)
{
    return fields::integer(o, key).value_or(0);
}

} // namespace

IdentityClient::IdentityClient(Http& http, QString identityUrl, QString secureTokenUrl, QString webApiKey)
    : http_(http), identityUrl_(std::move(identityUrl)), secureTokenUrl_(std::move(secureTokenUrl)),
      webApiKey_(std::move(webApiKey))
{
}

std::optional<QString> IdentityClient::userId() const { return userId_; }

void IdentityClient::resumeSession(QString refreshToken)
{
    idToken_.clear();
    userId_.reset();
    refreshToken_ = std::move(refreshToken);
    expiresAt_ = Clock::time_point{}; // long past: the first use refreshes
}

QUrl IdentityClient::address(const QString& base, const QString& path) const
{
    QString joined = base;
    while (joined.endsWith(QLatin1Char('/')))
        joined.chop(1);
    QUrl url = parseAddress(joined + path);
    QUrlQuery query(url);
    if (!query.hasQueryItem(QStringLiteral("key"))) {
        query.addQueryItem(QStringLiteral("key"), QString::fromLatin1(QUrl::toPercentEncoding(webApiKey_)));
        url.setQuery(query);
    }
    return url;
}

QCoro::Task<bj::object> IdentityClient::post(QUrl url, QByteArray contentType, QByteArray body)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    HttpAnswer answer = co_await http_.send("POST", std::move(request), std::move(body));
    requireSuccess(answer, kService);
    bj::value v = json::parse(answer.utf8Body(), kService);
    if (!v.is_object())
        throw Error(QStringLiteral("%1 : réponse inattendue.").arg(kService));
    co_return std::move(v.get_object());
}

void IdentityClient::takeIdToken(const QString& idToken, const QString& refreshToken, qint64 expiresInSeconds)
{
    if (idToken.isEmpty() || refreshToken.isEmpty())
        throw Error(QStringLiteral("%1 : la réponse ne contient pas de jeton.").arg(kService));
    idToken_ = idToken;
    refreshToken_ = refreshToken;
    expiresAt_ = Clock::now() + std::chrono::seconds(std::clamp<qint64>(expiresInSeconds, 0, kLongestLifetime.count()))
        - kExpiryMargin;
}

QCoro::Task<void> IdentityClient::signInAnonymously()
{
    // A new account replaces whatever this client held before, also when the sign-up fails.
    idToken_.clear();
    refreshToken_.clear();
    userId_.reset();
    // (Bodies are built before the await: GCC cannot keep brace-list temporaries across one.)
    bj::object request;
    request["returnSecureToken"] = true;
    bj::object answer = co_await post(address(identityUrl_, QStringLiteral("/v1/accounts:signUp")),
                                      QByteArray("application/json"), json::toJsonBytes(request));
    takeIdToken(textMember(answer, "idToken"), textMember(answer, "refreshToken"), secondsMember(answer, "expiresIn"));
    if (QString id = textMember(answer, "localId"); !id.isEmpty())
        userId_ = id;
}

QCoro::Task<void> IdentityClient::refresh()
{
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
    form.addQueryItem(QStringLiteral("refresh_token"), QString::fromLatin1(QUrl::toPercentEncoding(refreshToken_)));
    bj::object answer = co_await post(address(secureTokenUrl_, QStringLiteral("/v1/token")),
                                      QByteArray("application/x-www-form-urlencoded"), form.query(QUrl::FullyEncoded).toUtf8());
    const QString held = refreshToken_;
    takeIdToken(textMember(answer, "id_token"), textMember(answer, "refresh_token"), secondsMember(answer, "expires_in"));
    if (QString id = textMember(answer, "user_id"); !id.isEmpty())
        userId_ = id;
    if (refreshToken_ != held && onNewRefreshToken_)
        onNewRefreshToken_(refreshToken_);
}

struct IdentityClient::RunningRefresh {
    QPromise<void> done;
    std::exception_ptr failure;
};

QCoro::Task<void> IdentityClient::refreshOnceAtATime()
{
    if (refreshing_) {
        const std::shared_ptr<RunningRefresh> running = refreshing_;
        QFuture<void> done = running->done.future();
        co_await done;
        if (running->failure)
            std::rethrow_exception(running->failure);
        co_return;
    }
    const auto running = std::make_shared<RunningRefresh>();
    refreshing_ = running;
    running->done.start();
    try {
        co_await refresh();
    } catch (...) {
        running->failure = std::current_exception();
    }
    refreshing_.reset();
    running->done.finish();
    if (running->failure)
        std::rethrow_exception(running->failure);
}

QCoro::Task<QString> IdentityClient::validIdToken()
{
    if (refreshToken_.isEmpty())
        throw Error(QStringLiteral("%1 : aucune connexion anonyme.").arg(kService));
    if (refreshing_ || Clock::now() >= expiresAt_)
        co_await refreshOnceAtATime();
    // A copy: GCC moves from a member named in co_return, which would empty the held token.
    QString token = idToken_;
    co_return token;
}

QCoro::Task<QString> IdentityClient::idTokenReplacing(QString refused)
{
    if (idToken_ == refused)
        expiresAt_ = Clock::time_point{}; // spent: the next use refreshes it
    co_return co_await validIdToken();
}

QCoro::Task<std::optional<QString>> IdentityClient::fetchUserId()
{
    if (refreshToken_.isEmpty())
        co_return std::nullopt;
    const QString token = co_await validIdToken();
    bj::object request;
    request["idToken"] = json::str(token);
    bj::object answer = co_await post(address(identityUrl_, QStringLiteral("/v1/accounts:lookup")),
                                      QByteArray("application/json"), json::toJsonBytes(request));
    std::optional<QString> id;
    if (const bj::value* users = json::member(answer, "users"); users && users->is_array() && !users->get_array().empty()
        && users->get_array().front().is_object())
        if (QString localId = textMember(users->get_array().front().get_object(), "localId"); !localId.isEmpty())
            id = localId;
    userId_ = id;
    co_return id;
}

std::shared_ptr<IdentityClient>& desktopFirebaseAuth()
{
    static std::shared_ptr<IdentityClient> client;
    return client;
}

} // namespace znt
