#pragma once

#include "cloud/service_account.h"
#include "http_server.h"

#include <QHash>
#include <QString>
#include <optional>
#include <string>

namespace standin {

class Standin;

// The OAuth 2.0 token endpoint ("/token") for service accounts: the JWT-bearer grant. The
// assertion's RS256 signature is verified against the public key of the service account it
// names as issuer; its audience, scope and time frame are checked. Access tokens last one hour
// and are kept (as digests) in memory only; the trusted public keys too.
class TokenService {
public:
    explicit TokenService(Standin& standin);

    std::optional<HttpResponse> handle(const HttpRequest& request);

    // The address the assertions must name as audience.
    QString audience() const;

    void trustServiceAccount(const QString& clientEmail, const QString& keyId, const QByteArray& publicPem);
    void trustServiceAccount(const znt::ServiceAccount& account); // the public half of its key
    // A new service account with a fresh 2048-bit key (not yet trusted by any stand-in).
    static znt::ServiceAccount newServiceAccount(
        const QString& clientEmail = QStringLiteral("znt-tools@znt-demo.iam.standin.example"));
    // Trusts the key file at `path`, writing a fresh one (readable by its owner only) first when
    // there is none. False with `error` set when the file cannot be read or written.
    bool provideServiceAccountFile(const QString& path, QString* error = nullptr);

    // True for an access token handed out here, not expired, granted for `scope`.
    bool accessTokenAllows(const QByteArray& token, const QString& scope) const;

private:
    struct Account {
        QString keyId;
        QByteArray publicPem;
    };
    struct Grant {
        QString scope;
        qint64 expiresMs = 0;
    };
    HttpResponse exchange(const HttpRequest& request);

    Standin& standin_;
    QHash<QString, Account> accounts_;
    QHash<QByteArray, Grant> grants_;
};

} // namespace standin
