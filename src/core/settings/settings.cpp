#include "settings/settings.h"

#include "error.h"
#include "json/json_value.h"

#include <boost/json/object.hpp>
#include <QFile>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>

namespace znt {

namespace {

namespace bj = boost::json;

bool isWebAddress(const QString& s)
{
    const QUrl url(s, QUrl::StrictMode);
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

class Reader {
public:
    Reader(const bj::object& o, QString source, QString prefix = {})
        : o_(o), source_(std::move(source)), prefix_(std::move(prefix)) {}

    [[noreturn]] void fail(const char* key, const char* why) const { fail(key, QString::fromUtf8(why)); }
    [[noreturn]] void fail(const char* key, const QString& why) const
    {
        throw Error(QStringLiteral("Paramètres %1 : la clé \"%2%3\" %4.")
                        .arg(source_, prefix_, QString::fromLatin1(key), why));
    }

    QString text(const char* key, bool required = true, QString fallback = {}) const
    {
        const bj::value* v = o_.if_contains(key);
        if (!v || v->is_null()) {
            if (required)
                fail(key, "manque");
            return fallback;
        }
        if (!v->is_string())
            fail(key, "doit être un texte");
        QString s = json::toQString(v->get_string());
        if (required && s.isEmpty())
            fail(key, "est vide");
        return s;
    }
    // An absolute http or https address with a host, e.g. "https://db.example/".
    QString address(const char* key) const
    {
        QString s = text(key);
        if (!isWebAddress(s))
            fail(key, "doit être une adresse http ou https complète (par exemple https://exemple.com/)");
        return s;
    }
    QStringList addresses(const char* key) const
    {
        QStringList out = list(key);
        for (const QString& s : out)
            if (!isWebAddress(s))
                fail(key, "ne doit contenir que des adresses http ou https complètes (par exemple https://exemple.com/)");
        return out;
    }
    // A list of e-mail addresses that holds at least one that is not blank.
    QStringList mailboxes(const char* key) const
    {
        QStringList out = list(key);
        if (out.isEmpty() || std::any_of(out.cbegin(), out.cend(), [](const QString& s) { return s.trimmed().isEmpty(); }))
            fail(key, "doit contenir au moins une adresse e-mail, et aucune adresse vide");
        return out;
    }
    QStringList list(const char* key, bool required = true) const
    {
        const bj::value* v = o_.if_contains(key);
        if (!v || v->is_null()) {
            if (required)
                fail(key, "manque");
            return {};
        }
        if (!v->is_array())
            fail(key, "doit être une liste de textes");
        QStringList out;
        for (const auto& item : v->get_array()) {
            if (!item.is_string())
                fail(key, "doit être une liste de textes");
            out << json::toQString(item.get_string());
        }
        return out;
    }
    qint64 integer(const char* key, qint64 fallback, qint64 min, qint64 max) const
    {
        const bj::value* v = o_.if_contains(key);
        if (!v || v->is_null())
            return fallback;
        qint64 n = v->is_int64() ? v->get_int64() : v->is_uint64() && v->get_uint64() <= quint64(max) ? qint64(v->get_uint64()) : min - 1;
        if (n < min || n > max)
            fail(key, QStringLiteral("doit être un nombre entier entre %1 et %2").arg(min).arg(max));
        return n;
    }
    Reader section(const char* key) const
    {
        const bj::value* v = o_.if_contains(key);
        if (!v || v->is_null())
            fail(key, "manque");
        if (!v->is_object())
            fail(key, "doit être un objet");
        return Reader(v->get_object(), source_, prefix_ + QString::fromLatin1(key) + QLatin1Char('.'));
    }

private:
    const bj::object& o_;
    QString source_;
    QString prefix_;
};

} // namespace

QString Settings::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/settings.json");
}

Settings Settings::load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Paramètres : le fichier %1 est introuvable ou illisible.").arg(path));
    bj::value root;
    try {
        root = json::parse(file.readAll(), path);
    } catch (const Error&) {
        throw Error(QStringLiteral("Paramètres : le fichier %1 n'est pas un JSON valide.").arg(path));
    }
    if (!root.is_object())
        throw Error(QStringLiteral("Paramètres : le fichier %1 doit contenir un objet JSON.").arg(path));
    return fromJson(root.get_object(), path);
}

Settings Settings::fromJson(const bj::object& root, const QString& source)
{
    Reader r(root, source);
    Settings s;
    s.databaseUrl = r.address("database_url");
    if (!s.databaseUrl.endsWith(QLatin1Char('/')))
        s.databaseUrl += QLatin1Char('/');
    s.projectId = r.text("project_id");
    s.webApiKey = r.text("web_api_key");
    s.identityUrl = r.address("identity_url");
    s.secureTokenUrl = r.address("secure_token_url");
    s.firestoreUrl = r.address("firestore_url");
    s.storageBucket = r.text("storage_bucket");
    s.storageApiBase = r.address("storage_api_base");
    s.storageDownloadBase = r.address("storage_download_base");
    s.serviceAccountKeyFile = r.text("service_account_key_file");
    s.oauthTokenUrl = r.address("oauth_token_url");
    s.updateFeedUrl = r.address("update_feed_url");
    s.updatePublicKey = r.text("update_public_key", false);
    s.odooUrl = r.address("odoo_url");
    s.odooDatabase = r.text("odoo_database", false, s.odooDatabase);
    s.odooLogin = r.text("odoo_login");
    s.odooPassword = r.text("odoo_password");
    s.nsysUrl = r.address("nsys_url");
    s.nsysApiKey = r.text("nsys_api_key");
    s.partnerVoucherMailboxes = r.mailboxes("partner_voucher_mailboxes");
    s.androidStoreLink = r.address("android_store_link");
    s.appleStoreLink = r.address("apple_store_link");

    Reader c = r.section("company");
    s.company.legalName = c.text("legal_name");
    s.company.street = c.text("street");
    s.company.postcode = c.text("postcode");
    s.company.town = c.text("town");
    s.company.vatNumber = c.text("vat_number");
    s.company.email = c.text("email");
    s.company.judicialDistrict = c.text("judicial_district");
    s.company.brandSite = c.text("brand_site");

    Reader m = r.section("mail");
    s.mail.brandLogoImage = m.address("brand_logo_image");
    s.mail.brandAppSiteLink = m.address("brand_app_site_link");
    s.mail.referrerMailBackgroundImage = m.address("referrer_mail_background_image");
    s.mail.buyBackMailBackgroundImage = m.address("buy_back_mail_background_image");
    s.mail.companySiteLink = m.address("company_site_link");
    s.mail.instagramPageLink = m.address("instagram_page_link");
    s.mail.facebookPageLink = m.address("facebook_page_link");
    s.mail.linkedinPageLink = m.address("linkedin_page_link");
    s.mail.siteIconImage = m.address("site_icon_image");
    s.mail.instagramIconImage = m.address("instagram_icon_image");
    s.mail.facebookIconImage = m.address("facebook_icon_image");
    s.mail.linkedinIconImage = m.address("linkedin_icon_image");
    s.mail.companyLogoImage = m.address("company_logo_image");
    s.mail.contactAddress = m.text("contact_address");
    s.mail.referralRulesLink = m.address("referral_rules_link");
    s.mail.termsOfSaleLink = m.address("terms_of_sale_link");
    s.mail.privacyPolicyLink = m.address("privacy_policy_link");
    s.mail.webFontStylesheets = m.addresses("web_font_stylesheets");

    s.dhlTrackingSite = r.address("dhl_tracking_site");
    s.fontFamily = r.text("font_family", false, s.fontFamily);
    s.adminImei = r.list("admin_imei");
    s.ntpHost = r.text("ntp_host");
    s.ntpPort = quint16(r.integer("ntp_port", s.ntpPort, 1, 65535));
    s.ntpTimeout = std::chrono::milliseconds(r.integer("ntp_timeout_ms", s.ntpTimeout.count(), 1, 600000));
    s.requestTimeout = std::chrono::milliseconds(r.integer("request_timeout_ms", s.requestTimeout.count(), 1, 3600000));
    s.scannerKeyGap = std::chrono::milliseconds(r.integer("scanner_key_gap_ms", s.scannerKeyGap.count(), 10, 1000));
    s.secureStore = r.text("secure_store", false, s.secureStore);
    if (s.secureStore != QLatin1String("auto") && s.secureStore != QLatin1String("file"))
        r.fail("secure_store", "doit valoir \"auto\" ou \"file\"");
    return s;
}

} // namespace znt
