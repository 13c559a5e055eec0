#include "cloud/access_token_cache.h"

namespace znt {

AccessTokenCache::AccessTokenCache(std::function<Clock::time_point()> clock) : clock_(std::move(clock)) {}

std::optional<QString> AccessTokenCache::token() const
{
    if (token_ && clock_() < renewAt_)
        return token_;
    return std::nullopt;
}

void AccessTokenCache::keep(QString token, std::chrono::seconds lifetime, Clock::time_point askedAt)
{
    if (lifetime <= kRenewBefore) {
        clear();
        return;
    }
    token_ = std::move(token);
    renewAt_ = askedAt + (lifetime - kRenewBefore);
}

void AccessTokenCache::forget(const QString& token)
{
    if (token_ == token)
        clear();
}

void AccessTokenCache::clear() { token_.reset(); }

} // namespace znt
