#pragma once

#include "http_server.h"

#include <QString>
#include <optional>

namespace standin {

class Standin;

// The identity service: anonymous sign-up, account look-up and ID-token refresh, each
// checking the web API key given as the query parameter "key". Accounts and the digests of
// the tokens live in the "identity" section of the state; ID tokens expire.
class IdentityService {
public:
    explicit IdentityService(Standin& standin);

    std::optional<HttpResponse> handle(const HttpRequest& request);

    // Lifetime of the ID tokens handed out from now on (default one hour).
    void setIdTokenLifetimeSeconds(qint64 seconds) { lifetimeSeconds_ = seconds; }
    qint64 idTokenLifetimeSeconds() const { return lifetimeSeconds_; }
    // When set, every refresh hands back a new refresh token and forgets the one it was given,
    // as a service that rotates them does (off by default: the same one is handed back).
    void setRotateRefreshTokens(bool rotate) { rotateRefreshTokens_ = rotate; }

    // The user id of an ID token that is known and not expired at the stand-in's clock.
    std::optional<QString> userOfIdToken(const QByteArray& idToken);
    int userCount();

private:
    std::optional<HttpResponse> checkKey(const HttpRequest& request) const;
    HttpResponse signUp();
    HttpResponse lookUp(const HttpRequest& request);
    HttpResponse refresh(const HttpRequest& request);
    QByteArray issueIdToken(const QString& userId);

    Standin& standin_;
    qint64 lifetimeSeconds_ = 3600;
    bool rotateRefreshTokens_ = false;
};

} // namespace standin
