#include "support/standin_fixture.h"

#include "auth/auth.h"
#include "error.h"
#include "json/json_value.h"
#include "json/json_writer.h"
#include "settings/secure_store.h"
#include "models/pivra/customer.h"
#include "models/pivra/worker/contract.h"
#include "standin/document_store.h"
#include "support/local_zone.h"
#include "support/printers.h"
#include "tradein/trade_in_mails.h"

#include <boost/json/array.hpp>
#include <gtest/gtest.h>
#include <limits>
#include <QRegularExpression>
#include <functional>
#include <map>

namespace {

namespace bj = boost::json;
using testing_support::run;
using znt::Contract;
using znt::Customer;
using znt::DateTime;

const QString kFailed = QStringLiteral("Une erreur s'est produite lors de l'envoi du fichier.");
const char* const kFile = "https://files.example/contracts/0000-dhl/S-202403-0042.pdf";

TEST(MailTables, QueryParametersArePercentEncodedOnTheirUtf8Bytes)
{
    struct Case {
        QString value;
        QString encoded;
    };
    const Case cases[] = {
        {QStringLiteral("a b"), QStringLiteral("a%20b")},
        {QStringLiteral("é"), QStringLiteral("%C3%A9")},
        {QStringLiteral("\U0001F4B8"), QStringLiteral("%F0%9F%92%B8")},
        {QStringLiteral("&=+"), QStringLiteral("%26%3D%2B")},
        {QStringLiteral("'()*!~-_.Az09"), QStringLiteral("'()*!~-_.Az09")},
        {QStringLiteral("a\nb/c:d?"), QStringLiteral("a%0Ab%2Fc%3Ad%3F")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(znt::encodeQueryParameters({{QStringLiteral("k"), c.value}}), QStringLiteral("k=") + c.encoded)
            << qPrintable(c.value);
    EXPECT_EQ(znt::encodeQueryParameters({{QStringLiteral("sub ject"), QStringLiteral("x")}, {QStringLiteral("b"), QStringLiteral("y&z")}}),
              QStringLiteral("sub%20ject=x&b=y%26z"));
}

TEST(MailTables, AmountsAreWrittenToTheCent)
{
    struct Case {
        double euros;
        const char* text;
        const char* twoDecimals;
    };
    const Case cases[] = {
        {110, "110", "110.00"},   {109.5, "109.50", "109.50"}, {109.4999, "109.50", "109.50"},
        {-5, "-5", "-5.00"},      {0.1 + 0.2, "0.30", "0.30"}, {127.5, "127.50", "127.50"},
        {0.005, "0.01", "0.01"},  {-0.004, "0", "0.00"},       {120, "120", "120.00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(znt::euroAmountText(c.euros), QString::fromUtf8(c.text)) << c.euros;
        EXPECT_EQ(znt::euroTwoDecimalsText(c.euros), QString::fromUtf8(c.twoDecimals)) << c.euros;
    }
    // The largest amounts whose cents a 64-bit whole number holds, then past them.
    EXPECT_EQ(znt::euroAmountText(9e16), QStringLiteral("90000000000000000"));
    EXPECT_EQ(znt::euroTwoDecimalsText(-9e16), QStringLiteral("-90000000000000000.00"));
    for (const double refused : {9.3e16, -9.3e16, 1e300, std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_THROW(znt::euroAmountText(refused), znt::Error) << refused;
        EXPECT_THROW(znt::euroTwoDecimalsText(refused), znt::Error) << refused;
    }
}

TEST(MailTables, DocumentIdsFollowTheSendingTimeAndNeverRepeat)
{
    EXPECT_EQ(znt::mailDocumentId(QStringLiteral("Kq7uA2"), DateTime::local(2023, 1, 5, 14, 3, 7, 42000)),
              QStringLiteral("Kq7uA2-2023-01-05-14-03-07-042"));
    const DateTime t = DateTime::local(2023, 12, 31, 23, 59, 59, 999000);
    QSet<QString> given; // this test's own, whatever other tests gave out
    EXPECT_EQ(znt::nextMailDocumentId(QStringLiteral("Rep3at"), t, given), QStringLiteral("Rep3at-2023-12-31-23-59-59-999"));
    // The same millisecond again: moved on, across the year's end.
    EXPECT_EQ(znt::nextMailDocumentId(QStringLiteral("Rep3at"), t, given), QStringLiteral("Rep3at-2024-01-01-00-00-00-000"));
    EXPECT_EQ(znt::nextMailDocumentId(QStringLiteral("Rep3at"), t, given), QStringLiteral("Rep3at-2024-01-01-00-00-00-001"));
    EXPECT_EQ(znt::nextMailDocumentId(QStringLiteral("Other1"), t, given), QStringLiteral("Other1-2023-12-31-23-59-59-999"));
}

TEST(MailTables, FrenchShareLinkCarriesTheCodeTheBonusAndTheStores)
{
    testing_support::OfflineCloud offline;
    Customer c;
    c.language = QStringLiteral("fr");
    znt::SponsorshipCode own;
    own.code = QStringLiteral("JEANXX");
    own.amount_children = 5;
    c.sponsorship_code_parent = own;
    EXPECT_EQ(znt::shareLink(c, QStringLiteral("https://play.example/app"), QStringLiteral("https://apps.example/app")),
              QStringLiteral("mailto:?subject=Revends%20ton%20smartphone%20avec%20l'app%20Pivra%20%F0%9F%92%B8"
                             "&body=Hello%2C%20tu%20connais%20l%E2%80%99app%20Pivra%20qui%20estime%20la%20valeur%20de%20ton%20"
                             "smartphone%20en%202'%20%3F%20%E2%9C%A8%20T%C3%A9l%C3%A9charge-la%2C%20utilise%20mon%20code%20"
                             "JEANXX%20pour%20profiter%20d'un%20bonus%20de%205%20%E2%82%AC.%20%F0%9F%92%B8%20Pratique%2C%20"
                             "simple%20et%20rapide%20!%20%F0%9F%98%89%0A%0A%E2%96%B6%EF%B8%8F%20Play%20Store%20%3A%20"
                             "https%3A%2F%2Fplay.example%2Fapp%0A%0A%F0%9F%8D%8F%20App%20Store%20%3A%20https%3A%2F%2Fapps.example%2Fapp"));
    own.amount_children = 7.5;
    c.sponsorship_code_parent = own;
    EXPECT_TRUE(znt::shareLink(c, {}, {}).contains(QStringLiteral("bonus%20de%207.50%20%E2%82%AC.")));
    c.sponsorship_code_parent->amount_children.reset();
    EXPECT_THROW(znt::shareLink(c, {}, {}), znt::Error);
    c.sponsorship_code_parent.reset();
    EXPECT_THROW(znt::shareLink(c, {}, {}), znt::Error);
}

class TradeInMails : public testing_support::StandinTest {
protected:
    struct Ui : znt::TradeInMailUi {
        znt::Auth session{QStringLiteral("AIzaSyStandinKey0000000000000000000000")};
        QStringList dialogs;
        int redraws = 0;
        znt::Auth& auth() override { return session; }
        void showDialogError(const QString& message) override { dialogs << message; }
        void redraw() override { ++redraws; }
    };

    void SetUp() override
    {
        StandinTest::SetUp();
        znt::desktopFirebaseAuth() = cloud->makeIdentityClient(cloud->settings().webApiKey);
        run(znt::desktopFirebaseAuth()->signInAnonymously());
        standin->setClockFixed(DateTime::local(2024, 3, 5, 9, 7, 3, 45000).toEpochMilliseconds());
        setDatabase(R"({"fonaro":{
            "users":{
              "Own1":{"userID":"Own1","language":"fr","firstname":"Alice","lastname":"Martin","email":"alice@example.org",
                      "street":"Rue Haute","street_number":12,"city":"Namur","postal_code":5000,"country":"Belgique",
                      "country_code":"be","iban":"","sponsorship_code_parent":"code-alice"},
              "Own2":{"userID":"Own2","language":"nl","firstname":"Bram","lastname":"Peeters","email":"bram@example.org",
                      "street":"Kerkstraat","city":"Gent","postal_code":9000,"country":"België","country_code":"be",
                      "iban":"BE68539007547034","sponsorship_code_parent":"code-bram"}},
            "sponsorship":{"sponsorship_codes":{
              "code-alice":{"sponsorshipCodeID":"code-alice","code":"ALICEX","parentID":"Own1","max_children":20,
                            "amount_parent":10,"amount_children":5,
                            "children":{"Kq7uA2":{"sponsorshipChildID":"Kq7uA2","state":0}}},
              "code-bram":{"sponsorshipCodeID":"code-bram","code":"BRAMXX","parentID":"Own2","max_children":20,
                           "amount_parent":15,"amount_children":5},
              "code-jean":{"sponsorshipCodeID":"code-jean","code":"JEANXX","parentID":"Kq7uA2","max_children":-1,
                           "amount_children":5}}}}})");
        standin->clearLog();
    }

    static Customer jean()
    {
        Customer c;
        c.userID = QStringLiteral("Kq7uA2");
        c.language = QStringLiteral("fr");
        c.firstname = QStringLiteral("Jean");
        c.lastname = QStringLiteral("Dupont");
        c.email = QStringLiteral("jean.dupont@example.org");
        c.vorlen_name = QStringLiteral("iPhone 12");
        c.device_info = znt::DeviceInfo{QStringLiteral("ios"),
                                        QList<std::pair<QString, QString>>{{QStringLiteral("diskSpaceInt"), QStringLiteral("64")}}};
        c.phone_value = 109.5;
        c.selected_payment = bj::array{"Fixmundo", "voucher"};
        c.contractID = QStringLiteral("S-202403-0042");
        c.donation = false;
        return c;
    }
    // His own code, as the database holds it (no limit yet).
    static znt::SponsorshipCode ownCode(qint64 maxChildren)
    {
        znt::SponsorshipCode own;
        own.sponsorshipCodeID = QStringLiteral("code-jean");
        own.code = QStringLiteral("JEANXX");
        own.parentID = QStringLiteral("Kq7uA2");
        own.max_children = maxChildren;
        own.amount_children = 5;
        return own;
    }
    // The code he used, of its owner `ownerID`.
    static znt::SponsorshipCode usedCode(const char* id, const char* ownerID)
    {
        znt::SponsorshipCode used;
        used.sponsorshipCodeID = QString::fromUtf8(id);
        used.parentID = QString::fromUtf8(ownerID);
        znt::SponsorshipChild child;
        child.sponsorshipChildID = QStringLiteral("Kq7uA2");
        child.state = 0;
        used.children = {child};
        return used;
    }
    static Contract contract()
    {
        Contract c;
        c.contractID = QStringLiteral("S-202403-0042");
        c.number = QStringLiteral("S-202403-0042");
        c.fileURL = QString::fromUtf8(kFile);
        return c;
    }

    // The queued mails, by id.
    std::map<QString, bj::object> mails()
    {
        std::map<QString, bj::object> out;
        for (const bj::value& doc : standin->documents().documents("mail")) {
            const QString name = znt::json::toQString(doc.at("name").as_string());
            const QString id = name.section(u'/', -1);
            out[id] = *standin->documents().plainFields("mail", id);
        }
        return out;
    }
    // The one queued mail (fails the test when there is not exactly one).
    bj::object onlyMail()
    {
        auto all = mails();
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? bj::object() : all.begin()->second;
    }
    // Database writes as "<path> <body>".
    QStringList databaseWrites()
    {
        QStringList out;
        for (const standin::LoggedRequest& r : standin->log())
            if (r.method == "PATCH" && r.path.startsWith(QStringLiteral("/fonaro")))
                out << r.path + u' ' + QString::fromUtf8(r.body);
        return out;
    }
    std::string stored(const char* path)
    {
        const bj::value* v = &standin->section("database");
        for (const QString& key : QString::fromUtf8(path).split(u'/'))
            v = v->is_object() ? v->as_object().if_contains(key.toStdString()) : nullptr;
        return v ? znt::json::toJson(*v) : "absent";
    }
    static QString text(const bj::object& mail, const char* key)
    {
        const bj::value* v = mail.at("message").as_object().if_contains(key);
        return v && v->is_string() ? znt::json::toQString(v->as_string()) : QString();
    }

    testing_support::LocalZone zone;
    Ui ui;
};

TEST_F(TradeInMails, ContractMailForEachKindOfCustomer)
{
    struct Case {
        const char* name;
        std::function<void(Customer&, std::optional<QString>&, std::optional<Contract>&)> setup;
        const char* body;      // "text", "html" or nullptr for no mail
        QString subject;
        QStringList writes;    // database writes
        std::optional<qint64> limitAfter; // the own code's limit in memory afterwards
        QStringList dialogs;
        const char* printed = nullptr;    // on the console: why the HTML body gave way to plain text
    };
    const QString limit = QStringLiteral("/fonaro/sponsorship/sponsorship_codes/code-jean.json {\"max_children\":20}");
    const QString first = QStringLiteral("Contrat de reprise S-202403-0042 \u2013 Pivra");
    const QString correction = QStringLiteral("CORRECTION - Contrat de reprise S-202403-0042 \u2013 Pivra");
    const Case cases[] = {
        {"no own code, first contract", [](Customer&, auto&, auto&) {}, "text", first, {}, std::nullopt, {}},
        {"no own code, correction", [](Customer&, auto& replaced, auto&) { replaced = QStringLiteral("S-202402-0007"); },
         "text", correction, {}, std::nullopt, {}},
        {"own code -1, first contract", [](Customer& c, auto&, auto&) { c.sponsorship_code_parent = ownCode(-1); },
         "html", first, {limit}, 20, {}},
        {"own code -1, correction",
         [](Customer& c, auto& replaced, auto&) { c.sponsorship_code_parent = ownCode(-1); replaced = QStringLiteral("S-202402-0007"); },
         "text", correction, {limit}, 20, {}},
        {"own code 20", [](Customer& c, auto&, auto&) { c.sponsorship_code_parent = ownCode(20); }, "html", first, {}, 20, {}},
        {"own code naming no stored record", [](Customer& c, auto&, auto&) { c.sponsorship_code_parent = znt::SponsorshipCode(); },
         "text", first, {}, std::nullopt, {}, "le bonus du code de parrainage manque"},
        {"own code without its bonus",
         [](Customer& c, auto&, auto&) { c.sponsorship_code_parent = ownCode(-1); c.sponsorship_code_parent->amount_children.reset(); },
         "text", first, {limit}, 20, {}, "le bonus du code de parrainage manque"},
        // The share link or the HTML body cannot be built: the contract still goes, in plain text.
        {"own code whose bonus cannot be written",
         [](Customer& c, auto&, auto&) { c.sponsorship_code_parent = ownCode(20); c.sponsorship_code_parent->amount_children = 1e300; },
         "text", first, {}, 20, {}, "Montant : "},
        {"device without a capacity, own code -1",
         [](Customer& c, auto&, auto&) { c.sponsorship_code_parent = ownCode(-1); c.device_info.reset(); },
         "text", first, {limit}, 20, {}, "la capacité de l'appareil (diskSpaceInt) manque"},
        {"no price", [](Customer& c, auto&, auto&) { c.sponsorship_code_parent = ownCode(20); c.phone_value.reset(); },
         "text", first, {}, 20, {}, "le prix de reprise manque"},
        {"one payment entry",
         [](Customer& c, auto&, auto&) { c.sponsorship_code_parent = ownCode(20); c.selected_payment = bj::array{"Fixmundo"}; },
         "text", first, {}, 20, {}, "le choix de paiement manque"},
        {"own code, donation", [](Customer& c, auto&, auto&) { c.sponsorship_code_parent = ownCode(20); c.donation = true; },
         "text", first, {}, 20, {}},
        {"contract file not stored", [](Customer&, auto&, auto& k) { k->fileURL.reset(); }, nullptr, {}, {}, std::nullopt, {kFailed}},
        {"contract file not stored, own code -1",
         [](Customer& c, auto&, auto& k) { c.sponsorship_code_parent = ownCode(-1); k->fileURL.reset(); },
         nullptr, {}, {limit}, 20, {kFailed}},
        {"no contract", [](Customer&, auto&, auto& k) { k.reset(); }, nullptr, {}, {}, std::nullopt, {kFailed}},
        {"German", [](Customer& c, auto&, auto&) { c.sponsorship_code_parent = ownCode(-1); c.language = QStringLiteral("de"); },
         nullptr, {}, {}, -1, {kFailed}},
        {"no e-mail address", [](Customer& c, auto&, auto&) { c.sponsorship_code_parent = ownCode(-1); c.email = QString(); },
         nullptr, {}, {}, -1, {kFailed}},
        {"own code without usable id",
         [](Customer& c, auto&, auto&) { c.sponsorship_code_parent = ownCode(-1); c.sponsorship_code_parent->sponsorshipCodeID = QStringLiteral("a/b"); },
         nullptr, {}, {}, -1, {kFailed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standin->section("documents") = bj::object();
        standin->clearLog();
        ui.dialogs.clear();
        Customer customer = jean();
        std::optional<QString> replaced;
        std::optional<Contract> k = contract();
        c.setup(customer, replaced, k);

        testing::internal::CaptureStdout();
        run(znt::sendEmailContract(customer, replaced, k, ui));
        const std::string console = testing::internal::GetCapturedStdout();

        const size_t plain = console.find("Le mail du contrat S-202403-0042 part en texte simple : ");
        if (c.printed)
            EXPECT_TRUE(plain != std::string::npos && console.find(c.printed, plain) != std::string::npos) << console;
        else
            EXPECT_EQ(console.find("texte simple"), std::string::npos) << console;
        EXPECT_EQ(databaseWrites(), c.writes);
        EXPECT_EQ(ui.dialogs, c.dialogs);
        EXPECT_EQ(customer.sponsorship_code_parent ? customer.sponsorship_code_parent->max_children : std::nullopt, c.limitAfter);
        const auto all = mails();
        if (!c.body) {
            EXPECT_TRUE(all.empty());
            continue;
        }
        ASSERT_EQ(all.size(), 1u);
        const bj::object& mail = all.begin()->second;
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^Kq7uA2-2024-03-05-09-07-\\d\\d-\\d{3}$")).match(all.begin()->first).hasMatch())
            << qPrintable(all.begin()->first);
        EXPECT_EQ(znt::json::toJson(mail.at("to")), R"(["jean.dupont@example.org"])");
        EXPECT_EQ(text(mail, "subject"), c.subject);
        EXPECT_EQ(znt::json::toJson(mail.at("message").at("attachments")),
                  std::string(R"([{"path":")") + kFile + R"(","filename":"S-202403-0042.pdf"}])");
        const QString other = QString::fromUtf8(QByteArrayView(c.body) == "text" ? "html" : "text");
        EXPECT_FALSE(mail.at("message").as_object().contains(other.toStdString()));
        const QString body = text(mail, c.body);
        if (QByteArrayView(c.body) == "text") {
            EXPECT_TRUE(body.startsWith(QStringLiteral("Bonjour Jean Dupont,\n\n"))) << qPrintable(body);
            EXPECT_TRUE(body.endsWith(replaced ? QStringLiteral("À très bientôt !") : QStringLiteral("www.brand.example."))) << qPrintable(body);
        } else {
            EXPECT_TRUE(body.contains(QStringLiteral("<strong>Les 20 premiers gagnent 5 € de bonus</strong>"))) << qPrintable(body);
            EXPECT_TRUE(body.contains(QStringLiteral("href=\"mailto:?subject=Revends%20ton%20smartphone")));
        }
    }
}

TEST_F(TradeInMails, ContractMailThatCannotBeQueuedSaysWhy)
{
    Customer customer = jean();
    std::optional<Contract> k = contract();
    k->fileURL.reset();
    testing::internal::CaptureStdout();
    run(znt::sendEmailContract(customer, std::nullopt, k, ui));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("ERROR : le contrat S-202403-0042 n'a pas de fichier enregistré"), std::string::npos) << out;
}

TEST_F(TradeInMails, VoucherRequestToThePartner)
{
    Customer customer = jean();
    run(znt::sendEmailVoucherToPartner(customer, ui));
    const bj::object mail = onlyMail();
    EXPECT_EQ(znt::json::toJson(mail.at("to")), R"(["operations@partner.example","contact@partner.example"])");
    EXPECT_EQ(text(mail, "subject"), QStringLiteral("Pivra - Reprise de 109.50 € - S-202403-0042"));
    EXPECT_EQ(text(mail, "text"), QStringLiteral("Un nouveau bon d'achat doit être créé.\n\n"
                                                 "\u2022\tMontant du bon d'achat : 109.50 €\n"
                                                 "\u2022\tNom du client : Dupont\n"
                                                 "\u2022\tPrénom du client : Jean\n"
                                                 "\u2022\tEmail du client : jean.dupont@example.org\n"
                                                 "\u2022\tLangue du client : FR\n"
                                                 "\u2022\tSmartphone revendu : iPhone 12 - 64 Go"));
    EXPECT_FALSE(mail.at("message").as_object().contains("attachments"));
    EXPECT_TRUE(databaseWrites().isEmpty());

    // Another partner: queued without recipient. A customer language without texts does not
    // matter to this French mail; absent values print as nothing.
    standin->section("documents") = bj::object();
    customer.selected_payment = bj::array{"Autre", "voucher"};
    customer.language = QStringLiteral("de");
    customer.device_info.reset();
    customer.phone_value = 110;
    run(znt::sendEmailVoucherToPartner(customer, ui));
    const bj::object other = onlyMail();
    EXPECT_EQ(znt::json::toJson(other.at("to")), "[]");
    EXPECT_EQ(text(other, "subject"), QStringLiteral("Pivra - Reprise de 110 € - S-202403-0042"));
    EXPECT_TRUE(text(other, "text").endsWith(QStringLiteral("Langue du client : DE\n\u2022\tSmartphone revendu : iPhone 12 -  Go")));
    EXPECT_TRUE(ui.dialogs.isEmpty());
}

// A correction's request ends with a bullet of its own, after the others, saying which contract's
// voucher it replaces, if one was created: the partner reads the others as before.
TEST_F(TradeInMails, AVoucherRequestOfACorrectionNamesTheContractItReplacesAndItsAmount)
{
    const QString start = QStringLiteral("Un nouveau bon d'achat doit être créé.\n\n"
                                         "\u2022\tMontant du bon d'achat : 109.50 €\n"
                                         "\u2022\tNom du client : Dupont\n"
                                         "\u2022\tPrénom du client : Jean\n"
                                         "\u2022\tEmail du client : jean.dupont@example.org\n"
                                         "\u2022\tLangue du client : FR\n"
                                         "\u2022\tSmartphone revendu : iPhone 12 - 64 Go");
    struct Case {
        const char* name;
        std::optional<znt::ReplacedContract> replaced;
        QString end; // after the last of the other bullets
    };
    const Case cases[] = {
        {"a first contract", std::nullopt, QString()},
        {"whole euros", znt::ReplacedContract{QStringLiteral("S-202403-0041"), 205.0},
         QStringLiteral("\n\u2022\tRemplace : si un bon d'achat a été créé pour le contrat S-202403-0041 (205 €), il est remplacé "
                        "par celui-ci.")},
        {"cents", znt::ReplacedContract{QStringLiteral("S-202402-0031"), 90.5},
         QStringLiteral("\n\u2022\tRemplace : si un bon d'achat a été créé pour le contrat S-202402-0031 (90.50 €), il est "
                        "remplacé par celui-ci.")},
        {"no amount stored", znt::ReplacedContract{QStringLiteral("S-202402-0031"), std::nullopt},
         QStringLiteral("\n\u2022\tRemplace : si un bon d'achat a été créé pour le contrat S-202402-0031, il est remplacé par "
                        "celui-ci.")},
        {"an amount that cannot be written", znt::ReplacedContract{QStringLiteral("S-202402-0031"),
                                                                    std::numeric_limits<double>::infinity()},
         QStringLiteral("\n\u2022\tRemplace : si un bon d'achat a été créé pour le contrat S-202402-0031, il est remplacé par "
                        "celui-ci.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standin->section("documents") = bj::object();
        Customer customer = jean();
        run(znt::sendEmailVoucherToPartner(customer, ui, c.replaced));
        const bj::object mail = onlyMail();
        EXPECT_EQ(text(mail, "subject"), QStringLiteral("Pivra - Reprise de 109.50 € - S-202403-0042"));
        EXPECT_EQ(text(mail, "text"), start + c.end);
    }
    EXPECT_TRUE(ui.dialogs.isEmpty()) << qPrintable(ui.dialogs.join(u'|'));
}

TEST_F(TradeInMails, AnAmountThatCannotBeWrittenFailsItsSender)
{
    Customer customer = jean();
    customer.phone_value = std::numeric_limits<double>::infinity(); // a stored 1e400
    testing::internal::CaptureStdout();
    run(znt::sendEmailVoucherToPartner(customer, ui));
    const std::string voucherOut = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ui.dialogs, QStringList{kFailed});
    EXPECT_TRUE(mails().empty());
    EXPECT_NE(voucherOut.find("Montant : "), std::string::npos) << voucherOut;

    // The contract mail loses only its HTML body (the bonus there): the PDF goes in plain text,
    // the reason printed, no failure shown.
    ui.dialogs.clear();
    customer = jean();
    customer.sponsorship_code_parent = ownCode(20);
    customer.sponsorship_code_parent->amount_children = 1e300;
    testing::internal::CaptureStdout();
    run(znt::sendEmailContract(customer, std::nullopt, contract(), ui));
    const std::string contractOut = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ui.dialogs.isEmpty()) << qPrintable(ui.dialogs.join(u'|'));
    const bj::object mail = onlyMail();
    EXPECT_TRUE(text(mail, "text").startsWith(QStringLiteral("Bonjour Jean Dupont,\n\n")));
    EXPECT_FALSE(mail.at("message").as_object().contains("html"));
    EXPECT_EQ(znt::json::toJson(mail.at("message").at("attachments")),
              std::string(R"([{"path":")") + kFile + R"(","filename":"S-202403-0042.pdf"}])");
    EXPECT_NE(contractOut.find("part en texte simple : Montant : "), std::string::npos) << contractOut;
}

TEST_F(TradeInMails, ReferrerNewsConfirmsTheUseAndTellsTheOwner)
{
    struct Case {
        const char* name;
        const char* code;
        const char* owner;
        QString to;
        QString subject;
        QString marker; // a text only that template holds
    };
    const Case cases[] = {
        {"details complete, empty IBAN", "code-alice", "Own1", QStringLiteral("alice@example.org"),
         QStringLiteral("Ton code de parrainage Pivra a été utilisé !"), QStringLiteral("terminant par .")},
        {"details incomplete, in Dutch", "code-bram", "Own2", QStringLiteral("bram@example.org"),
         QStringLiteral("Gefeliciteerd, uw Pivra-verwijzingscode is gebruikt!"), QStringLiteral("<strong>Woonadres</strong>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standin->section("documents") = bj::object();
        standin->clearLog();
        Customer customer = jean();
        customer.sponsorship_code_child = usedCode(c.code, c.owner);
        ui.redraws = 0;

        run(znt::sendEmailParrain(customer, ui));

        const bj::object mail = onlyMail();
        EXPECT_EQ(znt::json::toJson(mail.at("to")), "[\"" + c.to.toStdString() + "\"]");
        EXPECT_EQ(text(mail, "subject"), c.subject);
        EXPECT_TRUE(text(mail, "html").contains(c.marker));
        EXPECT_FALSE(mail.at("message").as_object().contains("text"));
        const QStringList writes = databaseWrites();
        ASSERT_EQ(writes.size(), 1);
        const QString path = QStringLiteral("/fonaro/sponsorship/sponsorship_codes/%1/children/Kq7uA2.json").arg(QLatin1String(c.code));
        EXPECT_TRUE(writes[0].startsWith(path + QStringLiteral(" {\"state\":1,\"confirmation_date\":\"2024-03-05 09:07:03.")))
            << qPrintable(writes[0]);
        const znt::SponsorshipChild& child = customer.sponsorship_code_child->children[0];
        EXPECT_EQ(child.state, 1);
        ASSERT_TRUE(child.confirmation_date);
        EXPECT_EQ(writes[0], path + QStringLiteral(" {\"state\":1,\"confirmation_date\":\"") + child.confirmation_date->toString()
                                 + QStringLiteral("\"}"));
        EXPECT_GE(ui.redraws, 1);
    }
    EXPECT_TRUE(ui.dialogs.isEmpty()) << qPrintable(ui.dialogs.join(u'|'));
    EXPECT_EQ(stored("fonaro/sponsorship/sponsorship_codes/code-alice/children/Kq7uA2/state"), "1");
}

TEST_F(TradeInMails, ReferrerNewsWithoutOwnerOrUsableIdsWritesNothing)
{
    struct Case {
        const char* name;
        std::function<void(Customer&)> change;
    };
    const Case cases[] = {
        {"owner not found", [](Customer& c) { c.sponsorship_code_child->parentID = QStringLiteral("Nobody"); }},
        {"no owner id", [](Customer& c) { c.sponsorship_code_child->parentID.reset(); }},
        {"owner id that is no key", [](Customer& c) { c.sponsorship_code_child->parentID = QStringLiteral("../Own1"); }},
        {"used code without id", [](Customer& c) { c.sponsorship_code_child->sponsorshipCodeID.reset(); }},
        {"customer without id", [](Customer& c) { c.userID.reset(); }},
        {"no code used", [](Customer& c) { c.sponsorship_code_child.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standin->clearLog();
        ui.dialogs.clear();
        Customer customer = jean();
        customer.sponsorship_code_child = usedCode("code-alice", "Own1");
        c.change(customer);
        run(znt::sendEmailParrain(customer, ui));
        EXPECT_TRUE(mails().empty());
        EXPECT_TRUE(databaseWrites().isEmpty());
        EXPECT_EQ(ui.dialogs, QStringList{kFailed});
    }
}

TEST_F(TradeInMails, AnOwnerWhoseNewsCannotBeBuiltOrAddressedStillHasTheUseConfirmedButGetsNoMail)
{
    struct Case {
        const char* name;
        const char* key;   // of the owner's record
        bj::value value;   // nothing: no such key
        const char* printed;
    };
    const Case cases[] = {
        {"no address", "email", nullptr, "le parrain n'a pas d'adresse e-mail"},
        {"an empty address", "email", "", "le parrain n'a pas d'adresse e-mail"},
        {"blanks", "email", "  ", "le parrain n'a pas d'adresse e-mail"},
        {"a language without texts", "language", "de", "aucun texte pour la langue « de »"},
    };
    const bj::object original = standin->section("database").at("fonaro").at("users").at("Own1").as_object();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bj::object& alice = standin->section("database").at("fonaro").at("users").at("Own1").as_object();
        alice = original;
        alice.erase(c.key);
        if (!c.value.is_null())
            alice[c.key] = c.value;
        standin->clearLog();
        ui.dialogs.clear();
        Customer customer = jean();
        customer.sponsorship_code_child = usedCode("code-alice", "Own1");
        testing::internal::CaptureStdout();
        run(znt::sendEmailParrain(customer, ui));
        const std::string out = testing::internal::GetCapturedStdout();

        const QStringList writes = databaseWrites();
        ASSERT_EQ(writes.size(), 1);
        EXPECT_TRUE(writes[0].startsWith(QStringLiteral(
            "/fonaro/sponsorship/sponsorship_codes/code-alice/children/Kq7uA2.json {\"state\":1,\"confirmation_date\":")));
        EXPECT_EQ(customer.sponsorship_code_child->children[0].state, 1);
        EXPECT_TRUE(mails().empty());
        EXPECT_EQ(ui.dialogs, QStringList{kFailed});
        EXPECT_NE(out.find(c.printed), std::string::npos) << out;
        standin->section("database").at("fonaro").at("sponsorship").at("sponsorship_codes").at("code-alice").at("children")
            .at("Kq7uA2").as_object()["state"] = 0;
    }
}

// The referrer hears once of one use of his code: while the stored use is not confirmed (none
// stored, or not in state 1) his news goes and the use is confirmed; once confirmed, a correction
// of the trade-in writes nothing and sends nothing, and the first confirmation date stays. A use
// that cannot be read sends nothing either.
TEST_F(TradeInMails, ReferrerNewsGoesOnlyWhileTheStoredUseIsNotConfirmed)
{
    struct Case {
        const char* name;
        bj::value stored; // at children/Kq7uA2; null: nothing there
        bool sent;
    };
    const Case cases[] = {
        {"nothing stored", nullptr, true},
        {"not confirmed", bj::object{{"sponsorshipChildID", "Kq7uA2"}, {"state", 0}}, true},
        {"confirmed", bj::object{{"sponsorshipChildID", "Kq7uA2"}, {"state", 1}, {"confirmation_date", "2024-02-01 10:00:00.000"}},
         false},
        {"confirmed, as text", bj::object{{"state", "1"}, {"confirmation_date", "2024-02-01 10:00:00.000"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bj::object& children = standin->section("database").at("fonaro").at("sponsorship").at("sponsorship_codes").at("code-alice")
                                   .as_object()["children"].emplace_object();
        if (!c.stored.is_null())
            children["Kq7uA2"] = c.stored;
        standin->section("documents") = bj::object();
        standin->clearLog();
        ui.dialogs.clear();
        Customer customer = jean();
        customer.sponsorship_code_child = usedCode("code-alice", "Own1"); // the form's copy: not confirmed
        run(znt::sendEmailParrain(customer, ui));
        EXPECT_TRUE(ui.dialogs.isEmpty()) << qPrintable(ui.dialogs.join(u'|'));
        EXPECT_EQ(mails().size(), c.sent ? 1u : 0u);
        EXPECT_EQ(databaseWrites().size(), c.sent ? 1 : 0);
        EXPECT_EQ(stored("fonaro/sponsorship/sponsorship_codes/code-alice/children/Kq7uA2/state"),
                  c.sent ? "1" : znt::json::toJson(c.stored.at("state")));
        if (!c.sent) {
            EXPECT_EQ(stored("fonaro/sponsorship/sponsorship_codes/code-alice/children/Kq7uA2/confirmation_date"),
                      "\"2024-02-01 10:00:00.000\"");
        }
    }

    // Unreadable is not absent: no news, no confirmation, the sender's failure.
    standin->section("database").at("fonaro").at("sponsorship").at("sponsorship_codes").at("code-alice").as_object()["children"] =
        bj::object{{"Kq7uA2", bj::object{{"sponsorshipChildID", "Kq7uA2"}, {"state", 0}}}};
    standin->section("documents") = bj::object();
    standin->clearLog();
    ui.dialogs.clear();
    standin->addFault({.method = "GET", .pathPrefix = QStringLiteral("/fonaro/sponsorship/sponsorship_codes/code-alice/children"),
                       .status = 500});
    Customer customer = jean();
    customer.sponsorship_code_child = usedCode("code-alice", "Own1");
    run(znt::sendEmailParrain(customer, ui));
    EXPECT_EQ(ui.dialogs, QStringList{kFailed});
    EXPECT_TRUE(mails().empty());
    EXPECT_TRUE(databaseWrites().isEmpty());
    EXPECT_EQ(stored("fonaro/sponsorship/sponsorship_codes/code-alice/children/Kq7uA2/state"), "0");
}

TEST_F(TradeInMails, TheThreeMailsOfOneMillisecondKeepTheirOwnIds)
{
    Customer customer = jean();
    customer.sponsorship_code_child = usedCode("code-alice", "Own1");
    run(znt::sendEmailContract(customer, std::nullopt, contract(), ui));
    run(znt::sendEmailVoucherToPartner(customer, ui));
    run(znt::sendEmailParrain(customer, ui));
    const auto all = mails();
    ASSERT_EQ(all.size(), 3u);
    QStringList subjects;
    for (const auto& [id, mail] : all) {
        EXPECT_TRUE(id.startsWith(QStringLiteral("Kq7uA2-2024-03-05-09-07-"))) << qPrintable(id);
        subjects << text(mail, "subject");
    }
    subjects.sort();
    EXPECT_EQ(subjects, (QStringList{QStringLiteral("Contrat de reprise S-202403-0042 \u2013 Pivra"),
                                     QStringLiteral("Pivra - Reprise de 109.50 € - S-202403-0042"),
                                     QStringLiteral("Ton code de parrainage Pivra a été utilisé !")}));
}

TEST_F(TradeInMails, FaultsOfTheServicesReachTheOperator)
{
    // The document store refuses the mail: its error is shown and printed; the limit stays written.
    {
        standin->addFault({.method = "PATCH", .pathPrefix = QStringLiteral("/v1/projects/"), .status = 403,
                           .message = QStringLiteral("Refused by rule")});
        Customer customer = jean();
        customer.sponsorship_code_parent = ownCode(-1);
        testing::internal::CaptureStdout();
        run(znt::sendEmailContract(customer, std::nullopt, contract(), ui));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(ui.dialogs, QStringList{QStringLiteral("L'erreur suivante est survenue :\n\nDocuments : erreur 403 : Refused by rule")});
        EXPECT_NE(out.find("ERROR : Documents : erreur 403 : Refused by rule"), std::string::npos) << out;
        EXPECT_EQ(stored("fonaro/sponsorship/sponsorship_codes/code-jean/max_children"), "20");
        EXPECT_EQ(customer.sponsorship_code_parent->max_children, 20);
        EXPECT_TRUE(mails().empty());
        standin->clearFaults();
    }
    // The limit is refused or gets no answer: no mail.
    for (const standin::Fault& fault : {standin::Fault{.method = "PATCH", .pathPrefix = QStringLiteral("/fonaro"), .status = 500},
                                        standin::Fault{.method = "PATCH", .pathPrefix = QStringLiteral("/fonaro"), .drop = true}}) {
        ui.dialogs.clear();
        standin->addFault(fault);
        Customer customer = jean();
        customer.sponsorship_code_parent = ownCode(-1);
        run(znt::sendEmailContract(customer, std::nullopt, contract(), ui));
        EXPECT_EQ(ui.dialogs, QStringList{kFailed}) << fault.status;
        EXPECT_TRUE(mails().empty()) << fault.status;
        EXPECT_EQ(customer.sponsorship_code_parent->max_children, -1) << fault.status;
        standin->clearFaults();
    }
}

TEST_F(TradeInMails, ConfirmationAnsweredTooLateSendsNoReferrerNews)
{
    // A client whose requests give up after half a second.
    bj::object settings = testing_support::standinSettingsJson(*standin);
    settings["request_timeout_ms"] = 500;
    auto quick = std::make_unique<znt::Cloud>(znt::Settings::fromJson(settings, QStringLiteral("test")));
    quick->setSecureStore(znt::SecureStore::openFile(tempDir.path()));
    znt::Cloud::setInstance(quick.get());
    standin->addFault({.method = "PATCH", .pathPrefix = QStringLiteral("/fonaro/sponsorship/sponsorship_codes/code-alice/children"),
                       .delayMs = 1500});
    Customer customer = jean();
    customer.sponsorship_code_child = usedCode("code-alice", "Own1");
    run(znt::sendEmailParrain(customer, ui));
    EXPECT_EQ(ui.dialogs, QStringList{kFailed});
    EXPECT_TRUE(mails().empty());
    EXPECT_EQ(customer.sponsorship_code_child->children[0].state, 0);
    znt::Cloud::setInstance(cloud.get());
}

TEST_F(TradeInMails, StoredDocumentHasTheTypesTheMailServiceReads)
{
    Customer customer = jean();
    run(znt::sendEmailContract(customer, std::nullopt, contract(), ui));
    const bj::array docs = standin->documents().documents("mail");
    ASSERT_EQ(docs.size(), 1u);
    const bj::object& fields = docs[0].at("fields").as_object();
    EXPECT_EQ(znt::json::toJson(fields.at("to")),
              R"({"arrayValue":{"values":[{"stringValue":"jean.dupont@example.org"}]}})");
    const bj::object& message = fields.at("message").at("mapValue").at("fields").as_object();
    EXPECT_EQ(znt::json::toJson(message.at("attachments")),
              std::string(R"({"arrayValue":{"values":[{"mapValue":{"fields":{"path":{"stringValue":")") + kFile
                  + R"("},"filename":{"stringValue":"S-202403-0042.pdf"}}}}]}})");
    EXPECT_TRUE(message.at("subject").as_object().contains("stringValue"));
    EXPECT_TRUE(message.at("text").as_object().contains("stringValue"));
}

} // namespace
