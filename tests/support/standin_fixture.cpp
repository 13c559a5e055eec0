#include "standin_fixture.h"

#include "cloud/identity_client.h"
#include "json/json_value.h"
#include "json/json_writer.h"
#include "settings/secure_store.h"
#include "cloud/storage.h"
#include "standin/storage_service.h"
#include "standin/token_service.h"

#include <QFile>
#include <QUrl>

namespace testing_support {

namespace bj = boost::json;

bj::object standinSettingsJson(const standin::Standin& s)
{
    return standinSettingsJson(s.baseUrl(), QStringLiteral("127.0.0.1"), s.sntpPort());
}

bj::object standinSettingsJson(const QString& baseUrl, const QString& ntpHost, int ntpPort)
{
    const std::string base = baseUrl.toStdString();              // ends with "/"
    const std::string bare = base.substr(0, base.size() - 1);    // no trailing "/"
    bj::object o;
    o["database_url"] = base;
    o["project_id"] = "znt-demo";
    o["web_api_key"] = standin::Standin::defaultWebApiKey().toStdString();
    o["identity_url"] = bare;
    o["secure_token_url"] = bare;
    o["firestore_url"] = bare;
    o["storage_bucket"] = "znt-demo.appspot.com";
    o["storage_api_base"] = bare;
    o["storage_download_base"] = bare;
    o["service_account_key_file"] = "service-account.json";
    o["oauth_token_url"] = base + "token";
    o["update_feed_url"] = base + "appcast.xml";
    o["odoo_url"] = bare;
    o["odoo_login"] = "import@example.com";
    o["odoo_password"] = "odoo-secret";
    o["nsys_url"] = base + "ClientApi";
    o["nsys_api_key"] = standin::Standin::defaultNsysApiKey().toStdString();
    o["partner_voucher_mailboxes"] = bj::array{"operations@partner.example", "contact@partner.example"};
    o["android_store_link"] = "https://play.example/app";
    o["apple_store_link"] = "https://apps.example/app";
    o["company"] = bj::object{{"legal_name", "Velmora SRL"}, {"street", "Rue de l'Exemple 1"}, {"postcode", "1000"},
                              {"town", "Bruxelles"}, {"vat_number", "BE0123456789"}, {"email", "contact@velmora.example"},
                              {"judicial_district", "Bruxelles"}, {"brand_site", "www.brand.example"}};
    bj::object mail;
    // Each mail asset gets its own address, ending with its key's name, so no two assets share
    // one.
    for (const char* k : {"brand_logo_image", "brand_app_site_link", "referrer_mail_background_image",
                          "buy_back_mail_background_image", "company_site_link", "instagram_page_link",
                          "facebook_page_link", "linkedin_page_link", "site_icon_image", "instagram_icon_image",
                          "facebook_icon_image", "linkedin_icon_image", "company_logo_image", "referral_rules_link",
                          "terms_of_sale_link", "privacy_policy_link"})
        mail[k] = std::string("https://assets.example/") + k;
    mail["contact_address"] = "contact@velmora.example";
    mail["web_font_stylesheets"] = bj::array{"https://fonts.example/a.css", "https://fonts.example/b.css"};
    o["mail"] = std::move(mail);
    o["dhl_tracking_site"] = "https://tracking.example";
    o["admin_imei"] = bj::array{"490154203237518", "356938035643809", "353918058394858", "357805023984942",
                                "351756051523999", "359225052155930", "352099001761481", "013977000272744"};
    o["ntp_host"] = ntpHost.toStdString();
    o["ntp_port"] = ntpPort;
    o["ntp_timeout_ms"] = 2000;
    o["request_timeout_ms"] = 10000;
    o["secure_store"] = "file";
    return o;
}

znt::Settings standinSettings(const standin::Standin& s)
{
    return znt::Settings::fromJson(standinSettingsJson(s), QStringLiteral("test settings"));
}

QString storeFile(standin::Standin& server, const QString& name, const QByteArray& content, const char* type)
{
    const std::string bucket = "znt-demo.appspot.com";
    bj::value& section = server.section("storage");
    if (!section.is_object())
        section = bj::object();
    bj::value& files = section.get_object()[bucket];
    if (!files.is_object())
        files = bj::object();
    const QString token = znt::newDownloadToken();
    files.get_object()[name.toStdString()] =
        bj::object{{"contentType", type},
                   {"generation", 1},
                   {"metadata", bj::object{{standin::StorageService::downloadTokensKey(), token.toStdString()}}},
                   {"data", content.toBase64().toStdString()}};
    // Names are percent-encoded, so "contracts/a.pdf" becomes "contracts%2Fa.pdf" in the path.
    return server.baseUrl() + QStringLiteral("v0/b/") + QString::fromStdString(bucket) + QStringLiteral("/o/")
        + QString::fromLatin1(QUrl::toPercentEncoding(name)) + QStringLiteral("?alt=media&token=") + token;
}

standin::Fault lateWrite(QByteArray method, QString pathPrefix, bool heldOnItsWay, int lateMs)
{
    // `remaining` of 1 makes the fault hit only the first matching request.
    standin::Fault fault{.method = std::move(method), .pathPrefix = std::move(pathPrefix), .remaining = 1};
    if (heldOnItsWay)
        fault.applyAfterMs = lateMs;
    else
        fault.delayMs = lateMs;
    return fault;
}

const znt::ServiceAccount& testServiceAccount()
{
    // Created once, on the first call, and shared by every test in the process.
    static const znt::ServiceAccount account = standin::TokenService::newServiceAccount();
    return account;
}

QString provideTestServiceAccount(standin::Standin& s, const QString& folder)
{
    const QString path = folder + QStringLiteral("/service-account.json");
    QFile file(path);
    // When the file cannot be opened nothing is written, yet the account is still trusted and the
    // path still returned.
    if (file.open(QIODevice::WriteOnly))
        file.write(znt::json::toJsonBytes(testServiceAccount().toJson()));
    s.tokens().trustServiceAccount(testServiceAccount());
    return path;
}

OfflineCloud::OfflineCloud()
{
    standin::Standin unstarted;
    bj::object settings = standinSettingsJson(unstarted);
    settings["ntp_port"] = 4123; // an unstarted stand-in has no port of its own
    cloud_ = std::make_unique<znt::Cloud>(znt::Settings::fromJson(settings, QStringLiteral("test settings")));
    znt::Cloud::setInstance(cloud_.get());
}

OfflineCloud::~OfflineCloud() { znt::Cloud::setInstance(nullptr); }

void StandinTest::SetUp()
{
    standin = std::make_unique<standin::Standin>();
    QString error;
    ASSERT_TRUE(standin->start({}, 0, &error)) << error.toStdString();
    ASSERT_TRUE(tempDir.isValid());
    bj::object settings = standinSettingsJson(*standin);
    // The key file goes to `keyDir`, apart from the secure store in `tempDir`.
    settings["service_account_key_file"] = provideTestServiceAccount(*standin, keyDir.path()).toStdString();
    installCloud(settings);
}

void StandinTest::useRequestTimeout(int ms)
{
    bj::object settings = standinSettingsJson(*standin);
    // Keeps the key file of the Cloud being replaced.
    settings["service_account_key_file"] = cloud->settings().serviceAccountKeyFile.toStdString();
    settings["request_timeout_ms"] = ms;
    znt::desktopFirebaseAuth().reset(); // it holds the Http of the Cloud going away
    installCloud(settings);
}

void StandinTest::installCloud(const bj::object& settings)
{
    // The new Cloud is built before the old one is destroyed, and the instance is repointed only
    // on the next line.
    cloud = std::make_unique<znt::Cloud>(znt::Settings::fromJson(settings, QStringLiteral("test settings")));
    znt::Cloud::setInstance(cloud.get());
    cloud->setSecureStore(znt::SecureStore::openFile(tempDir.path()));
}

void StandinTest::TearDown()
{
    // The instance and the auth are released first, since both refer to the Cloud that is reset
    // next.
    znt::Cloud::setInstance(nullptr);
    znt::desktopFirebaseAuth().reset(); // it holds the Http of the Cloud going away
    cloud.reset();
    standin.reset();
}

void StandinTest::setDatabase(const char* tree)
{
    // Replaces the whole database section, dropping anything not in `tree`.
    standin->section("database") = znt::json::parse(std::string_view(tree));
}

std::string StandinTest::databaseJson()
{
    return znt::json::toJson(standin->section("database"));
}

} // namespace testing_support
