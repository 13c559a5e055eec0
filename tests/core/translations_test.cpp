#include "cloud/cloud.h"
#include "error.h"
#include "settings/settings.h"
#include "support/printers.h"
#include "support/standin_fixture.h"
#include "tradein/translations.h"

#include <gtest/gtest.h>
#include <QSet>

namespace {

using znt::Translations;

znt::CompanyIdentity company()
{
    znt::CompanyIdentity c;
    c.judicialDistrict = QStringLiteral("Nivelles");
    c.brandSite = QStringLiteral("www.pivra.example");
    return c;
}

const Translations& table()
{
    static const Translations t = Translations::fromResource(company());
    return t;
}

// The keys every caller may ask for, by group.
QStringList expectedKeys()
{
    QStringList keys = {
        // contract document, sale
        "contract_1a", "contract_2", "contract_5a", "contract_8a", "contract_7a", "contract_6", "belgium",
        "payment_method", "bank_transfer", "coupon", "iban", "parrainage", "item", "imei", "screen_state",
        "label_screen_1", "label_screen_2", "label_screen_3", "border_state", "label_border_1", "label_border_2",
        "label_border_3", "photo_state_1", "photo_state_2", "label_photo_1", "label_photo_2", "test_ok",
        "test_failed", "total", "contract_19", "contract_20", "contract_21", "contract_9", "contract_10",
        "contract_11", "contract_22", "contract_23a", "contract_23b", "contract_12", "contract_13a", "contract_13b",
        "signature_1a", "signature_2a",
        // donation variants
        "contract_1b", "contract_5b", "contract_7b", "contract_8b", "contract_14", "contract_15a", "contract_15b",
        "contract_15c", "contract_16a", "contract_16b", "contract_17", "contract_18a", "contract_18b",
        "signature_1b", "signature_2b", "contract_send_1b", "contract_send_3b", "contract_send_4b", "contract_send_5b",
        // contract mail
        "contract_send_1a", "contract_send_2", "contract_send_3a", "contract_send_4a", "contract_send_5a",
        // share-your-code link
        "mail_reprise_1", "mail_reprise_2", "mail_reprise_3a", "mail_reprise_3b", "mail_reprise_4",
        "mail_reprise_5", "mail_reprise_6"};
    for (int i = 1; i <= 8; ++i)
        keys << QStringLiteral("test_%1").arg(i);
    for (int i = 7; i <= 26; ++i)
        keys << QStringLiteral("mail_reprise_%1").arg(i);
    for (int i = 1; i <= 31; ++i)
        keys << QStringLiteral("mail_parrain_%1").arg(i);
    return keys;
}

TEST(Translations, EveryLanguageHoldsExactlyTheKeysOfTheCallersWithAFilledText)
{
    const QStringList expected = expectedKeys();
    ASSERT_EQ(QSet<QString>(expected.begin(), expected.end()).size(), 133);
    const QSet<QString> held(table().keys().begin(), table().keys().end());
    EXPECT_EQ(held, QSet<QString>(expected.begin(), expected.end()));
    EXPECT_EQ(table().keys().size(), 133); // no key twice in the resource

    for (const QString& language : Translations::languages()) {
        for (const QString& key : expected) {
            const QString& text = table().text(language, key);
            EXPECT_FALSE(text.trimmed().isEmpty()) << qPrintable(language) << " " << qPrintable(key);
            EXPECT_FALSE(text.contains(u'{') || text.contains(u'}')) << qPrintable(language) << " " << qPrintable(key);
        }
        // The sentences the two referrer mails share.
        EXPECT_EQ(table().text(language, "mail_parrain_24"), table().text(language, "mail_parrain_4")) << qPrintable(language);
        EXPECT_EQ(table().text(language, "mail_parrain_25"), table().text(language, "mail_parrain_5")) << qPrintable(language);
    }
}

// Every text quoted for the customers, to the letter (odd spellings and typographic apostrophes included).
TEST(Translations, QuotedTextsStandToTheLetter)
{
    struct Case { const char* language; const char* key; const char* text; };
    const Case cases[] = {
        {"fr", "contract_1a", "Contrat de reprise"},
        {"fr", "contract_2", "Le"},
        {"fr", "contract_5a", "Le VENDEUR"},
        {"fr", "contract_8a", "déclare par la présente vendre un smartphone d’occasion à"},
        {"fr", "contract_7a", "L'ACHETEUR"},
        {"fr", "contract_6", "Madame / Monsieur"},
        {"fr", "belgium", "Belgique"},
        {"fr", "payment_method", "Méthode de paiement"},
        {"fr", "bank_transfer", "Virement bancaire"},
        {"fr", "coupon", "Bon d'achat"},
        {"fr", "iban", "IBAN"},
        {"fr", "parrainage", "Bonus code de parrainage"},
        {"fr", "item", "Description de l'appareil"},
        {"fr", "imei", "IMEI"},
        {"fr", "screen_state", "État de l'écran"},
        {"fr", "label_screen_1", "À remplacer"},
        {"fr", "label_screen_2", "Légèrement usé"},
        {"fr", "label_screen_3", "Très bon état"},
        {"fr", "border_state", "État de la face arrière"},
        {"fr", "label_border_1", "À remplacer"},
        {"fr", "label_border_2", "Légèrement usé"},
        {"fr", "label_border_3", "Très bon état"},
        {"fr", "photo_state_1", "État de l'appareil photo arrière"},
        {"fr", "photo_state_2", "État de l'appareil photo avant"},
        {"fr", "label_photo_1", "Abimé"},
        {"fr", "label_photo_2", "Bon état"},
        {"fr", "test_1", "Test de l'écran tactile"},
        {"fr", "test_2", "Test des données mobiles"},
        {"fr", "test_3", "Test du Wi-Fi"},
        {"fr", "test_4", "Test de la batterie"},
        {"fr", "test_5", "Test du Touch ID"},
        {"fr", "test_6", "Test du mode silencieux"},
        {"fr", "test_7", "Test des haut-parleurs"},
        {"fr", "test_8", "Test du microphone"},
        {"fr", "test_ok", "réussi"},
        {"fr", "test_failed", "échec"},
        {"fr", "total", "Valeur de l'appareil"},
        {"fr", "contract_19", "Engagements de l'ACHETEUR"},
        {"fr", "contract_9", "Engagements du VENDEUR"},
        {"fr", "contract_13a", "Fait à"},
        {"fr", "contract_13b", "le"},
        {"fr", "signature_1a", "Signature du VENDEUR"},
        {"fr", "signature_2a", "Signature Velmora / Pivra\n(ACHETEUR)"},
        {"fr", "contract_1b", "Contrat d'abandon"},
        {"fr", "contract_5b", "Le CEDANT"},
        {"fr", "contract_7b", "CESSIONNAIRE"},
        {"fr", "contract_8b", "déclare par la présente céder à titre gratuit un smartphone d’occasion au"},
        {"fr", "contract_14", "Engagements du CEDANT"},
        {"fr", "contract_18a", "Engagements du CESSIONNAIRE"},
        {"fr", "signature_1b", "Signature du CEDANT"},
        {"fr", "signature_2b", "Signature Velmora (CESSIONNAIRE)"},
        {"fr", "contract_send_1b", "Contrat d'abandon"},
        {"fr", "contract_send_4b", "CORRECTION - Contrat d'abandon"},
        {"fr", "contract_send_1a", "Contrat de reprise"},
        {"fr", "contract_send_2", "Bonjour"},
        {"fr", "contract_send_4a", "CORRECTION - Contrat de reprise"},
        {"fr", "mail_reprise_1", "Revends ton smartphone avec l'app Pivra"},
        {"fr", "mail_reprise_2", "Hello, tu connais l’app Pivra qui estime la valeur de ton smartphone en 2' ?"},
        {"fr", "mail_reprise_3a", "Télécharge-la, utilise mon code"},
        {"fr", "mail_reprise_3b", "pour profiter d'un bonus de"},
        {"fr", "mail_reprise_4", "Pratique, simple et rapide !"},
        {"fr", "mail_reprise_5", "Play Store"},
        {"fr", "mail_reprise_6", "App Store"},
        {"fr", "mail_reprise_7", "Merci pour ta confiance"},
        {"fr", "mail_reprise_8", "Ton contrat de reprise est joint à ce mail."},
        {"fr", "mail_reprise_10", "Entre-temps, pourquoi ne pas partager ton code unique avec des amis ?"},
        {"fr", "mail_reprise_11", "Les"},
        {"fr", "mail_reprise_12", "premiers gagnent"},
        {"fr", "mail_reprise_13", "de bonus"},
        {"fr", "mail_reprise_14", "sur la valeur de reprise de leur smartphone et toi"},
        {"fr", "mail_reprise_15", "tu peux gagner jusqu'à"},
        {"fr", "mail_reprise_16", "supplementaires"},
        {"fr", "mail_reprise_17", "Partager par email"},
        {"fr", "mail_reprise_18", "Suis-nous sur les réseaux sociaux !"},
        {"fr", "mail_reprise_19", "Règles et conditions du parrainage"},
        {"fr", "mail_reprise_20", "Conditions Générales de Vente"},
        {"fr", "mail_reprise_21", "Politique de Confidentialité"},
        {"fr", "mail_reprise_22", "Nous avons repris ton"},
        {"fr", "mail_reprise_23", "pour"},
        {"fr", "mail_reprise_24", "Tu peux maintenant dépenser ton bon d'achat de"},
        {"fr", "mail_reprise_25", "dans le point de vente"},
        {"fr", "mail_reprise_26", "de ton choix"},
        {"fr", "mail_parrain_1", "Bonne nouvelle"},
        {"fr", "mail_parrain_2", "ton code a été activé !"},
        {"fr", "mail_parrain_3", "L'aventure Pivra ne fait que commencer !"},
        {"fr", "mail_parrain_5", "Bonne nouvelle pour toi aussi"},
        {"fr", "mail_parrain_6", "parce que tu recevras"},
        {"fr", "mail_parrain_7", "de notre part"},
        {"fr", "mail_parrain_8", "Afin de pouvoir faire le virement bancaire, nous avons besoin de tes infos personnelles."},
        {"fr", "mail_parrain_9", "Réponds à ce mail avec tes coordonnées"},
        {"fr", "mail_parrain_10", "Nom"},
        {"fr", "mail_parrain_11", "Prénom"},
        {"fr", "mail_parrain_12", "Adresse du domicile"},
        {"fr", "mail_parrain_13", "N° de compte IBAN"},
        {"fr", "mail_parrain_14", "Dans quelques jours tu recevras un virement bancaire pour cette première activation !"},
        {"fr", "mail_parrain_15", "Dès que quelqu’un active ton code à nouveau, Pivra te le fera savoir."},
        {"fr", "mail_parrain_16", "Suis-nous sur les réseaux sociaux !"},
        {"fr", "mail_parrain_17", "Règles et conditions du parrainage"},
        {"fr", "mail_parrain_18", "Conditions Générales de Vente"},
        {"fr", "mail_parrain_19", "Politique de Confidentialité"},
        {"fr", "mail_parrain_20", "Félicitations, ton code de parrainage Pivra a été utilisé !"},
        {"fr", "mail_parrain_21", "Ton code de parrainage Pivra a été utilisé !"},
        {"fr", "mail_parrain_22", "Hello"},
        {"fr", "mail_parrain_23", "ton code a été utilisé !"},
        {"fr", "mail_parrain_25", "Bonne nouvelle pour toi aussi"},
        {"fr", "mail_parrain_26", "parce que dans quelques jours tu recevras"},
        {"fr", "mail_parrain_27", "en virement bancaire sur le compte IBAN terminant par"},
        {"fr", "mail_parrain_28", "Suis-nous sur les réseaux sociaux !"},
        {"fr", "mail_parrain_29", "Règles et conditions du parrainage"},
        {"fr", "mail_parrain_30", "Conditions Générales de Vente"},
        {"fr", "mail_parrain_31", "Politique de Confidentialité"},
        {"en", "contract_1a", "Recovery contract"},
        {"nl", "contract_1a", "Herstelcontract"},
        {"en", "contract_2", "The"},
        {"nl", "contract_2", "De"},
        {"en", "contract_5a", "The SELLER"},
        {"nl", "contract_5a", "De VERKOPER"},
        {"en", "contract_7a", "THE BUYER"},
        {"nl", "contract_7a", "DE KOPER"},
        {"en", "contract_9", "VENDOR Commitments"},
        {"nl", "contract_9", "VENDOR-verplichtingen"},
        {"en", "contract_19", "PURCHASER Commitments"},
        {"nl", "contract_19", "KOPERSverplichtingen"},
        {"en", "contract_13a", "Done at"},
        {"nl", "contract_13a", "Gereed om"},
        {"en", "contract_13b", "the"},
        {"nl", "contract_13b", "de"},
        {"en", "payment_method", "Payment Method"},
        {"nl", "payment_method", "Betaalmethode"},
        {"en", "bank_transfer", "Bank transfer"},
        {"nl", "bank_transfer", "Bankoverschrijving"},
        {"en", "coupon", "Voucher"},
        {"nl", "coupon", "Waardebon"},
        {"en", "item", "Device Description"},
        {"nl", "item", "Apparaatbeschrijving"},
        {"en", "total", "Device Value"},
        {"nl", "total", "Apparaatwaarde"},
        {"en", "label_screen_1", "To be replaced"},
        {"nl", "label_screen_1", "Te vervangen"},
        {"en", "label_border_1", "To be replaced"},
        {"nl", "label_border_1", "Te vervangen"},
        {"en", "label_screen_2", "Slightly worn"},
        {"nl", "label_screen_2", "Enigszins versleten"},
        {"en", "label_border_2", "Slightly worn"},
        {"nl", "label_border_2", "Enigszins versleten"},
        {"en", "label_screen_3", "Very good condition"},
        {"nl", "label_screen_3", "Zeer goede staat"},
        {"en", "label_border_3", "Very good condition"},
        {"nl", "label_border_3", "Zeer goede staat"},
        {"en", "label_photo_1", "Damaged"},
        {"nl", "label_photo_1", "Beschadigd"},
        {"en", "label_photo_2", "Good condition"},
        {"nl", "label_photo_2", "Goede staat"},
        {"en", "test_ok", "passed"},
        {"nl", "test_ok", "geslaagd"},
        {"en", "test_failed", "failed"},
        {"nl", "test_failed", "mislukt"},
        {"en", "signature_1a", "Signature of the SELLER"},
        {"nl", "signature_1a", "Handtekening van de VERKOPER"},
        {"en", "signature_2a", "Signature Velmora / Pivra\n(BUYER)"},
        {"nl", "signature_2a", "Handtekening Velmora / Pivra\n(KOPER)"},
        {"en", "contract_send_1a", "Return contract"},
        {"nl", "contract_send_1a", "Retourcontract"},
        {"en", "contract_send_4a", "CORRECTION - Trade-in contract"},
        {"nl", "contract_send_4a", "CORRECTIE - Inruilcontract"},
        {"en", "mail_parrain_20", "Congratulations, your Pivra referral code has been used!"},
        {"nl", "mail_parrain_20", "Gefeliciteerd, uw Pivra-verwijzingscode is gebruikt!"},
        {"en", "mail_parrain_21", "Your Pivra referral code has been used!"},
        {"nl", "mail_parrain_21", "Uw Pivra-verwijzingscode is gebruikt!"},
        {"en", "mail_reprise_1", "Resell your smartphone with the Pivra app"},
        {"nl", "mail_reprise_1", "Verkoop uw smartphone met de Pivra-app"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(table().text(QString::fromUtf8(c.language), QString::fromUtf8(c.key)), QString::fromUtf8(c.text))
            << c.language << " " << c.key;
}

TEST(Translations, CompanyValuesStandInTheClausesThatNameThem)
{
    for (const QString& language : Translations::languages()) {
        EXPECT_TRUE(table().text(language, "contract_12").contains(QStringLiteral("Nivelles"))) << qPrintable(language);
        for (const char* key : {"contract_send_3a", "contract_send_3b"})
            EXPECT_TRUE(table().text(language, key).endsWith(QStringLiteral("www.pivra.example."))) << qPrintable(language) << key;
        // The warranty clause stands apart: three paragraphs.
        EXPECT_EQ(table().text(language, "contract_12").split(QStringLiteral("\n\n")).size(), 3) << qPrintable(language);
        // The automatic-mail notice comes after three empty lines.
        EXPECT_TRUE(table().text(language, "contract_send_3a").contains(QStringLiteral("\n\n\n\n"))) << qPrintable(language);
    }
}

TEST(Translations, LanguageOtherThanTheThreeCodesOrUnknownKeyFails)
{
    for (const std::optional<QString>& language :
         {std::optional<QString>("de"), std::optional<QString>("FR"), std::optional<QString>("fr "),
          std::optional<QString>(""), std::optional<QString>()})
        EXPECT_THROW(table().text(language, "contract_1a"), znt::Error) << qPrintable(language.value_or("(none)"));
    EXPECT_THROW(table().text(QStringLiteral("fr"), "contract_99"), znt::Error);
    EXPECT_THROW(table().text(QStringLiteral("fr"), "test_9"), znt::Error);
    try {
        table().text(QStringLiteral("de"), "contract_1a");
    } catch (const znt::Error& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("« de »"))) << qPrintable(e.message());
    }
}

TEST(Translations, MalformedTableIsRefused)
{
    struct Case { const char* why; const char* json; };
    const Case cases[] = {
        {"not JSON", "{\"fr\": "},
        {"a language missing", R"({"fr": {"a": "A"}, "en": {"a": "A"}})"},
        {"a key missing in one language", R"({"fr": {"a": "A", "b": "B"}, "en": {"a": "A"}, "nl": {"a": "A", "b": "B"}})"},
        {"a key of its own in one language", R"({"fr": {"a": "A"}, "en": {"a": "A"}, "nl": {"a": "A", "b": "B"}})"},
        {"an empty text", R"({"fr": {"a": "A"}, "en": {"a": ""}, "nl": {"a": "A"}})"},
        {"a text that is a number", R"({"fr": {"a": "A"}, "en": {"a": 1}, "nl": {"a": "A"}})"},
        {"a marker no company value fills", R"({"fr": {"a": "{brand_sit}"}, "en": {"a": "A"}, "nl": {"a": "A"}})"},
    };
    for (const Case& c : cases)
        EXPECT_THROW(Translations::fromJson(c.json, company()), znt::Error) << c.why;

    const Translations t = Translations::fromJson(
        R"({"fr": {"a": "de {judicial_district} à {brand_site}"}, "en": {"a": "A"}, "nl": {"a": "A"}})", company());
    EXPECT_EQ(t.text(QStringLiteral("fr"), "a"), QStringLiteral("de Nivelles à www.pivra.example"));
}

// The application's own table takes the company identity of the process's settings.
TEST(Translations, ProcessTableTakesTheSettingsCompany)
{
    testing_support::OfflineCloud offline;
    const znt::Cloud& cloud = offline.cloud();
    const QString district = cloud.settings().company.judicialDistrict;
    EXPECT_EQ(znt::translationText(QStringLiteral("nl"), "test_ok"), QStringLiteral("geslaagd"));
    EXPECT_EQ(znt::translationText(QStringLiteral("en"), "coupon"), QStringLiteral("Voucher"));
    EXPECT_TRUE(znt::translationText(QStringLiteral("fr"), "signature_2a").endsWith(QStringLiteral("\n(ACHETEUR)")));
    EXPECT_TRUE(znt::translationText(QStringLiteral("fr"), "contract_12").contains(district));
    EXPECT_THROW(znt::translationText(QStringLiteral("de"), "coupon"), znt::Error);
}

} // namespace
