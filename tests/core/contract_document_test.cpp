/*
 * Tests contract generation at three levels: layoutContract turns a customer into pages of
 * positioned text, rule and image items; writeContract produces PDF bytes with as many pages as
 * that layout; and the generatePDF coroutine fetches the customer's QR code and signature, draws
 * the next number from a database counter and returns the document. The helpers keep the
 * translation table and typesetter in function statics, fix date, image sizes and company in
 * lay(), and flatten text items into lines with page and box so tests can find texts and read
 * numbered clauses. PDF checks write the bytes to a temporary file and read text, fonts and image
 * widths back. The ContractGeneration fixture seeds the counter and stores both images before each
 * test.
 */
#include "support/contract_samples.h"
#include "support/image_bytes.h"
#include "support/local_zone.h"
#include "support/printers.h"
#include "support/standin_fixture.h"

#include "error.h"
#include "models/pivra/customer.h"
#include "settings/settings.h"
#include "tradein/contract_document.h"
#include "tradein/contract_layout.h"
#include "tradein/translations.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QPainter>
#include <QPdfDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <set>

namespace {

namespace bj = boost::json;
using testing_support::failureOf;
using testing_support::run;
using znt::ContractItem;
using znt::ContractLayout;
using znt::Customer;
using znt::DateTime;
using testing_support::sampleContractCustomer;

znt::CompanyIdentity company() { return testing_support::sampleCompany(); }

// Kept in a function static so the translation resource is read once for all tests. T() and every
// expected text go through this same table, so wording changes in it do not break the tests.
const znt::Translations& texts()
{
    static const znt::Translations table = znt::Translations::fromResource(company());
    return table;
}

QString T(const char* language, const char* key) { return texts().text(QString::fromLatin1(language), QString::fromLatin1(key)); }

bj::array steps(std::initializer_list<std::int64_t> codes)
{
    bj::array a;
    for (auto c : codes)
        a.push_back(c);
    return a;
}

// The code here is always "abcdef", which the contract shows in capitals after the referral label.
// Types 0 and 1 carry an amount and type 2 the details text, as the cases below expect.
znt::SponsorshipCode referralCode(std::int64_t type, std::optional<double> amount, std::optional<QString> details = std::nullopt)
{
    znt::SponsorshipCode code;
    code.code = QStringLiteral("abcdef");
    code.type = type;
    code.amount_children = amount;
    code.details = std::move(details);
    return code;
}

// Static for the same reason as texts(): built once from the bundled fonts.
const znt::ContractTypesetter& typesetter()
{
    static const znt::ContractTypesetter ts(znt::contractAssets().fonts);
    return ts;
}

const DateTime kDate = DateTime::local(2024, 3, 5, 10, 0);

// Lays out with the fixed date, fixed image sizes and the sample company, so the only inputs a
// test varies are the customer and the number.
ContractLayout lay(const Customer& c, const QString& number = QStringLiteral("S-202403-0042"))
{
    const znt::ContractImageSizes sizes{{320, 320}, {280, 280}, {300, 300}, {500, 200}, QSize(400, 200)};
    return znt::layoutContract(c, number, kDate, sizes, texts(), company(), typesetter());
}

// The texts of a layout in reading order, each with its page.
struct Line {
    int page;
    QString text;
    QRectF box;
};
// Pages in order, then the items in each page's own order; rules and images are skipped.
QList<Line> lines(const ContractLayout& layout)
{
    QList<Line> out;
    for (int p = 0; p < layout.pages.size(); ++p)
        for (const ContractItem& item : layout.pages[p].items)
            if (item.kind == ContractItem::Kind::Text)
                out.append({p, item.text.plain(), item.box});
    return out;
}
QStringList textsOf(const ContractLayout& layout)
{
    QStringList out;
    for (const Line& l : lines(layout))
        out.append(l.text);
    return out;
}
// The first text item equal to `text`, with its page and box, or nothing.
std::optional<Line> find(const ContractLayout& layout, const QString& text)
{
    for (const Line& l : lines(layout))
        if (l.text == text)
            return l;
    return std::nullopt;
}

// The numbered items between a heading and the next text that is no item: "1. <clause>".
QStringList itemsAfter(const ContractLayout& layout, const QString& heading)
{
    const QList<Line> all = lines(layout);
    QStringList out;
    qsizetype i = 0;
    while (i < all.size() && all[i].text != heading)
        ++i;
    // Walks pairs after the heading while the current text is a single digit followed by a dot. A
    // missing heading leaves i past the end and gives an empty list, and a number with no text
    // after it is dropped. Example: heading, "1.", A, "2.", B, C gives "1. A" and "2. B", stopping
    // at C.
    for (++i; i + 1 < all.size() && QRegularExpression(QStringLiteral("^\\d\\.$")).match(all[i].text).hasMatch(); i += 2) {
        EXPECT_EQ(all[i].box.top(), all[i + 1].box.top()) << "an item's number and text share their top";
        out.append(all[i].text + QStringLiteral(" ") + all[i + 1].text);
    }
    return out;
}

TEST(ContractLayout, PaymentByVoucherOrTransfer)
{
    // voucher 0 means a coupon; 1 or no stored choice means a bank transfer, which adds the IBAN
    // line and clause contract_20 before contract_21.
    struct Case {
        const char* what;
        std::optional<qint64> voucher;
        bool transfer;
    } cases[] = {{"voucher", 0, false}, {"transfer", 1, true}, {"no choice stored", std::nullopt, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Customer customer = sampleContractCustomer();
        customer.voucher = c.voucher;
        const ContractLayout layout = lay(customer);
        const QStringList all = textsOf(layout);
        EXPECT_EQ(all.contains(T("fr", "coupon")), !c.transfer);
        EXPECT_EQ(all.contains(T("fr", "bank_transfer")), c.transfer);
        EXPECT_EQ(all.contains(QStringLiteral("IBAN : BE71096123456769")), c.transfer);
        const QStringList items = itemsAfter(layout, T("fr", "contract_19") + QStringLiteral(" :"));
        if (c.transfer)
            EXPECT_EQ(items, (QStringList{QStringLiteral("1. ") + T("fr", "contract_20"), QStringLiteral("2. ") + T("fr", "contract_21")}));
        else
            EXPECT_EQ(items, QStringList{QStringLiteral("1. ") + T("fr", "contract_21")});
    }
}

TEST(ContractLayout, ReferralRowShowsTheBonusTheDetailsOrNothing)
{
    // Amounts print with one decimal: 5 gives "5.0" and 2.25 gives "2.3". With type 2 the details
    // text replaces the amount, and with no code the row is gone.
    struct Case {
        const char* what;
        std::optional<znt::SponsorshipCode> code;
        const char* right; // nullptr: no referral row
    } cases[] = {
        {"bonus amount", referralCode(0, 5), "+ 5.0 €"},
        {"amount rounded to one decimal", referralCode(1, 2.25), "+ 2.3 €"},
        {"details instead of an amount", referralCode(2, std::nullopt, QStringLiteral("Une coque offerte")), "Une coque offerte"},
        {"no code used", std::nullopt, nullptr},
    };
    // The label carries the code in capitals; the value sits on the same line, to the right of the
    // label.
    const QString label = T("fr", "parrainage") + QStringLiteral(" : ABCDEF");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Customer customer = sampleContractCustomer();
        customer.sponsorship_code_child = c.code;
        const ContractLayout layout = lay(customer);
        const auto left = find(layout, label);
        ASSERT_EQ(left.has_value(), c.right != nullptr);
        if (!c.right)
            continue;
        const auto right = find(layout, QString::fromUtf8(c.right));
        ASSERT_TRUE(right.has_value());
        EXPECT_EQ(right->box.top(), left->box.top());
        EXPECT_GT(right->box.left(), left->box.right());
    }
}

TEST(ContractLayout, ModelLineStorageGradesAndCustomerLines)
{
    using Infos = QList<std::pair<QString, QString>>;
    // Storage is appended as " - 64 Go" only when diskSpaceInt is a whole number. Grades of 0,
    // absent or out of range print "/". The country stays as stored while only its code is put in
    // capitals, and an absent street number prints as nothing after the comma.
    struct Case {
        const char* what;
        std::function<void(Customer&)> change;
        const char* expected; // a line the contract holds
    } cases[] = {
        {"storage", [](Customer& c) { c.device_info->infos = Infos{{QStringLiteral("diskSpaceInt"), QStringLiteral("64")}}; },
         "Apple iPhone 12 - 64 Go"},
        {"no device information", [](Customer& c) { c.device_info.reset(); }, "Apple iPhone 12"},
        {"storage that is no whole number", [](Customer& c) { c.device_info->infos = Infos{{QStringLiteral("diskSpaceInt"), QStringLiteral("64GB")}}; },
         "Apple iPhone 12"},
        {"screen grade 0", [](Customer& c) { c.value_screen = 0; }, "État de l'écran : /"},
        {"no screen grade", [](Customer& c) { c.value_screen.reset(); }, "État de l'écran : /"},
        {"back grade", [](Customer& c) { c.value_border = 2; }, "État de la face arrière : Légèrement usé"},
        {"photo grade out of range", [](Customer& c) { c.value_photo_1 = 3; }, "État de l'appareil photo arrière : /"},
        {"only the country code in capitals", [](Customer& c) { c.country = QStringLiteral("belgique"); c.country_code = QStringLiteral("be"); },
         "belgique - BE"},
        {"an absent value prints as nothing", [](Customer& c) { c.street_number.reset(); }, "Rue des Tanneurs, "},
        {"phone with its dial prefix", [](Customer&) {}, "+32478112233"},
    };
    for (const Case& c : cases) {
        Customer customer = sampleContractCustomer();
        c.change(customer);
        // The second lay() call sits in the failure message, which gtest evaluates only when the
        // check fails.
        EXPECT_TRUE(textsOf(lay(customer)).contains(QString::fromUtf8(c.expected))) << c.what << ": " << textsOf(lay(customer)).join(u'|').toStdString();
    }
}

TEST(ContractLayout, TestLinesLeaveOutHiddenStepsAndTheRuleFollowsThem)
{
    Customer customer = sampleContractCustomer();
    // Code 1 passes, 0 and -1 fail, and -2 hides the test: steps three and eight have no line,
    // which leaves six lines, for tests 1, 2, 4, 5, 6 and 7.
    customer.timeline->steps = steps({1, 0, -2, 1, -1, 1, 1, -2});
    const ContractLayout layout = lay(customer);
    QStringList tests;
    for (const QString& t : textsOf(layout))
        if (t.startsWith(QStringLiteral("Test ")))
            tests.append(t);
    EXPECT_EQ(tests, (QStringList{T("fr", "test_1") + QStringLiteral(" : RÉUSSI"), T("fr", "test_2") + QStringLiteral(" : ÉCHEC"),
                                  T("fr", "test_4") + QStringLiteral(" : RÉUSSI"), T("fr", "test_5") + QStringLiteral(" : ÉCHEC"),
                                  T("fr", "test_6") + QStringLiteral(" : RÉUSSI"), T("fr", "test_7") + QStringLiteral(" : RÉUSSI")}));
    QList<QRectF> rules;
    for (const auto& page : layout.pages)
        for (const ContractItem& item : page.items)
            if (item.kind == ContractItem::Kind::Rule)
                rules.append(item.box);
    // A single vertical rule, 102 points high and 1 point wide, beside the six test lines,
    // starting 2 points above the first of them.
    ASSERT_EQ(rules.size(), 1);
    EXPECT_DOUBLE_EQ(rules[0].height(), 102.0);
    EXPECT_DOUBLE_EQ(rules[0].width(), 1.0);
    // The rule stands between the two columns, from the top of the first line.
    const auto imei = find(layout, QStringLiteral("IMEI : 353322114455661"));
    const auto first = find(layout, tests[0]);
    ASSERT_TRUE(imei && first);
    EXPECT_GT(rules[0].left(), imei->box.left());
    EXPECT_LT(rules[0].right(), first->box.left());
    EXPECT_NEAR(rules[0].top(), first->box.top() - 2, 0.01);
}

TEST(ContractLayout, NoPhoneLineWithoutAPhone)
{
    // An empty phone and an absent one must both leave the phone line out.
    for (const std::optional<QString>& phone : {std::optional<QString>(QString()), std::optional<QString>()}) {
        Customer customer = sampleContractCustomer();
        customer.phone = phone;
        customer.phone_prefix.reset(); // no prefix is needed then
        const ContractLayout layout = lay(customer);
        const auto country = find(layout, QStringLiteral("Belgique - BE"));
        const auto email = find(layout, QStringLiteral("lea.dubois@example.com"));
        ASSERT_TRUE(country && email);
        // The e-mail follows the country and its two empty lines.
        const double line = country->box.height();
        // Measured in units of the country line's own height, with half a point of slack.
        EXPECT_NEAR(email->box.top() - country->box.bottom(), 2 * line, 0.5);
        for (const QString& t : textsOf(layout))
            EXPECT_FALSE(t.startsWith(QStringLiteral("+32"))) << t.toStdString();
    }
}

TEST(ContractLayout, ConsentChoosesTheDataClause)
{
    for (bool consent : {true, false}) {
        Customer customer = sampleContractCustomer();
        customer.checkbox_comm = consent;
        const QStringList items = itemsAfter(lay(customer), T("fr", "contract_9") + QStringLiteral(" :"));
        ASSERT_EQ(items.size(), 3);
        // The third clause of that section joins contract_22 with contract_23b when the customer
        // consented, and with contract_23a when not.
        EXPECT_EQ(items[2], QStringLiteral("3. ") + T("fr", "contract_22") + QStringLiteral(" ") + T("fr", consent ? "contract_23b" : "contract_23a"));
    }
}

TEST(ContractLayout, SectionsStayWholeAndInsideThePage)
{
    // Long values push the flow further down; whatever the language, nothing leaves the area
    // inside the margins and no section is cut between two pages.
    for (const char* language : {"fr", "en", "nl"}) {
        for (bool long_values : {false, true}) {
            SCOPED_TRACE(std::string(language) + (long_values ? " long values" : ""));
            Customer customer = sampleContractCustomer(language);
            if (long_values) {
                customer.email = QStringLiteral("a.very.long.address.of.someone.who.likes.long.names@subdomain.example.com");
                customer.street = QStringLiteral("Avenue du Général Jacques de Lalaing et des Combattants de la Grande Guerre");
                customer.sponsorship_code_child =
                    referralCode(2, std::nullopt, QStringLiteral("Une coque de protection offerte avec un verre trempé et un chargeur rapide"));
            }
            const ContractLayout layout = lay(customer);
            // Every item, of any kind, must lie within the content box, from 0 to kContentWidth
            // across and 0 to kContentHeight down, with 0.01 slack for rounding.
            for (const auto& page : layout.pages)
                for (const ContractItem& item : page.items) {
                    EXPECT_GE(item.box.left(), -0.01) << item.text.plain().toStdString();
                    EXPECT_GE(item.box.top(), -0.01) << item.text.plain().toStdString();
                    EXPECT_LE(item.box.right(), znt::contract_page::kContentWidth + 0.01) << item.text.plain().toStdString();
                    EXPECT_LE(item.box.bottom(), znt::contract_page::kContentHeight + 0.01) << item.text.plain().toStdString();
                }
            // The page of the first text line that starts with the key's translation; a missing
            // key records a failure and gives -1.
            auto pageOf = [&](const char* key) {
                const QString t = T(language, key);
                for (const Line& l : lines(layout))
                    if (l.text.startsWith(t))
                        return l.page;
                ADD_FAILURE() << key;
                return -1;
            };
            // Each pair opens and closes a section, so equal pages mean the section stays whole.
            EXPECT_EQ(pageOf("contract_9"), pageOf("contract_12"));
            EXPECT_EQ(pageOf("contract_19"), pageOf("contract_21"));
            EXPECT_EQ(pageOf("contract_13a"), pageOf("signature_1a"));
            int signaturePage = -1;
            // Keeps the last page that holds the company signature image; it must be the signature
            // text's page and the document's last page.
            for (int p = 0; p < layout.pages.size(); ++p)
                for (const ContractItem& item : layout.pages[p].items)
                    if (item.kind == ContractItem::Kind::Image && item.image == znt::ContractImage::CompanySignature)
                        signaturePage = p;
            EXPECT_EQ(signaturePage, pageOf("signature_1a"));
            EXPECT_EQ(signaturePage, layout.pages.size() - 1);
        }
    }
}

TEST(ContractLayout, ValuesTheContractCannotDoWithoutAreChecked)
{
    // Each case must either be refused with a znt::Error whose message contains the given part, or
    // lay out without error.
    struct Case {
        const char* what;
        std::function<void(Customer&)> change;
        const char* error; // part of the message; nullptr: accepted
    } cases[] = {
        {"no price", [](Customer& c) { c.phone_value.reset(); }, "phone_value"},
        {"bonus without amount", [](Customer& c) { c.sponsorship_code_child = referralCode(0, std::nullopt); }, "amount_children"},
        {"details need no amount", [](Customer& c) { c.sponsorship_code_child = referralCode(2, std::nullopt); }, nullptr},
        {"phone prefix without its separator", [](Customer& c) { c.phone_prefix = QStringLiteral("+32"); }, "phone_prefix"},
        {"no phone, no prefix needed", [](Customer& c) { c.phone.reset(); c.phone_prefix.reset(); }, nullptr},
        {"seven steps", [](Customer& c) { c.timeline->steps = steps({1, 1, 1, 1, 1, 1, 1}); }, "timeline"},
        {"no timeline", [](Customer& c) { c.timeline.reset(); }, "timeline"},
        {"no language", [](Customer& c) { c.language.reset(); }, "langue"},
        {"another language", [](Customer& c) { c.language = QStringLiteral("de"); }, "« de »"},
    };
    // Eight steps are accepted, as the hidden-steps test shows, while seven steps or no timeline
    // are refused. A type 2 code needs no amount, and no phone needs no prefix.
    for (const Case& c : cases) {
        Customer customer = sampleContractCustomer();
        c.change(customer);
        std::optional<QString> error;
        try {
            lay(customer);
        } catch (const znt::Error& e) {
            error = e.message();
        }
        EXPECT_EQ(error.has_value(), c.error != nullptr) << c.what;
        if (error && c.error) {
            EXPECT_TRUE(error->contains(QString::fromUtf8(c.error))) << c.what << ": " << error->toStdString();
        }
    }
}

QImage sampleImage(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// The text of each page as a reader of the PDF gets it, white space collapsed.
QStringList pdfPages(const QByteArray& pdf)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("contract.pdf"));
    QFile file(path);
    // EXPECT rather than ASSERT, since gtest's ASSERT can only return from a void function; the
    // temporary directory is removed when this returns, after the text has been read.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(pdf);
    file.close();
    QPdfDocument document;
    EXPECT_EQ(document.load(path), QPdfDocument::Error::None);
    QStringList pages;
    for (int i = 0; i < document.pageCount(); ++i)
        pages.append(document.getAllText(i).text().simplified());
    return pages;
}

// The fonts the PDF's font dictionaries name, without their subset tags.
std::set<std::string> pdfFonts(const QByteArray& pdf)
{
    std::set<std::string> fonts;
    // Reads the bytes as Latin-1 so each byte maps to one character, and drops the optional subset
    // tag of six capitals and a plus sign before the font name.
    static const QRegularExpression baseFont(QStringLiteral("/BaseFont\\s*/(?:[A-Z]{6}\\+)?([A-Za-z0-9_.,-]+)"));
    for (auto it = baseFont.globalMatch(QString::fromLatin1(pdf)); it.hasNext();)
        fonts.insert(it.next().captured(1).toStdString());
    return fonts;
}

TEST(ContractDocument, ReadsBackInEachLanguageWithOnlyTheBundledFonts)
{
    const QImage qr = sampleImage(300, 300, Qt::black);
    const QImage signature = sampleImage(400, 200, Qt::darkBlue);
    const QStringList languages{QStringLiteral("fr"), QStringLiteral("en"), QStringLiteral("nl")};
    for (const QString& language : languages) {
        SCOPED_TRACE(language.toStdString());
        const Customer customer = sampleContractCustomer(language.toLatin1().constData());
        const auto document = znt::writeContract(customer, QStringLiteral("S-202403-0042"), kDate, qr, signature, texts(), company(),
                                                 znt::contractAssets());
        EXPECT_EQ(document.number, QStringLiteral("S-202403-0042"));
        // The PDF has as many pages as the layout of the same customer.
        EXPECT_EQ(document.pageCount, lay(customer).pages.size());
        const QStringList pages = pdfPages(document.pdf);
        ASSERT_EQ(pages.size(), document.pageCount);
        auto t = [&](const char* key) { return texts().text(language, QString::fromLatin1(key)); };
        const QString& first = pages.first();
        // The number, date, price, test result, country, company lines, model with storage and
        // IBAN must all show on the first page, in the language under test.
        for (const QString& expected : {QStringLiteral("S-202403-0042"), t("contract_1a"), QStringLiteral("05 / 03 / 2024"),
                                        QStringLiteral("185.00 €"), t("test_ok").toUpper(), t("belgium") + QStringLiteral(" - BE"),
                                        QStringLiteral("Velmora SRL"), QStringLiteral("TVA BE0123456789"), QStringLiteral("1000 - Bruxelles"),
                                        QStringLiteral("Apple iPhone 12 - 128 Go"), QStringLiteral("IBAN : BE71096123456769")})
            EXPECT_TRUE(first.contains(expected)) << expected.toStdString() << " in " << first.toStdString();
        EXPECT_TRUE(pages.last().contains(QStringLiteral("05/03/2024")));
        EXPECT_TRUE(pages.last().contains(t("signature_1a")));
        // Texts of the other two languages must not appear on any page.
        for (const QString& other : languages) {
            if (other == language)
                continue;
            for (const char* key : {"total", "payment_method"})
                for (const QString& page : pages)
                    EXPECT_FALSE(page.contains(texts().text(other, QString::fromLatin1(key)))) << other.toStdString() << " " << key;
        }
        // Nothing from a font of the system: only the bundled faces are embedded.
        EXPECT_EQ(pdfFonts(document.pdf), (std::set<std::string>{"Lato-Bold", "Lato-Regular", "LiberationSans"}));
    }
}

TEST(ContractDocument, WordsOfLettersTheFontCouldJoinReadBackWhole)
{
    // "ti", "tt" and "fi" are drawn one glyph per letter, so each has its text in the PDF.
    const auto document = znt::writeContract(sampleContractCustomer("fr"), QStringLiteral("S-202403-0042"), kDate,
                                             sampleImage(300, 300, Qt::black), sampleImage(400, 200, Qt::darkBlue), texts(),
                                             company(), znt::contractAssets());
    const QString all = pdfPages(document.pdf).join(u' ');
    for (const char* word : {"Description de l'appareil", "garantie", "batterie", "tactile", "interprétation", "exécution", "certifie"})
        EXPECT_TRUE(all.contains(QString::fromUtf8(word))) << word << " in " << all.toStdString();
}

TEST(ContractDocument, LargeImagesAreEmbeddedAtPrintSize)
{
    // A signature photographed at full size, noisy so that it does not compress to nothing.
    QImage signature(2400, 1200, QImage::Format_RGB32);
    for (int y = 0; y < signature.height(); ++y)
        for (int x = 0; x < signature.width(); ++x)
            signature.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * y) % 256, (x + y * 7) % 256));
    const auto document = znt::writeContract(sampleContractCustomer(), QStringLiteral("S-202403-0042"), kDate, sampleImage(1600, 1600, Qt::black),
                                             signature, texts(), company(), znt::contractAssets());
    // Scans the PDF bytes for each image's /Width entry and keeps the largest.
    static const QRegularExpression width(QStringLiteral("/Width (\\d+)"));
    int widest = 0;
    for (auto it = width.globalMatch(QString::fromLatin1(document.pdf)); it.hasNext();)
        widest = std::max(widest, it.next().captured(1).toInt());
    // The widest place is the company signature's, 200 points: 800 pixels at most.
    EXPECT_GT(widest, 0);
    // 200 points at 4 pixels per point gives 800, so both the 2400-pixel signature and the
    // 1600-pixel QR image must have been scaled down; the whole file must also stay under 1500
    // KiB.
    EXPECT_LE(widest, 800);
    EXPECT_LT(document.pdf.size(), 1500 * 1024);
}

class ContractGeneration : public testing_support::StandinTest {
protected:
    void SetUp() override
    {
        StandinTest::SetUp();
        // The zone is held only for the test's duration and is reset before the base fixture tears
        // down.
        zone.emplace();
        // The counter that generatePDF draws from: the next contract gets the number one above it,
        // ending in 0042.
        setDatabase(R"({"ravelin":{"contracts_number_buyback":"S-202403-0041"}})");
        // Both images are stored with the standin and their addresses set on the customer, so
        // generatePDF can fetch them.
        qrAddress = testing_support::storeFile(*standin, QStringLiteral("qrcode/u1.png"), testing_support::encodedImage(sampleImage(200, 200, Qt::black)));
        signatureAddress = testing_support::storeFile(*standin, QStringLiteral("signature/u1.png"), testing_support::encodedImage(sampleImage(300, 150, Qt::darkBlue)));
        customer = sampleContractCustomer();
        customer.qr_code_png = qrAddress;
        customer.signature = signatureAddress;
    }
    void TearDown() override
    {
        zone.reset();
        StandinTest::TearDown();
    }
    // Every logged request under /ravelin/, where the number counter lives.
    QList<standin::LoggedRequest> counterRequests() const { return standin->requestsTo(QStringLiteral("/ravelin/")); }

    std::optional<testing_support::LocalZone> zone;
    const DateTime now = DateTime::local(2024, 3, 5, 10, 0);
    QString qrAddress;
    QString signatureAddress;
    Customer customer;
};

TEST_F(ContractGeneration, DrawsTheNumberAfterFetchingTheImagesAndGivesThePdf)
{
    // The signature address is passed apart from the customer record; here it names the same
    // stored file.
    const auto document = run(znt::generatePDF(customer, signatureAddress, now));
    ASSERT_TRUE(document.has_value());
    EXPECT_EQ(document->number, QStringLiteral("S-202403-0042"));
    EXPECT_TRUE(document->pdf.startsWith("%PDF-"));
    const QStringList pages = pdfPages(document->pdf);
    EXPECT_EQ(pages.size(), document->pageCount);
    ASSERT_FALSE(pages.isEmpty());
    EXPECT_TRUE(pages.first().contains(QStringLiteral("S-202403-0042")));
    // The counter in the database now holds the number that was drawn.
    EXPECT_NE(databaseJson().find(R"("contracts_number_buyback":"S-202403-0042")"), std::string::npos);
    // Both images came before the counter was touched.
    QStringList order;
    for (const auto& r : standin->log())
        order.append(r.path.startsWith(QStringLiteral("/ravelin/")) ? QStringLiteral("counter") : r.path.section(u'/', -2));
    order.removeDuplicates();
    EXPECT_EQ(order, (QStringList{QStringLiteral("qrcode/u1.png"), QStringLiteral("signature/u1.png"), QStringLiteral("counter")}));
}

TEST_F(ContractGeneration, AFaultSeenBeforeTheDrawingUsesUpNoNumber)
{
    // Stored as text/plain with bytes that are no picture, so decoding it fails.
    const QString notAnImage = testing_support::storeFile(*standin, QStringLiteral("qrcode/text.png"), "no picture here", "text/plain");
    // The customer's own files, of names never stored.
    const QString missing = standin->baseUrl() + QStringLiteral("v0/b/znt-demo.appspot.com/o/qrcode%2F") + *customer.userID
        + QStringLiteral("-none.png?alt=media");
    // Both addresses have the same form as stored files, with the path separator encoded as %2F,
    // but they name files never stored, so fetching them gives 404.
    const QString missingSignature = standin->baseUrl() + QStringLiteral("v0/b/znt-demo.appspot.com/o/signatures%2F") + *customer.userID
        + QStringLiteral(".png?alt=media");
    struct Case {
        const char* what;
        std::function<void(Customer&, std::optional<QString>&)> change;
        const char* message; // part of the error
    } cases[] = {
        {"no QR image stored", [&](Customer& c, auto&) { c.qr_code_png = missing; }, "erreur 404"},
        {"no QR address", [](Customer& c, auto&) { c.qr_code_png.reset(); }, "qr_code_png"},
        {"QR that is no image", [&](Customer& c, auto&) { c.qr_code_png = notAnImage; }, "n'est pas une image"},
        {"no signature address", [](Customer&, std::optional<QString>& s) { s.reset(); }, "signature"},
        {"no signature stored", [&](Customer&, std::optional<QString>& s) { s = missingSignature; }, "Signature du client : Téléchargement"},
        {"no price", [](Customer& c, auto&) { c.phone_value.reset(); }, "phone_value"},
        {"too few steps", [](Customer& c, auto&) { c.timeline->steps = steps({1, 1}); }, "timeline"},
        {"a language without texts", [](Customer& c, auto&) { c.language = QStringLiteral("de"); }, "« de »"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh copy of the customer and the signature address, and from
        // an empty log.
        standin->clearLog();
        Customer changed = customer;
        std::optional<QString> signature = signatureAddress;
        c.change(changed, signature);
        const auto failure = failureOf(znt::generatePDF(changed, signature, now));
        ASSERT_TRUE(failure.has_value());
        EXPECT_TRUE(failure->contains(QString::fromUtf8(c.message))) << failure->toStdString();
        // Whether the fault is a missing image or a layout error such as no price, the counter is
        // never asked, so no number is used up.
        EXPECT_TRUE(counterRequests().isEmpty());
    }
    // The stored counter is also exactly as seeded.
    EXPECT_EQ(databaseJson(), R"({"ravelin":{"contracts_number_buyback":"S-202403-0041"}})");
}

TEST_F(ContractGeneration, NothingWhenNoNumberCanBeDrawnAndTheTestNumberForTests)
{
    // GET requests under /ravelin/ fail with 500, so no number can be drawn.
    standin->addFault({.method = "GET", .pathPrefix = QStringLiteral("/ravelin/"), .status = 500});
    // Starts non-empty so the check below proves that generatePDF's empty result was assigned.
    std::optional<znt::ContractDocument> document = znt::ContractDocument{};
    // The coroutine finishes without raising: a number that cannot be drawn gives no document, not
    // an error.
    EXPECT_FALSE(failureOf([&]() -> QCoro::Task<void> { document = co_await znt::generatePDF(customer, signatureAddress, now); }()));
    EXPECT_FALSE(document.has_value());
    standin->clearFaults();

    standin->clearLog();
    // This userID gets the fixed test number without the counter being asked.
    customer.userID = QStringLiteral("xqrcode_testx");
    document = run(znt::generatePDF(customer, signatureAddress, now));
    ASSERT_TRUE(document.has_value());
    EXPECT_EQ(document->number, QStringLiteral("S-000000-0000"));
    EXPECT_TRUE(counterRequests().isEmpty());
}

} // namespace
