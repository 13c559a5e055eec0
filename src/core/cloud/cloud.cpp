#include "cloud/cloud.h"

#include "error.h"
#include "settings/secure_store.h"

#include <QNetworkAccessManager>

namespace znt {

namespace {
Cloud* g_instance = nullptr;
}

Cloud::Cloud(Settings settings)
    : settings_(std::move(settings)),
      network_(std::make_unique<QNetworkAccessManager>()),
      http_(std::make_unique<Http>(*network_, settings_.requestTimeout)),
      database_(std::make_unique<Database>(*http_, settings_.databaseUrl)),
      time_(std::make_unique<NetworkTime>(settings_.ntpHost, settings_.ntpPort, settings_.ntpTimeout))
{
}

Cloud::~Cloud()
{
    if (g_instance == this)
        g_instance = nullptr;
}

Cloud& Cloud::instance()
{
    if (!g_instance)
        throw Error(QStringLiteral("Les services ne sont pas initialisés."));
    return *g_instance;
}

bool Cloud::hasInstance() { return g_instance != nullptr; }
void Cloud::setInstance(Cloud* cloud) { g_instance = cloud; }

std::shared_ptr<IdentityClient> Cloud::makeIdentityClient(const QString& webApiKey)
{
    return std::make_shared<IdentityClient>(*http_, settings_.identityUrl, settings_.secureTokenUrl, webApiKey);
}

SecureStore& Cloud::secureStore()
{
    if (!secureStore_)
        throw Error(QStringLiteral("Le stockage des préférences n'est pas ouvert."));
    return *secureStore_;
}

void Cloud::setSecureStore(std::unique_ptr<SecureStore> store) { secureStore_ = std::move(store); }

QCoro::Task<std::optional<boost::json::value>> firebaseGetData(GetDataArgs args)
{
    Database& db = Cloud::instance().database();
    if (args.url)
        co_return co_await db.getUrl(*args.url);
    if (!args.path)
        throw Error(QStringLiteral("Base de données : aucun chemin donné."));
    co_return co_await db.get(*args.path);
}

QCoro::Task<void> firebaseUpdateData(boost::json::object map, QString path)
{
    co_await Cloud::instance().database().update(std::move(map), std::move(path));
}

QCoro::Task<void> firebaseRemoveData(QString path)
{
    co_await Cloud::instance().database().remove(std::move(path));
}

} // namespace znt
