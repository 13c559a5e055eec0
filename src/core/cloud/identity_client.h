#pragma once

#include "cloud/http.h"

#include <boost/json/object.hpp>
#include <QCoroTask>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace znt {

// The desktop client of the identity service: anonymous sign-up, account look-up and ID-token
// refresh. Every request carries the web API key as the query parameter "key" (added when the
// address has none). Tokens live in memory only and are never printed.
class IdentityClient {
public:
    IdentityClient(Http& http, QString identityUrl, QString secureTokenUrl, QString webApiKey);

    QCoro::Task<void> signInAnonymously();               // a new anonymous account each call; throws znt::Error on failure
    QCoro::Task<std::optional<QString>> fetchUserId();   // account look-up of the signed-in user: its user id, or nothing
    // The ID token, refreshed first when it has expired. One refresh at a time: a caller that
    // finds one running awaits it and shares its outcome (a service that rotates refresh tokens
    // refuses the second of two refreshes with the same one).
    QCoro::Task<QString> validIdToken();
    // The ID token to send again after the service refused `refused` (401) although this client
    // counted it valid (its expiry is kept on the monotonic clock, which stops while the machine
    // sleeps; or it was revoked): refreshed now, unless another caller has refreshed it since.
    QCoro::Task<QString> idTokenReplacing(QString refused);
    std::optional<QString> userId() const;

    // Takes up the session of an earlier start from its refresh token: nothing is sent now,
    // the next validIdToken() refreshes it (and fails when the service no longer knows it).
    void resumeSession(QString refreshToken);
    bool hasSession() const { return !refreshToken_.isEmpty(); }
    // What keeps the session across starts; a secret like the ID token.
    const QString& refreshToken() const { return refreshToken_; }
    // Told the new refresh token whenever a refresh hands back another one than the client
    // held (the service may rotate it), so that the session kept for the next start stays valid.
    void setRefreshTokenObserver(std::function<void(const QString&)> observer) { onNewRefreshToken_ = std::move(observer); }

    // An ID token counts as expired this long before the end of its lifetime, so that it never
    // runs out between the check and the request that carries it.
    static constexpr std::chrono::seconds kExpiryMargin{60};
    // A lifetime the service gives beyond this counts as this: a day, far more than the hour it
    // gives, and small enough that the expiry never leaves the clock's range.
    static constexpr std::chrono::seconds kLongestLifetime{24 * 3600};

private:
    using Clock = std::chrono::steady_clock;

    QUrl address(const QString& base, const QString& path) const;
    QCoro::Task<boost::json::object> post(QUrl url, QByteArray contentType, QByteArray body);
    void takeIdToken(const QString& idToken, const QString& refreshToken, qint64 expiresInSeconds);
    QCoro::Task<void> refresh();
    QCoro::Task<void> refreshOnceAtATime();

    struct RunningRefresh;
    std::shared_ptr<RunningRefresh> refreshing_; // the refresh under way, if any

    Http& http_;
    QString identityUrl_;
    QString secureTokenUrl_;
    QString webApiKey_;
    QString idToken_;
    QString refreshToken_;
    Clock::time_point expiresAt_{};
    std::optional<QString> userId_;
    std::function<void(const QString&)> onNewRefreshToken_;
};

// The global desktop authentication client: set by the first anonymous sign-in that gave a user id.
std::shared_ptr<IdentityClient>& desktopFirebaseAuth();

} // namespace znt
