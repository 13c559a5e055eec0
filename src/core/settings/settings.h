#pragma once

#include <QString>
#include <QStringList>
#include <chrono>

namespace boost::json { class object; }

namespace znt {

// The company identity printed on contracts and named in the mails.
struct CompanyIdentity {
    QString legalName;
    QString street;      // street and number
    QString postcode;
    QString town;
    QString vatNumber;
    QString email;       // contact e-mail address
    QString judicialDistrict;
    QString brandSite;   // brand web-site address named in the texts
};

// Links, images and style sheets of the HTML mail templates.
struct MailTemplateSettings {
    QString brandLogoImage;
    QString brandAppSiteLink;
    QString referrerMailBackgroundImage;
    QString buyBackMailBackgroundImage;
    QString companySiteLink;
    QString instagramPageLink;
    QString facebookPageLink;
    QString linkedinPageLink;
    QString siteIconImage;
    QString instagramIconImage;
    QString facebookIconImage;
    QString linkedinIconImage;
    QString companyLogoImage;
    QString contactAddress;
    QString referralRulesLink;
    QString termsOfSaleLink;
    QString privacyPolicyLink;
    QStringList webFontStylesheets;
};

// Every address, key, mailbox, identity value and time-out of the application, read once at
// start from settings.json. Secrets (web API key, service-account key file, Odoo password,
// NSYS key) are held here and never printed.
struct Settings {
    // Realtime database and cloud project
    QString databaseUrl;          // REST base address, ends with "/"
    QString projectId;
    QString webApiKey;            // secret
    QString identityUrl;          // identity service base, e.g. https://identitytoolkit.googleapis.com
    QString secureTokenUrl;       // token refresh base, e.g. https://securetoken.googleapis.com
    QString firestoreUrl;         // document store endpoint (REST), e.g. https://firestore.googleapis.com
    QString storageBucket;
    QString storageApiBase;       // storage JSON API base, no trailing "/"
    QString storageDownloadBase;  // storage download base, no trailing "/"
    QString serviceAccountKeyFile; // path of the service-account key file (secret content)
    QString oauthTokenUrl;        // OAuth2 token endpoint of the service account
    // Updates
    QString updateFeedUrl;        // appcast XML
    QString updatePublicKey;      // base64 ed25519 public key that signs update downloads; empty: never run downloads
    // Odoo
    QString odooUrl;
    QString odooDatabase = QStringLiteral("vvnf-hltdplx-mgsy");
    QString odooLogin;
    QString odooPassword;         // secret
    // NSYS
    QString nsysUrl;              // base address, path "/ClientApi"
    QString nsysApiKey;           // secret
    // Mails and documents
    QStringList partnerVoucherMailboxes; // at least one address, none blank
    QString androidStoreLink;
    QString appleStoreLink;
    CompanyIdentity company;
    MailTemplateSettings mail;
    QString dhlTrackingSite;
    QString fontFamily = QStringLiteral("Lato");
    QStringList adminImei;        // the test devices
    // Time and requests
    QString ntpHost;
    quint16 ntpPort = 123;
    std::chrono::milliseconds ntpTimeout{5000};
    std::chrono::milliseconds requestTimeout{60000};
    // Keyboard-wedge barcode scanners: the longest pause between two keys of one code
    std::chrono::milliseconds scannerKeyGap{100};
    // Preferences store: "auto" (keyring when one answers, else the encrypted file) or "file"
    QString secureStore = QStringLiteral("auto");

    // Reads settings.json; throws znt::Error naming the file and the key at fault.
    static Settings load(const QString& path);
    static Settings fromJson(const boost::json::object& root, const QString& source);
    // The settings file of this user: <AppConfigLocation>/settings.json.
    static QString defaultPath();
};

} // namespace znt
