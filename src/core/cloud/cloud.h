#pragma once

#include "cloud/access_token_cache.h"
#include "cloud/database.h"
#include "cloud/http.h"
#include "cloud/identity_client.h"
#include "cloud/mail_queue.h"
#include "cloud/network_time.h"
#include "cloud/storage.h"
#include "settings/settings.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <QCoroTask>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace znt {

class SecureStore;

// The clients of every outside service, built from the settings once and kept for the whole
// process. Tests build one pointed at the stand-in.
class Cloud {
public:
    explicit Cloud(Settings settings);
    ~Cloud();
    Cloud(const Cloud&) = delete;
    Cloud& operator=(const Cloud&) = delete;

    // The process-wide instance the page helpers use; set by whoever owns it.
    static Cloud& instance();
    static bool hasInstance();
    static void setInstance(Cloud* cloud);

    const Settings& settings() const { return settings_; }
    QNetworkAccessManager& network() { return *network_; }
    Http& http() { return *http_; }
    Database& database() { return *database_; }
    NetworkTime& time() { return *time_; }
    // The storage's service-account token, kept while it lasts.
    AccessTokenCache& storageTokens() { return storageTokens_; }
    // A new identity client on the configured identity and token addresses, with `webApiKey`.
    std::shared_ptr<IdentityClient> makeIdentityClient(const QString& webApiKey);

    // The preferences store; set once at start (it is opened asynchronously).
    SecureStore& secureStore();
    void setSecureStore(std::unique_ptr<SecureStore> store);

private:
    Settings settings_;
    std::unique_ptr<QNetworkAccessManager> network_;
    std::unique_ptr<Http> http_;
    std::unique_ptr<Database> database_;
    std::unique_ptr<NetworkTime> time_;
    AccessTokenCache storageTokens_;
    std::unique_ptr<SecureStore> secureStore_;
};

// The arguments of `firebaseGetData`: `url`, when given, is requested instead of `path`.
// Built through its constructors only: GCC 12 destroys the members of a braced aggregate
// passed inside a `co_await` twice, so the braced form must not compile.
struct GetDataArgs {
    std::optional<QString> path;
    std::optional<QString> url;

    GetDataArgs() = default;
    GetDataArgs(std::optional<QString> p, std::optional<QString> u) : path(std::move(p)), url(std::move(u)) {}
    static GetDataArgs atPath(QString p) { return GetDataArgs(std::move(p), std::nullopt); }
    static GetDataArgs atUrl(QString u) { return GetDataArgs(std::nullopt, std::move(u)); }
};
QCoro::Task<std::optional<boost::json::value>> firebaseGetData(GetDataArgs args);
QCoro::Task<void> firebaseUpdateData(boost::json::object map, QString path);
QCoro::Task<void> firebaseRemoveData(QString path);

} // namespace znt
