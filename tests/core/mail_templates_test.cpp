/*
 * Tests the three customer mail builders and the template filler beneath them. Customers are built
 * by `buyer()` or `owner()`, turned into XHTML, and parsed back through `readBack`. The checks
 * cover well-formedness, the visible sentences, and whether the element sequence stays the same
 * when values carry markup characters. Missing data or an unsupported language must throw
 * `znt::Error`. A seeded generator feeds hostile text into every field for 300 rounds and compares
 * each mail to a baseline. Direct `fillTemplate` cases pin down escaping, sections, marker errors,
 * and how characters forbidden in XML or in comments are handled.
 */
#include "error.h"
#include "json/json_value.h"
#include "json/json_writer.h"
#include "models/pivra/customer.h"
#include "settings/settings.h"
#include "support/printers.h"
#include "support/standin_fixture.h"
#include "tradein/mail_templates.h"
#include "tradein/trade_in_mails.h"

#include <boost/json/array.hpp>
#include <gtest/gtest.h>
#include <QRandomGenerator>
#include <QXmlStreamReader>
#include <functional>

namespace {

namespace bj = boost::json;
using znt::Customer;

// A mailto link with a raw '&' between its parameters; the buy-back test expects it only in its
// escaped form, in exactly two href attributes.
const QString kShare = QStringLiteral("mailto:?subject=Revends&body=Bonus%20de%205");

// A French customer who owns a referral code, as the contract mail sees him.
Customer buyer()
{
    Customer c;
    c.userID = QStringLiteral("Kq7uA2");
    c.language = QStringLiteral("fr");
    c.firstname = QStringLiteral("Zoé");
    c.vorlen_name = QStringLiteral("iPhone 12");
    // The buy-back mail reads `diskSpaceInt` to print "64 Go" after the device name; it is the
    // last pair, so `removeLast()` in the failure test removes exactly it.
    c.device_info = znt::DeviceInfo{QStringLiteral("ios"), QList<std::pair<QString, QString>>{
                                                               {QStringLiteral("model"), QStringLiteral("A2403")},
                                                               {QStringLiteral("diskSpaceInt"), QStringLiteral("64")}}};
    // Printed with two decimals, as "120.00 €", both in the takeover sentence and in the voucher
    // paragraph.
    c.phone_value = 120;
    // The second entry decides whether the voucher paragraph appears; the first is the shop name
    // written into that paragraph.
    c.selected_payment = bj::array{"Fixmundo", "voucher"};
    znt::SponsorshipCode own;
    own.sponsorshipCodeID = QStringLiteral("code-zoe");
    own.code = QStringLiteral("ZOEABC");
    // The buy-back test expects "Les 20 premiers gagnent 5 €" from these two values, and the
    // referrer mails expect `amount_parent` as "10 €".
    own.max_children = 20;
    own.amount_children = 5;
    own.amount_parent = 10;
    c.sponsorship_code_parent = own;
    return c;
}

// A code owner with every bank detail.
Customer owner()
{
    // Copies `buyer()`, so the owner also has a code of their own, and adds the address and bank
    // fields the referrer mails use.
    Customer c = buyer();
    c.lastname = QStringLiteral("Martin");
    c.street = QStringLiteral("Rue Haute");
    c.street_number = 12;
    c.city = QStringLiteral("Namur");
    c.postal_code = 5000;
    c.country = QStringLiteral("Belgique");
    c.country_code = QStringLiteral("be");
    // The confirmation mail shows the last four characters of this value; the referrer test also
    // covers a shorter IBAN and an empty one.
    c.iban = QStringLiteral("BE68 5390 0754 7034");
    return c;
}

// What `readBack` extracts from one mail, used to compare documents without comparing raw HTML.
struct Read {
    QString error;            // empty when well-formed
    QStringList elements;     // element names in document order
    QString text;             // every character outside comments, white space collapsed
    QString heading;          // text of the first h1
};

// Walks the document token by token. Comments are not character tokens, so their contents stay out
// of `text`. If parsing stops on an error, the remaining fields hold only what came before it.
Read readBack(const QString& html)
{
    Read r;
    QXmlStreamReader xml(html);
    QString all;
    bool inHeading = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            r.elements << xml.name().toString();
            if (xml.name() == QLatin1String("h1") && r.heading.isEmpty()) {
                // `readElementText` consumes the heading up to its end tag. Elements inside it are
                // therefore not added to `elements`, and its text is appended to `all` only once,
                // here.
                r.heading = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                all += r.heading;
            }
            if (xml.name() == QLatin1String("br") && inHeading)
                all += u' ';
        } else if (xml.isCharacters()) {
            all += xml.text();
        }
    }
    // `atEnd()` also becomes true on an error, so the error is checked only after the loop,
    // together with its line number for the failure message.
    if (xml.hasError())
        r.error = xml.errorString() + QStringLiteral(" at line %1").arg(xml.lineNumber());
    // Collapsing white space lets expected sentences match across the template's line breaks and
    // indentation.
    r.text = all.simplified();
    return r;
}

// Every builder takes the mail settings from the offline cloud; the escaping test also checks that
// their addresses appear in the output.
class MailTemplates : public ::testing::Test {
protected:
    testing_support::OfflineCloud offline;
    const znt::MailTemplateSettings& links() { return offline.cloud().settings().mail; }
};

// A name made of markup characters must appear escaped in the raw HTML and literally after
// parsing, while leaving the parsed element sequence identical to that of a plain name.
TEST_F(MailTemplates, ValuesAreEscapedSoTheDocumentKeepsItsShape)
{
    Customer plain = buyer();
    Customer odd = buyer();
    odd.firstname = QStringLiteral("Zoé <b>&\"'");
    struct Case {
        const char* which;
        std::function<QString(const Customer&)> make;
        QString heading; // for the odd name
    };
    const Case cases[] = {
        {"buy-back", [&](const Customer& c) { return znt::emailNormalBuyBackWithContract(c, kShare, links()); },
         QStringLiteral("Merci pour ta confiance, Zoé <b>&\"' !")},
        {"confirmation", [&](const Customer& c) { Customer o = owner(); o.firstname = c.firstname; return znt::emailSponsorshipConfirmParent(o, links()); },
         QStringLiteral("Hello Zoé <b>&\"' ,ton code a été utilisé !")},
        {"details request", [&](const Customer& c) { Customer o = owner(); o.firstname = c.firstname; return znt::emailSponsorshipAskInfosParent(o, links()); },
         QStringLiteral("Bonne nouvelle Zoé <b>&\"',ton code a été activé !")},
    };
    for (const Case& c : cases) {
        const QString plainHtml = c.make(plain);
        const QString oddHtml = c.make(odd);
        const Read a = readBack(plainHtml);
        const Read b = readBack(oddHtml);
        EXPECT_TRUE(a.error.isEmpty()) << c.which << ": " << qPrintable(a.error);
        EXPECT_TRUE(b.error.isEmpty()) << c.which << ": " << qPrintable(b.error);
        EXPECT_EQ(a.elements, b.elements) << c.which;
        EXPECT_EQ(b.heading, c.heading) << c.which;
        // The five escapes expected: & as &amp;, < as &lt;, > as &gt;, " as &quot; and ' as &#39;.
        EXPECT_TRUE(oddHtml.contains(QStringLiteral("Zoé &lt;b&gt;&amp;&quot;&#39;"))) << c.which;
        EXPECT_FALSE(oddHtml.contains(QStringLiteral("{{"))) << c.which;
        EXPECT_FALSE(oddHtml.contains(QStringLiteral("&nbsp;"))) << c.which;
        EXPECT_TRUE(oddHtml.startsWith(QStringLiteral("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\""))) << c.which;
        // Every settings link and image is there, escaped like any value.
        for (const QString& address : {links().brandLogoImage, links().companyLogoImage, links().linkedinPageLink,
                                       links().privacyPolicyLink, links().webFontStylesheets.value(1)})
            EXPECT_TRUE(oddHtml.contains(QStringLiteral("\"") + address + QStringLiteral("\""))) << c.which << " " << qPrintable(address);
    }
}

// Checks the buy-back sentences built from the customer's values and the rule for when the voucher
// paragraph appears.
TEST_F(MailTemplates, BuyBackMailRowsShowTheValuesAsWritten)
{
    const QString html = znt::emailNormalBuyBackWithContract(buyer(), kShare, links());
    const Read r = readBack(html);
    ASSERT_TRUE(r.error.isEmpty()) << qPrintable(r.error);
    // The share link stands escaped in the Outlook button and in the link of the others.
    EXPECT_EQ(html.count(QStringLiteral("href=\"mailto:?subject=Revends&amp;body=Bonus%20de%205\"")), 2);
    EXPECT_FALSE(html.contains(QStringLiteral("subject=Revends&body")));
    // Composed from `vorlen_name`, `diskSpaceInt` and `phone_value`: "iPhone 12 - 64 Go pour
    // 120.00 €".
    EXPECT_TRUE(r.text.contains(QStringLiteral("Nous avons repris ton iPhone 12 - 64 Go pour 120.00 €. Ton contrat de reprise est joint à ce mail.")))
        << qPrintable(r.text);
    EXPECT_TRUE(r.text.contains(QStringLiteral("Les 20 premiers gagnent 5 € de bonus sur la valeur de reprise de leur smartphone et toi, "
                                               "tu peux gagner jusqu'à 100 € supplementaires !")))
        << qPrintable(r.text);
    EXPECT_TRUE(r.text.contains(QStringLiteral("ZOEABC")));
    EXPECT_TRUE(r.text.contains(QStringLiteral("Partager par email")));

    struct Payment {
        bj::array selected;
        std::optional<QString> sentence; // the voucher paragraph, or none
    };
    // The paragraph appears only when the second entry is exactly "voucher". "Voucher", an empty
    // string or a number counts as another payment, and an empty shop name leaves two spaces.
    const Payment payments[] = {
        {bj::array{"Fixmundo", "voucher"}, QStringLiteral("Tu peux maintenant dépenser ton bon d'achat de 120.00 € dans le point de vente Fixmundo de ton choix !")},
        {bj::array{"", "voucher"}, QStringLiteral("dans le point de vente  de ton choix")},
        // Only a customer paid with a voucher is told where to spend one.
        {bj::array{"Fixmundo", "cash"}, std::nullopt},
        {bj::array{"Fixmundo", ""}, std::nullopt},
        {bj::array{"Fixmundo", "transfer"}, std::nullopt},
        {bj::array{"Fixmundo", "Voucher"}, std::nullopt},
        {bj::array{"Fixmundo", 1}, std::nullopt},
    };
    for (const Payment& p : payments) {
        Customer c = buyer();
        c.selected_payment = p.selected;
        const QString out = znt::emailNormalBuyBackWithContract(c, kShare, links());
        // Reads character tokens without `simplified()`, so the double space of the empty-shop
        // case survives and can be matched.
        QXmlStreamReader xml(out);
        QString text;
        while (!xml.atEnd())
            if (xml.readNext() == QXmlStreamReader::Characters)
                text += xml.text();
        EXPECT_EQ(text.contains(QStringLiteral("Tu peux maintenant dépenser")), p.sentence.has_value()) << znt::json::toJson(bj::value(p.selected));
        if (p.sentence) {
            EXPECT_TRUE(text.contains(*p.sentence)) << znt::json::toJson(bj::value(p.selected));
        }
    }
}

// The confirmation mail shows `amount_parent` and the end of the IBAN. An IBAN shorter than four
// characters appears whole, and an empty one leaves nothing before the full stop.
TEST_F(MailTemplates, ReferrerMailsShowTheRewardAndTheEndOfTheIban)
{
    struct Case {
        QString iban;
        QString sentence;
    };
    const Case cases[] = {
        {QStringLiteral("BE68 5390 0754 7034"), QStringLiteral("en virement bancaire sur le compte IBAN terminant par 7034.")},
        {QStringLiteral("BE1"), QStringLiteral("terminant par BE1.")},
        {QStringLiteral(""), QStringLiteral("terminant par .")},
    };
    for (const Case& c : cases) {
        Customer o = owner();
        o.iban = c.iban;
        const Read r = readBack(znt::emailSponsorshipConfirmParent(o, links()));
        ASSERT_TRUE(r.error.isEmpty()) << qPrintable(r.error);
        EXPECT_TRUE(r.text.contains(QStringLiteral("Bonne nouvelle pour toi aussi, parce que dans quelques jours tu recevras 10 €")))
            << qPrintable(r.text);
        EXPECT_TRUE(r.text.contains(c.sentence)) << qPrintable(r.text);
    }
    // The details-request mail asks for the owner's details instead of naming an IBAN.
    const Read ask = readBack(znt::emailSponsorshipAskInfosParent(owner(), links()));
    ASSERT_TRUE(ask.error.isEmpty()) << qPrintable(ask.error);
    EXPECT_TRUE(ask.text.contains(QStringLiteral("Bonne nouvelle pour toi aussi, parce que tu recevras 10 € de notre part. Afin de pouvoir")))
        << qPrintable(ask.text);
    EXPECT_TRUE(ask.text.contains(QStringLiteral("Réponds à ce mail avec tes coordonnées : Nom Prénom Adresse du domicile N° de compte IBAN")))
        << qPrintable(ask.text);
    // In the owner's language.
    Customer dutch = owner();
    // Switching `language` changes the text: the Dutch mail uses its own field labels.
    dutch.language = QStringLiteral("nl");
    EXPECT_TRUE(readBack(znt::emailSponsorshipAskInfosParent(dutch, links())).text.contains(QStringLiteral("Naam Voornaam Woonadres")));
}

// Each case removes one value a builder reads, or sets a language it has no texts for. Since "FR"
// fails while "fr" works, the language match is case-sensitive.
TEST_F(MailTemplates, MissingValueOrLanguageWithoutTextsFails)
{
    using Change = std::function<void(Customer&)>;
    struct Case {
        const char* why;
        Change change;
        bool buyBack; // else the two referrer mails
    };
    const Case cases[] = {
        {"no device information", [](Customer& c) { c.device_info.reset(); }, true},
        {"no diskSpaceInt", [](Customer& c) { c.device_info->infos->removeLast(); }, true},
        {"one payment entry", [](Customer& c) { c.selected_payment = bj::array{"Fixmundo"}; }, true},
        {"no payment", [](Customer& c) { c.selected_payment.reset(); }, true},
        {"no max_children", [](Customer& c) { c.sponsorship_code_parent->max_children.reset(); }, true},
        {"no own code", [](Customer& c) { c.sponsorship_code_parent.reset(); }, true},
        {"no price", [](Customer& c) { c.phone_value.reset(); }, true},
        {"German", [](Customer& c) { c.language = QStringLiteral("de"); }, true},
        {"owner without own code", [](Customer& c) { c.sponsorship_code_parent.reset(); }, false},
        {"owner's code without amount", [](Customer& c) { c.sponsorship_code_parent->amount_parent.reset(); }, false},
        {"owner in upper-case French", [](Customer& c) { c.language = QStringLiteral("FR"); }, false},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh customer, so one change never carries into the next case.
        Customer customer = c.buyBack ? buyer() : owner();
        c.change(customer);
        if (c.buyBack) {
            EXPECT_THROW(znt::emailNormalBuyBackWithContract(customer, kShare, links()), znt::Error) << c.why;
        } else {
            EXPECT_THROW(znt::emailSponsorshipConfirmParent(customer, links()), znt::Error) << c.why;
            EXPECT_THROW(znt::emailSponsorshipAskInfosParent(customer, links()), znt::Error) << c.why;
        }
    }
}

// Texts made of pieces that XML or a comment cannot hold as they are, among plain ones.
class NastyTexts {
public:
    explicit NastyTexts(quint32 seed) : random_(seed) {}
    // Joins between zero and seven random pieces, so empty strings occur too. The pieces include
    // comment and CDATA delimiters, NUL and other control characters, lone surrogates, U+FFFE and
    // U+FFFF, entities and template markers.
    QString next()
    {
        static const QString pieces[] = {
            QStringLiteral("--"), QStringLiteral("-"), QStringLiteral("<!--"), QStringLiteral("-->"), QStringLiteral("]]>"),
            QStringLiteral("A\u000bB"), QString(QChar(0)), QStringLiteral("\u001f"), QStringLiteral("\t"), QStringLiteral("\n"),
            QStringLiteral("\r"), QStringLiteral("&"), QStringLiteral("&amp;"), QStringLiteral("<b>"), QStringLiteral("\""),
            QStringLiteral("'"), QStringLiteral("{{code}}"), QStringLiteral("é"), QStringLiteral("\U0001F4B8"),
            QString(QChar(0xD800)), QString(QChar(0xDC00)), QString(QChar(0xFFFE)), QString(QChar(0xFFFF)),
            QStringLiteral("Zoé"), QStringLiteral(" "), QStringLiteral("mailto:?subject=a&body=b"),
        };
        QString out;
        for (int n = int(random_.bounded(8)); n > 0; --n)
            out += pieces[random_.bounded(int(std::size(pieces)))];
        return out;
    }
    // Uniform in [0, count), drawn from the same sequence as the texts.
    int pick(int count) { return int(random_.bounded(count)); }

private:
    // Seeded, so the same seed replays the same texts and a failing round number can be
    // reproduced.
    QRandomGenerator random_;
};

TEST_F(MailTemplates, AnyValuesKeepEveryMailWellFormedAndItsElementsAsTheyAre)
{
    // The element sequences of the three mails built from ordinary values; every round must match
    // them exactly.
    const QStringList baseline[] = {readBack(znt::emailNormalBuyBackWithContract(buyer(), kShare, links())).elements,
                                    readBack(znt::emailSponsorshipConfirmParent(owner(), links())).elements,
                                    readBack(znt::emailSponsorshipAskInfosParent(owner(), links())).elements};
    NastyTexts texts(20241130);
    const char* languages[] = {"fr", "en", "nl"};
    for (int round = 0; round < 300; ++round) {
        Customer c = owner();
        c.language = QString::fromLatin1(languages[texts.pick(3)]);
        c.firstname = texts.next();
        c.vorlen_name = texts.next();
        // Only `diskSpaceInt` is set, since it is the one device pair the buy-back mail needs.
        c.device_info = znt::DeviceInfo{QStringLiteral("ios"), QList<std::pair<QString, QString>>{{QStringLiteral("diskSpaceInt"), texts.next()}}};
        c.selected_payment = bj::array{znt::json::str(texts.next()), "voucher"};
        c.sponsorship_code_parent->code = texts.next();
        c.iban = texts.next();
        // The share link as the contract mail makes it, or any text at all.
        const QString link = texts.pick(2) ? znt::shareLink(c, texts.next(), texts.next()) : texts.next();
        const QString html[] = {znt::emailNormalBuyBackWithContract(c, link, links()), znt::emailSponsorshipConfirmParent(c, links()),
                                znt::emailSponsorshipAskInfosParent(c, links())};
        for (int i = 0; i < 3; ++i) {
            const Read r = readBack(html[i]);
            ASSERT_TRUE(r.error.isEmpty()) << "round " << round << ", mail " << i << ": " << qPrintable(r.error);
            // ASSERT stops at the first broken round, so the message names the round and the mail
            // to replay.
            ASSERT_EQ(r.elements, baseline[i]) << "round " << round << ", mail " << i;
        }
    }
}

TEST(TemplateFilling, SlotsAndSectionsWithoutValueAreErrors)
{
    znt::TemplateValues v;
    v.values.insert(QStringLiteral("a"), QStringLiteral("x&y"));
    v.sections.insert(QStringLiteral("rows"), {{{QStringLiteral("a"), QStringLiteral("1")}}, {{QStringLiteral("b"), QStringLiteral("2")}}});
    v.sections.insert(QStringLiteral("none"), {});
    // Each section entry is tried first and then the top-level values. The first row gives "1".
    // The second row has only `b`, so `{{a}}` falls back to "x&y", escaped. An empty section drops
    // its body.
    EXPECT_EQ(znt::fillTemplate(QStringLiteral("<{{a}}|{{#rows}}[{{a}}]{{/rows}}|{{#none}}gone{{/none}}>"), v),
              QStringLiteral("<x&amp;y|[1][x&amp;y]|>"));
    // In order: a missing value, a missing section, an unclosed section, an unterminated marker
    // and a closing tag with no opening one.
    for (const char* bad : {"{{missing}}", "{{#absent}}x{{/absent}}", "{{#rows}}open", "{{a", "{{/rows}}"})
        EXPECT_THROW(znt::fillTemplate(QString::fromUtf8(bad), v), znt::Error) << bad;
    // A value is never read as a marker.
    v.values.insert(QStringLiteral("a"), QStringLiteral("{{b}}"));
    // Substituted text is not scanned again, so braces inside a value come out literally.
    EXPECT_EQ(znt::fillTemplate(QStringLiteral("{{a}}"), v), QStringLiteral("{{b}}"));
}

TEST(TemplateFilling, ValuesLoseWhatXmlForbidsAndKeepDashesOutOfComments)
{
    znt::TemplateValues v;
    v.values.insert(QStringLiteral("a"), QStringLiteral("A\u000bB\u0000C\u001fD\tE\nF\rG\uFFFEH") + QChar(0xD800) + QStringLiteral("I\U0001F4B8"));
    v.values.insert(QStringLiteral("d"), QStringLiteral("x--y-"));
    // The vertical tab, NUL, U+001F, U+FFFE and the lone high surrogate are dropped; tab, LF, CR
    // and a valid surrogate pair for the emoji are kept.
    EXPECT_EQ(znt::fillTemplate(QStringLiteral("<p>{{a}}</p>"), v), QStringLiteral("<p>ABCD\tE\nF\rGHI\U0001F4B8</p>"));
    // Inside the mso conditional comment, which is an XML comment, each '-' becomes &#45; so no
    // "--" can occur there. In the `<!-->` region and outside, the value stays as it is.
    EXPECT_EQ(znt::fillTemplate(QStringLiteral("<p>{{d}}<!--[if mso]>{{d}}<![endif]--><!--[if !mso]><!-->{{d}}<!--<![endif]--></p>"), v),
              QStringLiteral("<p>x--y-<!--[if mso]>x&#45;&#45;y&#45;<![endif]--><!--[if !mso]><!-->x--y-<!--<![endif]--></p>"));
}

} // namespace
