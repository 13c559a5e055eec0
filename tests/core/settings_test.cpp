#include "error.h"
#include "json/json_writer.h"
#include "settings/settings.h"
#include "support/printers.h"
#include "support/standin_fixture.h"

#include <boost/json/object.hpp>
#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>
#include <functional>

namespace {

namespace bj = boost::json;
using znt::Settings;

// Secret values of the full settings file, none of which may reach a message.
const char* const kSecrets[] = {"web-api-key-SECRET-1", "odoo-password-SECRET-2", "nsys-key-SECRET-3"};

// Each test gets its own temporary directory, but within a test every write goes to the one
// settings.json path.
class SettingsTest : public ::testing::Test {
protected:
    // Every setting, pointing at a stand-in address that is never started.
    bj::object full()
    {
        standin::Standin unstarted;
        bj::object o = testing_support::standinSettingsJson(unstarted);
        // A port other than the default 123, so that a value read from the file can be told apart
        // from the default.
        o["ntp_port"] = 4123;
        // Each secret key gets a distinctive value so that every error message can be searched for
        // it.
        o["web_api_key"] = kSecrets[0];
        o["odoo_password"] = kSecrets[1];
        o["nsys_api_key"] = kSecrets[2];
        return o;
    }

    // The fault test rewrites the same path once per case, so Truncate stops a shorter text from
    // keeping the tail of the previous one.
    QString write(const QByteArray& text)
    {
        QFile f(path());
        // EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions returning
        // void.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        return path();
    }
    QString write(const bj::object& o) { return write(znt::json::toJsonBytes(o)); }
    QString path() const { return dir_.filePath(QStringLiteral("settings.json")); }

    // The message of the error that loading `file` stops with, or "" when it loads.
    static QString failure(const QString& file)
    {
        // Only znt::Error is caught; any other exception escapes and fails the test. A load that
        // succeeds gives an empty string, which the callers read as "loaded".
        try {
            Settings::load(file);
        } catch (const znt::Error& e) {
            return e.message();
        }
        return {};
    }

private:
    // Removed with its contents when the fixture is destroyed after each test.
    QTemporaryDir dir_;
};

TEST_F(SettingsTest, AFullFileLoadsEveryValue)
{
    bj::object o = full();
    o["database_url"] = "https://db.example/base"; // the "/" that ends it is added
    o["odoo_database"] = "other-db";
    o["ntp_timeout_ms"] = 1500;
    o["request_timeout_ms"] = 30000;
    o["scanner_key_gap_ms"] = 150;
    o["font_family"] = "Other";
    o["update_public_key"] = "cHVibGlj";
    const Settings s = Settings::load(write(o));
    EXPECT_EQ(s.databaseUrl, "https://db.example/base/");
    EXPECT_EQ(s.projectId, "znt-demo");
    EXPECT_EQ(s.webApiKey, kSecrets[0]);
    EXPECT_EQ(s.odooDatabase, "other-db");
    EXPECT_EQ(s.odooPassword, kSecrets[1]);
    EXPECT_EQ(s.nsysApiKey, kSecrets[2]);
    EXPECT_EQ(s.nsysUrl, "http://127.0.0.1:0/ClientApi");
    EXPECT_EQ(s.updatePublicKey, "cHVibGlj");
    EXPECT_EQ(s.partnerVoucherMailboxes, QStringList({"operations@partner.example", "contact@partner.example"}));
    EXPECT_EQ(s.company.legalName, "Velmora SRL");
    EXPECT_EQ(s.company.brandSite, "www.brand.example");
    EXPECT_EQ(s.mail.privacyPolicyLink, "https://assets.example/privacy_policy_link");
    EXPECT_EQ(s.mail.contactAddress, "contact@velmora.example");
    EXPECT_EQ(s.mail.webFontStylesheets.size(), 2);
    EXPECT_EQ(s.adminImei.size(), 8);
    EXPECT_EQ(s.adminImei.front(), "490154203237518");
    EXPECT_EQ(s.fontFamily, "Other");
    EXPECT_EQ(s.ntpHost, "127.0.0.1");
    EXPECT_EQ(s.ntpPort, 4123);
    EXPECT_EQ(s.ntpTimeout, std::chrono::milliseconds(1500));
    EXPECT_EQ(s.requestTimeout, std::chrono::milliseconds(30000));
    EXPECT_EQ(s.scannerKeyGap, std::chrono::milliseconds(150));
    EXPECT_EQ(s.secureStore, "file");
}

TEST_F(SettingsTest, OptionalKeysTakeTheirDefaults)
{
    bj::object o = full();
    // Each optional key is erased. ntp_port is then put back as null, to show that null is treated
    // like an absent key.
    for (const char* k : {"odoo_database", "ntp_port", "ntp_timeout_ms", "request_timeout_ms", "font_family",
                          "secure_store", "update_public_key"})
        o.erase(k);
    o["ntp_port"] = nullptr; // null counts as left out
    const Settings s = Settings::load(write(o));
    // Each value below is the loader's default for an absent key; for example, the request timeout
    // falls back to 60 s.
    EXPECT_EQ(s.odooDatabase, "vvnf-hltdplx-mgsy");
    EXPECT_EQ(s.ntpPort, 123);
    EXPECT_EQ(s.ntpTimeout, std::chrono::milliseconds(5000));
    EXPECT_EQ(s.requestTimeout, std::chrono::seconds(60));
    EXPECT_EQ(s.scannerKeyGap, std::chrono::milliseconds(100));
    EXPECT_EQ(s.fontFamily, "Lato");
    EXPECT_EQ(s.secureStore, "auto");
    EXPECT_TRUE(s.updatePublicKey.isEmpty());
}

TEST_F(SettingsTest, AFaultStopsWithTheFileAndTheKeyAndNoSecret)
{
    struct Case {
        const char* what;
        std::function<QByteArray(bj::object&)> text; // the file's text made from the full settings
        const char* key;                              // named in the message; nullptr: none to name
        const char* names = nullptr;                  // what else the message says
    };
    // Turns an in-place edit of the full object into a maker of file text that serialises the
    // edited object, so most cases only state their edit.
    auto edited = [](std::function<void(bj::object&)> edit) {
        return [edit](bj::object& o) {
            edit(o);
            return znt::json::toJsonBytes(o);
        };
    };
    // Cases with a nullptr key fail before any key can be read, because the text is not a JSON
    // object. Keys inside a section are named with a dot, as in company.town. The last range case
    // stores 18446744073709551615, the largest unsigned 64-bit value, which must be refused as out
    // of range like 70000 and not taken as some other number.
    const Case cases[] = {
        {"malformed JSON", [](bj::object& o) { return znt::json::toJsonBytes(o).chopped(1); }, nullptr},
        {"not an object", [](bj::object&) { return QByteArray("[1,2]"); }, nullptr},
        {"empty file", [](bj::object&) { return QByteArray(); }, nullptr},
        {"missing key", edited([](bj::object& o) { o.erase("database_url"); }), "database_url"},
        {"null key", edited([](bj::object& o) { o["odoo_login"] = nullptr; }), "odoo_login"},
        {"empty key", edited([](bj::object& o) { o["project_id"] = ""; }), "project_id"},
        {"missing secret", edited([](bj::object& o) { o.erase("nsys_api_key"); }), "nsys_api_key"},
        {"missing key in a section", edited([](bj::object& o) { o["company"].as_object().erase("town"); }), "company.town"},
        {"missing section", edited([](bj::object& o) { o.erase("mail"); }), "mail"},
        {"section of a wrong type", edited([](bj::object& o) { o["company"] = "Velmora"; }), "company"},
        {"secret of a wrong type", edited([](bj::object& o) { o["web_api_key"] = bj::array{kSecrets[0]}; }), "web_api_key"},
        {"secret of a wrong type", edited([](bj::object& o) { o["odoo_password"] = 42; }), "odoo_password"},
        {"text of a wrong type", edited([](bj::object& o) { o["ntp_host"] = 127; }), "ntp_host"},
        {"list of a wrong type", edited([](bj::object& o) { o["admin_imei"] = "490154203237518"; }), "admin_imei"},
        {"list item of a wrong type", edited([](bj::object& o) { o["admin_imei"] = bj::array{"1", 2}; }), "admin_imei"},
        {"list in a section", edited([](bj::object& o) { o["mail"].as_object()["web_font_stylesheets"] = 1; }), "mail.web_font_stylesheets"},
        {"number as text", edited([](bj::object& o) { o["ntp_port"] = "123"; }), "ntp_port"},
        {"real for a whole number", edited([](bj::object& o) { o["request_timeout_ms"] = 60000.0; }), "request_timeout_ms"},
        {"number out of range", edited([](bj::object& o) { o["ntp_port"] = 70000; }), "ntp_port", "entre 1 et 65535"},
        {"number out of range", edited([](bj::object& o) { o["ntp_timeout_ms"] = 0; }), "ntp_timeout_ms", "entre 1 et 600000"},
        {"number out of range", edited([](bj::object& o) { o["request_timeout_ms"] = -5; }), "request_timeout_ms",
         "entre 1 et 3600000"},
        {"number out of range", edited([](bj::object& o) { o["ntp_port"] = 18446744073709551615ULL; }), "ntp_port",
         "entre 1 et 65535"},
        {"address that is none", edited([](bj::object& o) { o["database_url"] = "pas une adresse"; }), "database_url",
         "adresse http ou https"},
        {"address of another scheme", edited([](bj::object& o) { o["odoo_url"] = "ftp://odoo.example"; }), "odoo_url"},
        {"address without a host", edited([](bj::object& o) { o["identity_url"] = "https://"; }), "identity_url"},
        {"relative address", edited([](bj::object& o) { o["nsys_url"] = "/ClientApi"; }), "nsys_url"},
        {"address without a scheme", edited([](bj::object& o) { o["update_feed_url"] = "feed.example/appcast.xml"; }),
         "update_feed_url"},
        {"address in a section", edited([](bj::object& o) { o["mail"].as_object()["privacy_policy_link"] = "privacy"; }),
         "mail.privacy_policy_link"},
        {"address in a list",
         edited([](bj::object& o) { o["mail"].as_object()["web_font_stylesheets"] = bj::array{"https://f.example/a.css", "b.css"}; }),
         "mail.web_font_stylesheets"},
        {"unknown choice", edited([](bj::object& o) { o["secure_store"] = "keyring"; }), "secure_store"},
        {"no mailbox", edited([](bj::object& o) { o["partner_voucher_mailboxes"] = bj::array(); }), "partner_voucher_mailboxes",
         "au moins une adresse e-mail"},
        {"blank mailboxes only", edited([](bj::object& o) { o["partner_voucher_mailboxes"] = bj::array{"", " "}; }),
         "partner_voucher_mailboxes", "au moins une adresse e-mail"},
        {"a blank mailbox among others",
         edited([](bj::object& o) { o["partner_voucher_mailboxes"] = bj::array{"operations@partner.example", " "}; }),
         "partner_voucher_mailboxes", "aucune adresse vide"},
    };
    // A fresh full object for each case, because c.text edits the object it is given.
    for (const Case& c : cases) {
        bj::object o = full();
        const QString message = failure(write(c.text(o)));
        // ASSERT ends the test at the first case that loads, since the checks after it would only
        // test an empty message.
        ASSERT_FALSE(message.isEmpty()) << c.what << " loaded";
        EXPECT_TRUE(message.contains(path())) << c.what << ": " << message.toStdString();
        if (c.key) {
            // The key is matched with its double quotes. For example, "mail" in quotes is not
            // found inside "mail.privacy_policy_link", so each case must name its exact key.
            EXPECT_TRUE(message.contains(QStringLiteral("\"%1\"").arg(QLatin1String(c.key))))
                << c.what << ": " << message.toStdString();
        }
        if (c.names) {
            EXPECT_TRUE(message.contains(QString::fromUtf8(c.names))) << c.what << ": " << message.toStdString();
        }
        // Every secret is searched for in every message, including the wrong-type cases whose
        // value holds the secret itself.
        for (const char* secret : kSecrets)
            EXPECT_FALSE(message.contains(QLatin1String(secret))) << c.what << ": " << message.toStdString();
    }

    // A file that does not exist must fail too, with its own path in the message.
    const QString missing = failure(path() + QStringLiteral(".missing"));
    EXPECT_TRUE(missing.contains(path() + QStringLiteral(".missing"))) << missing.toStdString();
}

} // namespace
