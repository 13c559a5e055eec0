#include "token_service.h"

#include "error.h"
#include "google_api.h"
#include "json/field_reader.h"
#include "json/json_value.h"
#include "json/json_writer.h"
#include "standin.h"
#include "util/rsa_key.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QUrlQuery>

namespace standin {

namespace bj = boost::json;

namespace {

HttpResponse oauthError(const char* error, const QString& description)
{
    return HttpResponse::json(400, bj::object{{"error", error}, {"error_description", znt::json::str(description)}});
}

std::optional<bj::object> jwtPart(const QByteArray& part)
{
    bool ok = false;
    const QByteArray bytes = znt::fromBase64Url(part, &ok);
    if (!ok)
        return std::nullopt;
    try {
        bj::value v = znt::json::parse(bytes);
        if (v.is_object())
            return std::move(v.get_object());
    } catch (const znt::Error&) {
    }
    return std::nullopt;
}

QString randomDigits(int count, int base)
{
    static const char digits[] = "0123456789abcdef";
    QString out;
    for (int i = 0; i < count; ++i)
        out += QLatin1Char(digits[QRandomGenerator::system()->bounded(base)]);
    return out;
}

} // namespace

TokenService::TokenService(Standin& standin) : standin_(standin)
{
    standin_.addRoute([this](const HttpRequest& r) { return handle(r); });
}

QString TokenService::audience() const { return standin_.baseUrl() + QStringLiteral("token"); }

std::optional<HttpResponse> TokenService::handle(const HttpRequest& request)
{
    if (request.path != QLatin1String("/token"))
        return std::nullopt;
    if (request.method != "POST")
        return googleError(405, QStringLiteral("Method not allowed"));
    return exchange(request);
}

void TokenService::trustServiceAccount(const QString& clientEmail, const QString& keyId, const QByteArray& publicPem)
{
    accounts_.insert(clientEmail, Account{keyId, publicPem});
}

void TokenService::trustServiceAccount(const znt::ServiceAccount& account)
{
    trustServiceAccount(account.clientEmail, account.privateKeyId,
                        znt::RsaKey::fromPrivatePem(account.privateKey.toUtf8()).publicPem());
}

znt::ServiceAccount TokenService::newServiceAccount(const QString& clientEmail)
{
    const znt::RsaKey key = znt::RsaKey::generate(2048);
    znt::ServiceAccount account;
    account.privateKeyId = randomDigits(40, 16);
    account.privateKey = QString::fromUtf8(key.privatePem());
    account.clientEmail = clientEmail;
    account.clientId = QStringLiteral("1") + randomDigits(20, 10);
    return account;
}

bool TokenService::provideServiceAccountFile(const QString& path, QString* error)
{
    try {
        if (QFile::exists(path)) {
            trustServiceAccount(znt::ServiceAccount::load(path));
            return true;
        }
        const znt::ServiceAccount account = newServiceAccount();
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            throw znt::Error(QStringLiteral("cannot write %1").arg(path));
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(znt::json::toJsonBytes(account.toJson()));
        if (!file.commit())
            throw znt::Error(QStringLiteral("cannot write %1").arg(path));
        trustServiceAccount(account);
        return true;
    } catch (const znt::Error& e) {
        if (error)
            *error = e.message();
        return false;
    }
}

bool TokenService::accessTokenAllows(const QByteArray& token, const QString& scope) const
{
    if (token.isEmpty())
        return false;
    const auto it = grants_.constFind(QByteArray::fromStdString(tokenDigest(token)));
    if (it == grants_.constEnd() || it->expiresMs <= standin_.nowEpochMs())
        return false;
    return it->scope.split(QLatin1Char(' '), Qt::SkipEmptyParts).contains(scope);
}

HttpResponse TokenService::exchange(const HttpRequest& request)
{
    const QUrlQuery form(QString::fromUtf8(request.body));
    const QString grantType = form.queryItemValue(QStringLiteral("grant_type"), QUrl::FullyDecoded);
    if (grantType != QLatin1String("urn:ietf:params:oauth:grant-type:jwt-bearer"))
        return oauthError("unsupported_grant_type", QStringLiteral("Invalid grant_type: ") + grantType);
    const QByteArray assertion = form.queryItemValue(QStringLiteral("assertion"), QUrl::FullyDecoded).toUtf8();
    const QList<QByteArray> parts = assertion.split('.');
    const auto header = parts.size() == 3 ? jwtPart(parts[0]) : std::nullopt;
    const auto claims = parts.size() == 3 ? jwtPart(parts[1]) : std::nullopt;
    if (!header || !claims)
        return oauthError("invalid_grant", QStringLiteral("Invalid JWT: the assertion is not a signed JSON web token."));
    if (znt::fields::text(*header, "alg") != QStringLiteral("RS256"))
        return oauthError("invalid_grant", QStringLiteral("Invalid JWT: the signing algorithm must be RS256."));

    const auto issuer = znt::fields::text(*claims, "iss");
    const auto account = issuer ? accounts_.constFind(*issuer) : accounts_.constEnd();
    if (account == accounts_.constEnd())
        return oauthError("invalid_grant", QStringLiteral("Invalid grant: account not found"));
    const auto keyId = znt::fields::text(*header, "kid");
    bool ok = false;
    const QByteArray signature = znt::fromBase64Url(parts[2], &ok);
    if ((keyId && *keyId != account->keyId) || !ok
        || !znt::RsaKey::fromPublicPem(account->publicPem).verifySha256(parts[0] + '.' + parts[1], signature))
        return oauthError("invalid_grant", QStringLiteral("Invalid JWT Signature."));

    if (znt::fields::text(*claims, "aud") != audience())
        return oauthError("invalid_grant", QStringLiteral("Invalid JWT: Failed audience check. The right audience is ") + audience());
    const auto iat = znt::fields::integer(*claims, "iat");
    const auto exp = znt::fields::integer(*claims, "exp");
    const qint64 now = standin_.nowEpochMs() / 1000;
    constexpr qint64 kSkew = 300;
    if (!iat || !exp || *exp <= now || *iat > now + kSkew || *exp - *iat > 3600 || *exp <= *iat)
        return oauthError("invalid_grant",
                          QStringLiteral("Invalid JWT: Token must be a short-lived token (60 minutes) and in a reasonable "
                                         "timeframe. Check your iat and exp values in the JWT claim."));
    const QString scope = znt::fields::text(*claims, "scope").value_or(QString());
    if (!scope.split(QLatin1Char(' '), Qt::SkipEmptyParts).contains(znt::kStorageReadWriteScope))
        return oauthError("invalid_scope", QStringLiteral("Invalid OAuth scope or ID token audience provided."));

    const qint64 nowMs = standin_.nowEpochMs();
    for (auto it = grants_.begin(); it != grants_.end();)
        it = it->expiresMs <= nowMs ? grants_.erase(it) : std::next(it);
    const QByteArray token = randomToken();
    grants_.insert(QByteArray::fromStdString(tokenDigest(token)), Grant{scope, nowMs + 3600 * 1000});
    return HttpResponse::json(200, bj::object{{"access_token", token.toStdString()}, {"expires_in", 3599}, {"token_type", "Bearer"}});
}

} // namespace standin
