#include "identity_service.h"

#include "google_api.h"
#include "json/json_value.h"
#include "standin.h"

#include <boost/json/object.hpp>
#include <QRandomGenerator>
#include <QUrlQuery>

namespace standin {

namespace bj = boost::json;

namespace {

bj::object& sectionObject(Standin& standin)
{
    bj::value& s = standin.section("identity");
    if (!s.is_object())
        s = bj::object();
    bj::object& o = s.get_object();
    for (const char* k : {"users", "id_tokens", "refresh_tokens"})
        if (!o[k].is_object())
            o[k] = bj::object();
    return o;
}

QString newUserId()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString id;
    for (int i = 0; i < 28; ++i)
        id += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet - 1))]);
    return id;
}

HttpResponse invalid(const QString& message) { return googleError(400, message, QStringLiteral("INVALID_ARGUMENT")); }

} // namespace

IdentityService::IdentityService(Standin& standin) : standin_(standin)
{
    standin_.addRoute([this](const HttpRequest& r) { return handle(r); });
}

std::optional<HttpResponse> IdentityService::handle(const HttpRequest& request)
{
    enum { SignUp, LookUp, Refresh } what;
    if (request.path == QLatin1String("/v1/accounts:signUp"))
        what = SignUp;
    else if (request.path == QLatin1String("/v1/accounts:lookup"))
        what = LookUp;
    else if (request.path == QLatin1String("/v1/token"))
        what = Refresh;
    else
        return std::nullopt;
    if (request.method != "POST")
        return googleError(405, QStringLiteral("Method not allowed"));
    if (auto refused = checkKey(request))
        return refused;
    switch (what) {
    case SignUp: return signUp();
    case LookUp: return lookUp(request);
    case Refresh: return refresh(request);
    }
    return std::nullopt;
}

std::optional<HttpResponse> IdentityService::checkKey(const HttpRequest& request) const
{
    if (!request.hasQuery(QStringLiteral("key")))
        return googleError(403,
                           QStringLiteral("Method doesn't allow unregistered callers (callers without established "
                                          "identity). Please use API Key or other form of API consumer identity to "
                                          "call this API."),
                           QStringLiteral("PERMISSION_DENIED"));
    if (request.queryValue(QStringLiteral("key")) != standin_.webApiKey())
        return invalid(QStringLiteral("API key not valid. Please pass a valid API key."));
    return std::nullopt;
}

QByteArray IdentityService::issueIdToken(const QString& userId)
{
    bj::object& tokens = sectionObject(standin_)["id_tokens"].get_object();
    const qint64 now = standin_.nowEpochMs();
    // Forget the tokens that ran out, so the state does not grow with every refresh.
    for (auto it = tokens.begin(); it != tokens.end();) {
        const bj::value* exp = it->value().is_object() ? it->value().get_object().if_contains("expires_ms") : nullptr;
        if (!exp || !exp->is_int64() || exp->get_int64() <= now)
            it = tokens.erase(it);
        else
            ++it;
    }
    const QByteArray token = randomToken();
    tokens[tokenDigest(token)] =
        bj::object{{"uid", znt::json::str(userId)}, {"expires_ms", now + qint64(lifetimeSeconds_) * 1000}};
    return token;
}

std::optional<QString> IdentityService::userOfIdToken(const QByteArray& idToken)
{
    if (idToken.isEmpty())
        return std::nullopt;
    const bj::value* entry = sectionObject(standin_)["id_tokens"].get_object().if_contains(tokenDigest(idToken));
    if (!entry || !entry->is_object())
        return std::nullopt;
    const bj::value* uid = entry->get_object().if_contains("uid");
    const bj::value* exp = entry->get_object().if_contains("expires_ms");
    if (!uid || !uid->is_string() || !exp || !exp->is_int64() || exp->get_int64() <= standin_.nowEpochMs())
        return std::nullopt;
    return znt::json::toQString(uid->get_string());
}

int IdentityService::userCount() { return int(sectionObject(standin_)["users"].get_object().size()); }

HttpResponse IdentityService::signUp()
{
    bj::object& section = sectionObject(standin_);
    const QString userId = newUserId();
    section["users"].get_object()[userId.toStdString()] = bj::object{{"created_ms", standin_.nowEpochMs()}};
    const QByteArray refreshToken = randomToken();
    section["refresh_tokens"].get_object()[tokenDigest(refreshToken)] = znt::json::str(userId);
    const QByteArray idToken = issueIdToken(userId);
    standin_.saveState();
    return HttpResponse::json(200, bj::object{{"kind", "identitytoolkit#SignupNewUserResponse"},
                                              {"idToken", idToken.toStdString()},
                                              {"refreshToken", refreshToken.toStdString()},
                                              {"expiresIn", std::to_string(lifetimeSeconds_)},
                                              {"localId", userId.toStdString()}});
}

HttpResponse IdentityService::lookUp(const HttpRequest& request)
{
    QByteArray idToken;
    try {
        bj::value body = znt::json::parse(request.body);
        if (body.is_object())
            if (const bj::value* t = body.get_object().if_contains("idToken"); t && t->is_string())
                idToken = QByteArray(t->get_string().data(), qsizetype(t->get_string().size()));
    } catch (const std::exception&) {
        return invalid(QStringLiteral("Invalid JSON payload received."));
    }
    if (idToken.isEmpty())
        return invalid(QStringLiteral("MISSING_ID_TOKEN"));
    const auto userId = userOfIdToken(idToken);
    if (!userId)
        return invalid(QStringLiteral("INVALID_ID_TOKEN"));
    bj::object user{{"localId", userId->toStdString()}};
    if (const bj::value* u = sectionObject(standin_)["users"].get_object().if_contains(userId->toStdString());
        u && u->is_object())
        if (const bj::value* created = u->get_object().if_contains("created_ms"); created && created->is_int64())
            user["createdAt"] = std::to_string(created->get_int64());
    return HttpResponse::json(200, bj::object{{"kind", "identitytoolkit#GetAccountInfoResponse"},
                                              {"users", bj::array{std::move(user)}}});
}

HttpResponse IdentityService::refresh(const HttpRequest& request)
{
    const QUrlQuery form(QString::fromUtf8(request.body));
    const QString grant = form.queryItemValue(QStringLiteral("grant_type"), QUrl::FullyDecoded);
    if (grant.isEmpty())
        return invalid(QStringLiteral("MISSING_GRANT_TYPE"));
    if (grant != QLatin1String("refresh_token"))
        return invalid(QStringLiteral("INVALID_GRANT_TYPE"));
    const QByteArray refreshToken = form.queryItemValue(QStringLiteral("refresh_token"), QUrl::FullyDecoded).toUtf8();
    if (refreshToken.isEmpty())
        return invalid(QStringLiteral("MISSING_REFRESH_TOKEN"));
    bj::object& refreshTokens = sectionObject(standin_)["refresh_tokens"].get_object();
    const bj::value* uid = refreshTokens.if_contains(tokenDigest(refreshToken));
    if (!uid || !uid->is_string())
        return invalid(QStringLiteral("INVALID_REFRESH_TOKEN"));
    const QString userId = znt::json::toQString(uid->get_string());
    QByteArray handedBack = refreshToken;
    if (rotateRefreshTokens_) {
        refreshTokens.erase(tokenDigest(refreshToken));
        handedBack = randomToken();
        refreshTokens[tokenDigest(handedBack)] = znt::json::str(userId);
    }
    const QByteArray idToken = issueIdToken(userId);
    standin_.saveState();
    return HttpResponse::json(200, bj::object{{"access_token", idToken.toStdString()},
                                              {"expires_in", std::to_string(lifetimeSeconds_)},
                                              {"token_type", "Bearer"},
                                              {"refresh_token", handedBack.toStdString()},
                                              {"id_token", idToken.toStdString()},
                                              {"user_id", userId.toStdString()}});
}

} // namespace standin
