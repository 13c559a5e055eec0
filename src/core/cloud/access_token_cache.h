#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <optional>

namespace znt {

// An access token kept until shortly before it expires, so that the calls of one piece of work
// (the three uploads and the deletion of a trade-in) share one token instead of signing and
// exchanging a new assertion each. The token stays in memory only.
class AccessTokenCache {
public:
    using Clock = std::chrono::steady_clock;
    // A token is renewed this long before its end, so that a request sent with it never
    // arrives after it; a token granted for less than this is not kept.
    static constexpr std::chrono::seconds kRenewBefore{300};

    explicit AccessTokenCache(std::function<Clock::time_point()> clock = &Clock::now);

    Clock::time_point now() const { return clock_(); }
    // The kept token while it has more than kRenewBefore left.
    std::optional<QString> token() const;
    // Keeps `token`, asked for at `askedAt` and granted for `lifetime` from then.
    void keep(QString token, std::chrono::seconds lifetime, Clock::time_point askedAt);
    // Forgets `token` (a service refused it) when it is still the one kept.
    void forget(const QString& token);
    void clear();

private:
    std::function<Clock::time_point()> clock_;
    std::optional<QString> token_;
    Clock::time_point renewAt_{};
};

} // namespace znt
