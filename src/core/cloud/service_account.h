#pragma once

#include "cloud/http.h"

#include <boost/json/object.hpp>
#include <QCoroTask>
#include <QString>
#include <chrono>
#include <optional>

namespace znt {

// The scope of the storage tokens.
inline const QString kStorageReadWriteScope = QStringLiteral("https://www.googleapis.com/auth/devstorage.read_write");

// The credentials of the service account, in the cloud vendor's key file form: "type",
// "private_key_id", "private_key" (RSA, PKCS#8 PEM), "client_email", "client_id". The private
// key is a secret: no message ever holds it.
struct ServiceAccount {
    QString type = QStringLiteral("service_account");
    QString privateKeyId;
    QString privateKey;
    QString clientEmail;
    QString clientId;

    // Reads the key file; throws znt::Error naming the file (never its content).
    static ServiceAccount load(const QString& path);
    static ServiceAccount fromJson(const boost::json::object& key, const QString& source);
    boost::json::object toJson() const;
};

// The JWT-bearer assertion: header {"alg":"RS256","typ":"JWT","kid":…}, claims iss (the
// account's address), scope, aud, iat and exp (one hour later), signed with the private key.
QByteArray serviceAccountAssertion(const ServiceAccount& account, const QString& scope, const QString& audience,
                                   qint64 issuedAtSeconds);

// An access token and how long it was granted for ("expires_in"; nothing when not given).
struct ServiceAccountToken {
    QString accessToken;
    std::optional<std::chrono::seconds> lifetime;
};

// Exchanges a fresh assertion at the OAuth 2.0 token endpoint for an access token. An answer
// that is not 2xx fails with the status and the service's error text.
QCoro::Task<ServiceAccountToken> fetchServiceAccountToken(Http& http, ServiceAccount account, QString tokenUrl, QString scope,
                                              qint64 nowSeconds);

} // namespace znt
