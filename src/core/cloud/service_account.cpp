/*
 * Turns a service-account key file into an OAuth 2.0 access token. load reads and checks the file,
 * and serviceAccountAssertion builds a JWT from it and signs it with the private key.
 * fetchServiceAccountToken posts that assertion to the token endpoint and reads back the token and
 * its lifetime. The key moves only as a value through these calls, and each error message names
 * the file or the service, never the key.
 */
#include "cloud/service_account.h"

#include "error.h"
#include "json/field_reader.h"
#include "json/json_value.h"
#include "json/json_writer.h"
#include "util/rsa_key.h"

#include <QFile>
#include <QUrlQuery>

namespace znt {

namespace bj = boost::json;

namespace {

const QString kTokenService = QStringLiteral("Jeton du compte de service");

// The token endpoint's error: "error" and "error_description" when it gives them.
QString tokenErrorText(const HttpAnswer& answer)
{
    // A parse failure, a non-object answer or a missing member falls back to serviceErrorText; the
    // pair is used only when both members are present.
    try {
        bj::value v = json::parse(answer.utf8Body());
        if (v.is_object()) {
            auto error = fields::text(v.get_object(), "error");
            auto description = fields::text(v.get_object(), "error_description");
            if (error && description)
                return *error + QStringLiteral(" : ") + *description;
        }
    } catch (const Error&) {
    }
    return serviceErrorText(answer);
}

} // namespace

ServiceAccount ServiceAccount::load(const QString& path)
{
    QFile file(path);
    // An empty path is refused before QFile is asked to open it.
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Compte de service : le fichier de clé %1 est introuvable ou illisible.").arg(path));
    bj::value v;
    try {
        v = json::parse(file.readAll());
    } catch (const Error&) {
        throw Error(QStringLiteral("Compte de service : le fichier de clé %1 n'est pas un JSON valide.").arg(path));
    }
    if (!v.is_object())
        throw Error(QStringLiteral("Compte de service : le fichier de clé %1 doit contenir un objet JSON.").arg(path));
    return fromJson(v.get_object(), path);
}

ServiceAccount ServiceAccount::fromJson(const bj::object& key, const QString& source)
{
    ServiceAccount a;
    // A missing "type" gives an empty text, replacing the struct's default "service_account"; the
    // other absent members are empty as well.
    a.type = fields::text(key, "type").value_or(QString());
    a.privateKeyId = fields::text(key, "private_key_id").value_or(QString());
    a.privateKey = fields::text(key, "private_key").value_or(QString());
    a.clientEmail = fields::text(key, "client_email").value_or(QString());
    a.clientId = fields::text(key, "client_id").value_or(QString());
    // Only the private key and the client address are required: the two the assertion needs, to
    // sign it and to name its issuer.
    for (const auto& [name, value] : {std::pair{"private_key", &a.privateKey}, std::pair{"client_email", &a.clientEmail}})
        if (value->isEmpty())
            throw Error(QStringLiteral("Compte de service : « %1 » manque dans le fichier de clé %2.")
                            .arg(QLatin1String(name), source));
    return a;
}

bj::object ServiceAccount::toJson() const
{
    bj::object o;
    o["type"] = json::str(type);
    o["private_key_id"] = json::str(privateKeyId);
    o["private_key"] = json::str(privateKey);
    o["client_email"] = json::str(clientEmail);
    o["client_id"] = json::str(clientId);
    return o;
}

QByteArray serviceAccountAssertion(const ServiceAccount& account, const QString& scope, const QString& audience,
                                   qint64 issuedAtSeconds)
{
    bj::object header;
    header["alg"] = "RS256";
    header["typ"] = "JWT";
    if (!account.privateKeyId.isEmpty())
        header["kid"] = json::str(account.privateKeyId);
    bj::object claims;
    claims["iss"] = json::str(account.clientEmail);
    claims["scope"] = json::str(scope);
    claims["aud"] = json::str(audience);
    claims["iat"] = issuedAtSeconds;
    // Example: iat 1000 gives exp 4600, one hour later.
    claims["exp"] = issuedAtSeconds + 3600;
    // Header and claims are each base64url-encoded and joined by a dot, and the signature covers
    // exactly these bytes.
    const QByteArray signingInput = base64Url(json::toJsonBytes(header)) + '.' + base64Url(json::toJsonBytes(claims));
    RsaKey key = [&] {
        try {
            return RsaKey::fromPrivatePem(account.privateKey.toUtf8());
        } catch (const Error&) {
            // The parser's own message is dropped, so nothing about the key's content reaches the
            // caller.
            throw Error(QStringLiteral("Compte de service : la clé privée du fichier de clé est illisible."));
        }
    }();
    return signingInput + '.' + base64Url(key.signSha256(signingInput));
}

QCoro::Task<ServiceAccountToken> fetchServiceAccountToken(Http& http, ServiceAccount account, QString tokenUrl, QString scope,
                                              qint64 nowSeconds)
{
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("grant_type"),
                      QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("urn:ietf:params:oauth:grant-type:jwt-bearer"))));
    form.addQueryItem(QStringLiteral("assertion"),
                      QString::fromLatin1(serviceAccountAssertion(account, scope, tokenUrl, nowSeconds)));
    QNetworkRequest request(parseAddress(tokenUrl));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    HttpAnswer answer = co_await http.send("POST", std::move(request), form.query(QUrl::FullyEncoded).toUtf8());
    // A failing status gives a message with the status and the service's error text, for example
    // "invalid_grant : " followed by its description.
    if (!answer.ok())
        throw Error(QStringLiteral("%1 : erreur %2 : %3").arg(kTokenService).arg(answer.status).arg(tokenErrorText(answer)));
    bj::value v = json::parse(answer.utf8Body(), kTokenService);
    std::optional<QString> token = v.is_object() ? fields::text(v.get_object(), "access_token") : std::nullopt;
    // A missing, non-text or empty access_token fails. Passing this check also means v is an
    // object for the lines below.
    if (!token || token->isEmpty())
        throw Error(QStringLiteral("%1 : la réponse ne contient pas de jeton.").arg(kTokenService));
    ServiceAccountToken granted{*token, std::nullopt};
    // A missing, zero or negative expires_in leaves the lifetime unset.
    if (const std::optional<qint64> seconds = fields::integer(v.get_object(), "expires_in"); seconds && *seconds > 0)
        granted.lifetime = std::chrono::seconds(*seconds);
    co_return granted;
}

} // namespace znt
