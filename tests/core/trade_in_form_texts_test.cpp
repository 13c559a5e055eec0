#include "support/local_zone.h"
#include "support/printers.h"

#include "models/pivra/customer.h"
#include "tradein/trade_in_form_texts.h"

#include <gtest/gtest.h>

namespace {

using znt::Customer;

QStringList rowsAsText(const Customer& c)
{
    QStringList out;
    for (const znt::InfoRow& r : znt::contactRows(c))
        out << r.label + QStringLiteral(": ") + r.value;
    return out;
}

TEST(TradeInFormTexts, TheContactCardShowsEveryValueAndNothingForMissingOnes)
{
    Customer c;
    c.lastname = QStringLiteral("Dubois");
    c.firstname = QStringLiteral("Léa");
    c.email = QStringLiteral("lea@example.com");
    c.phone_prefix = QStringLiteral("Belgique | +32");
    c.phone = QStringLiteral("478112233");
    c.street = QStringLiteral("Rue des Tanneurs");
    c.street_number = 12;
    c.postal_code = 1000;
    c.city = QStringLiteral("Bruxelles");
    c.country = QStringLiteral("Belgique");
    c.iban = QStringLiteral("BE71096123456769");
    c.language = QStringLiteral("nl");
    c.registration_date = znt::DateTime::local(2024, 3, 5, 14, 7, 9, 120000);
    c.checkbox_comm = true;
    znt::SponsorshipCode own, used;
    own.code = QStringLiteral("KWTRBN");
    used.code = QStringLiteral("MAXIME");
    used.amount_children = 2.5;
    c.sponsorship_code_parent = own;
    c.sponsorship_code_child = used;
    EXPECT_EQ(rowsAsText(c), (QStringList{
                                 "Nom: Dubois", "Prénom: Léa", "E-mail: lea@example.com", "N° tél: +32478112233",
                                 "Adresse: Rue des Tanneurs, 12\n1000 Bruxelles, Belgique", "IBAN: BE71096123456769",
                                 "Langue: NL", "Date de téléchargement: 05/03/2024 à 14:07:09", "Dernière connexion: ",
                                 "Communication marketing: Oui", "Code parrain: KWTRBN", "Code entré dans l'app: MAXIME",
                                 "Montant du code: 3 €"}));

    // A record with nothing: no phone row, empty values, never "null".
    const QStringList empty = rowsAsText(Customer());
    EXPECT_EQ(empty.size(), 9);
    EXPECT_FALSE(empty.join('|').contains(QStringLiteral("null")));
    EXPECT_EQ(empty[3], QStringLiteral("Adresse: , \n , "));
    EXPECT_EQ(empty[8], QStringLiteral("Communication marketing: Non"));

    c.phone_prefix = QStringLiteral("+32"); // a prefix of one part: the number alone
    EXPECT_EQ(rowsAsText(c)[3], QStringLiteral("N° tél: 478112233"));
}

TEST(TradeInFormTexts, TrackingAddressesCarryTheNumberAsOneQueryValue)
{
    const QString page = QStringLiteral("/be-fr/home/tracking/tracking-express.html?submit=1&tracking-id=");
    const std::tuple<const char*, std::optional<QString>, std::optional<QString>> cases[] = {
        {"https://tracking.example", QStringLiteral("3873267230"), "https://tracking.example" + page + "3873267230"},
        {"https://tracking.example/", QStringLiteral("38 73&submit=0#x"),
         "https://tracking.example" + page + "38%2073%26submit%3D0%23x"},
        {"https://tracking.example", QString(), std::nullopt},
        {"https://tracking.example", std::nullopt, std::nullopt},
        {"", QStringLiteral("1"), std::nullopt},
    };
    for (const auto& [site, number, expected] : cases) {
        const std::optional<QUrl> address = znt::trackingAddress(QString::fromUtf8(site), number);
        if (expected)
            EXPECT_EQ(address ? address->toString(QUrl::FullyEncoded) : QString(), *expected) << site;
        else
            EXPECT_FALSE(address) << site;
    }
}

TEST(TradeInFormTexts, OnlyWebAddressesOverHttpsOrOnThisMachineGoToThePlatform)
{
    const std::pair<const char*, bool> cases[] = {
        {"https://files.example/l.pdf", true},      {"HTTPS://files.example/l.pdf", true},
        {"http://127.0.0.1:47810/v0/b/x/o/l.pdf", true}, {"http://localhost/l.pdf", true},
        {"http://[::1]/l.pdf", true},               {"http://files.example/l.pdf", false},
        {"file:///etc/passwd", false},              {"javascript:alert(1)", false},
        {"/tmp/l.pdf", false},                      {"", false},
    };
    for (const auto& [address, allowed] : cases)
        EXPECT_EQ(znt::isPlatformAddress(QUrl(QString::fromUtf8(address), QUrl::StrictMode)), allowed) << address;
}

// The back question of a form whose trade-in holds the customer: the time shown is the first
// minute at or after the hold's end, never one at which the operator would be refused again.
TEST(TradeInFormTexts, TheCustomerIsReservedUntilTheFirstMinuteAfterTheHoldEnds)
{
    const testing_support::LocalZone zone;
    using znt::DateTime;
    const std::pair<DateTime, const char*> cases[] = {
        {DateTime::local(2024, 12, 3, 10, 43, 30, 0), "10:44"},
        {DateTime::local(2024, 12, 3, 10, 43, 0, 1), "10:44"},
        {DateTime::local(2024, 12, 3, 10, 43, 0, 0), "10:43"},
        {DateTime::local(2024, 12, 3, 23, 59, 59, 999999), "00:00"},
        {DateTime::local(2024, 12, 3, 10, 43, 30, 0).toUtc(), "10:44"}, // shown in local time
    };
    for (const auto& [end, shown] : cases) {
        SCOPED_TRACE(end.toString().toStdString());
        EXPECT_EQ(znt::reservedUntilText(end), QString::fromLatin1(shown));
        EXPECT_TRUE(znt::backQuestion(true, end).endsWith(QStringLiteral("réservé jusqu'à %1.").arg(QString::fromLatin1(shown))))
            << znt::backQuestion(true, end).toStdString();
    }
}

} // namespace
