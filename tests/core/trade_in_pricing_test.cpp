/*
 * Tests the trade-in functions by building a TradeInForm and a Customer, calling one function and
 * comparing the result with a table of cases. updatePrice reads the form's grades and the
 * customer's price table, factor, voucher, model, code and supplement, and writes form.basePrice
 * and customer.phone_value. checkForm returns the first failing check's message or none, and
 * parseSupplement and supplementText convert supplement text. priceBanner builds the price and
 * device texts from the same form and customer. Each case builds its objects fresh, so no state
 * carries between cases.
 */
#include "support/printers.h"

#include "models/pivra/customer.h"
#include "tradein/trade_in_pricing.h"

#include <gtest/gtest.h>
#include <cmath>

namespace {

using znt::Customer;
using znt::TradeInForm;

// A price table of 37 entries holding 1000 + its index, so the entry read shows in the price.
QList<double> indexedTable(qsizetype size = 37)
{
    QList<double> t;
    for (qsizetype i = 0; i < size; ++i)
        t << 1000.0 + double(i);
    return t;
}

// A table whose every entry is `value`.
QList<double> flatTable(double value) { return QList<double>(37, value); }

// Gives the customer a used sponsorship code whose amount may be absent, so cases cover a code
// with an amount and a code without one.
znt::SponsorshipCode usedCode(std::optional<double> amount)
{
    znt::SponsorshipCode code;
    code.code = QStringLiteral("MAXIME");
    code.amount_children = amount;
    return code;
}

// One updatePrice case: an unset grade means not yet graded, an unset voucher means none, and base
// and phone are the expected basePrice and phone_value.
struct PriceCase {
    const char* name;
    std::optional<bool> screen;
    std::optional<bool> border;
    std::optional<bool> faceId;
    QList<double> table;
    std::optional<double> factor;
    std::optional<qint64> voucher;
    const char* model;
    std::optional<std::optional<double>> bonus; // a used code, with its amount or without one
    std::optional<double> added;
    double base;
    double phone;
};

// With no factor, 150 gives 120 and 123 gives 98.4, so the default acts as 0.8. A voucher of 0
// rounds 98.4 to 100, while no voucher or voucher 1 keeps decimals. phone_value is base plus code
// amount plus supplement: 120 + 5 − 15.5 = 109.5.
TEST(TradeInPrice, GradesTableFactorFaceIdRoundingBonusAndSupplement)
{
    // The grades pick the table entry: 1 when both are good, 9 for the back, 25 for the screen, 33
    // for both. A table too short for that entry gives 0 for base and phone, whatever the bonus or
    // supplement. Face ID to replace subtracts after the factor: 50 × 0.8 − 60 = −20 on an iPhone
    // X, and 600 × 0.8 − 650 = −170 on an iPhone 14 Pro.
    const PriceCase cases[] = {
        {"entry 150 with the default factor, voucher 0", false, false, false, flatTable(150), {}, 0, "Apple iPhone 12", {}, {}, 120, 120},
        {"a 5 euro code and a deduction of 15.5", false, false, false, flatTable(150), {}, 0, "Samsung Galaxy S22", 5.0, -15.5, 120, 109.5},
        {"entry 123 rounded to 100 for a voucher", false, false, {}, flatTable(123), {}, 0, "Samsung Galaxy S22", {}, {}, 100, 100},
        {"entry 123 keeps its decimals without voucher", false, false, {}, flatTable(123), {}, {}, "Samsung Galaxy S22", {}, {}, 98.4, 98.4},
        {"entry 123 keeps its decimals for a transfer", false, false, {}, flatTable(123), {}, 1, "Samsung Galaxy S22", {}, {}, 98.4, 98.4},
        {"pricing factor 0.9", false, false, {}, flatTable(100), 0.9, 0, "Samsung Galaxy S22", {}, {}, 90, 90},
        {"both in good state read entry 1", false, false, {}, indexedTable(), 1.0, {}, "x", {}, {}, 1001, 1001},
        {"back to replace reads entry 9", false, true, {}, indexedTable(), 1.0, {}, "x", {}, {}, 1009, 1009},
        {"screen to replace reads entry 25", true, false, {}, indexedTable(), 1.0, {}, "x", {}, {}, 1025, 1025},
        {"both to replace read entry 33", true, true, {}, indexedTable(), 1.0, {}, "x", {}, {}, 1033, 1033},
        {"34 entries are enough for entry 33", true, true, {}, indexedTable(34), 1.0, {}, "x", {}, {}, 1033, 1033},
        {"a table without entry 33 offers nothing, bonus and supplement aside", true, true, {}, indexedTable(33), 1.0, 0, "x",
         5.0, 10.0, 0, 0},
        {"a table without entry 25", true, false, {}, indexedTable(12), {}, 1, "x", {}, {}, 0, 0},
        {"no table at all", false, false, {}, {}, {}, 0, "x", 5.0, {}, 0, 0},
        {"Face ID to replace on an iPhone X, voucher 0: -20 stays negative", false, false, true, flatTable(50), {}, 0,
         "Apple iPhone X", {}, {}, -20, -20},
        {"the same without voucher", false, false, true, flatTable(50), {}, {}, "Apple iPhone X", {}, {}, -20, -20},
        {"iPhone 14 Pro whose Face ID is worth more than the device", false, false, true, flatTable(600), {}, 0,
         "Apple iPhone 14 Pro", {}, {}, -170, -170},
        {"-1 rounds to 0, not -0", false, false, true, flatTable(73.75), {}, 0, "Apple iPhone X", {}, {}, 0, 0},
        {"Face ID in good state takes nothing", false, false, false, flatTable(50), {}, {}, "Apple iPhone X", {}, {}, 40, 40},
        {"a used code without amount counts 0", false, false, {}, flatTable(100), {}, 0, "x", std::optional<double>(), 2.5, 80,
         82.5},
    };
    for (const PriceCase& c : cases) {
        // Attaches the case name to every failure inside this iteration.
        SCOPED_TRACE(c.name);
        TradeInForm form;
        form.screenToReplace = c.screen;
        form.borderToReplace = c.border;
        form.faceIdToReplace = c.faceId;
        Customer customer;
        customer.all_phone_values = c.table;
        customer.pricing_factor = c.factor;
        customer.voucher = c.voucher;
        customer.vorlen_name = QString::fromUtf8(c.model);
        if (c.bonus)
            customer.sponsorship_code_child = usedCode(*c.bonus);
        customer.added_price = c.added;
        // Preset to a value no case expects, so a case where updatePrice leaves phone_value
        // untouched cannot pass by chance.
        customer.phone_value = 320;
        znt::updatePrice(form, customer);
        EXPECT_DOUBLE_EQ(form.basePrice, c.base);
        ASSERT_TRUE(customer.phone_value);
        EXPECT_DOUBLE_EQ(*customer.phone_value, c.phone);
        // basePrice must not be negative zero. The −1 case (73.75 × 0.8 − 60) rounds to 0 and
        // would expose a signed zero here.
        EXPECT_FALSE(std::signbit(form.basePrice) && form.basePrice == 0);
    }
}

TEST(TradeInPrice, The22Point5CaseRoundsAwayFromZeroBothWays)
{
    // 28.125 × 0.8 = 22.5 and 46.875 × 0.8 − 60 = −22.5: halves go away from zero.
    for (const auto& [entry, faceId, expected] : {std::tuple{28.125, false, 25.0}, std::tuple{46.875, true, -25.0}}) {
        TradeInForm form;
        form.screenToReplace = form.borderToReplace = false;
        form.faceIdToReplace = faceId;
        Customer customer;
        customer.all_phone_values = flatTable(entry);
        customer.voucher = 0;
        customer.vorlen_name = QStringLiteral("Apple iPhone X");
        znt::updatePrice(form, customer);
        // EXPECT_EQ, not EXPECT_DOUBLE_EQ, so the rounded figure must be exact. Together with 98.4
        // → 100, 90 → 90 and −1 → 0 above, this fits rounding to a multiple of 5.
        EXPECT_EQ(form.basePrice, expected) << entry;
    }
}

TEST(TradeInPrice, NothingChangesUntilBothGradesAreSet)
{
    TradeInForm form;
    form.screenToReplace = true;
    Customer customer;
    customer.all_phone_values = flatTable(100);
    customer.phone_value = 320;
    // Only the screen grade is set, so updatePrice leaves basePrice at its initial 0 and
    // phone_value at 320.
    znt::updatePrice(form, customer);
    EXPECT_EQ(form.basePrice, 0);
    EXPECT_EQ(customer.phone_value, 320.0);
    form.borderToReplace = false;
    znt::updatePrice(form, customer);
    // With the back set to good, entry 25 of the flat table applies: 100 × 0.8 = 80. The unset
    // Face ID grade does not block pricing.
    EXPECT_EQ(customer.phone_value, 80.0);
}

TEST(TradeInCheck, TheFirstFailingCheckGivesItsMessage)
{
    // A form that passes every check; each case breaks one check and, to show the order, also
    // every later one it can.
    auto passing = [] {
        std::pair<TradeInForm, Customer> p;
        p.first.imeiValid = true;
        p.first.screenToReplace = false;
        p.first.borderToReplace = true;
        p.first.faceIdToReplace = false;
        p.second.vorlen_name = QStringLiteral("Apple iPhone 12");
        p.second.phone_value = 100;
        p.second.device_info = znt::DeviceInfo{QStringLiteral("ios"), {}};
        return p;
    };
    // An unset message means checkForm must accept the changed form.
    struct Case { const char* name; std::function<void(TradeInForm&, Customer&)> change; std::optional<const char*> message; };
    // Each case breaks one check and, where possible, the later ones too. This pins the order:
    // IMEI, account lock, supplement range, value, screen grade, back grade, then Face ID.
    const Case cases[] = {
        {"every check passes", [](TradeInForm&, Customer&) {}, std::nullopt},
        {"IMEI not confirmed, locked, worthless, no grades",
         [](TradeInForm& f, Customer& c) {
             f.imeiValid = false;
             f.blockedOnAccount = true;
             c.phone_value = 0;
             f.screenToReplace.reset();
             f.borderToReplace.reset();
         },
         "L'IMEI est indiqué comme invalide."},
        {"an Apple device still locked, worthless",
         [](TradeInForm& f, Customer& c) {
             f.blockedOnAccount = true;
             c.phone_value = 0;
         },
         "L'appareil est toujours connecté au compte iCloud."},
        {"another device still locked",
         [](TradeInForm& f, Customer& c) {
             f.blockedOnAccount = true;
             // Only device_info changes from the previous case, and the model still names Apple.
             // So the iCloud or Google / Samsung message follows device_info, not the model name.
             c.device_info.reset();
         },
         "L'appareil est toujours connecté au compte Google / Samsung."},
        {"a supplement above 1,000 €, worthless",
         [](TradeInForm&, Customer& c) {
             c.added_price = -1000.01;
             // The supplement is just past the bound, so the range message wins over the value
             // check even though the device is also worthless.
             c.phone_value = -900.01;
         },
         "Le supplément doit être compris entre -1000 € et 1000 €."},
        {"a supplement of a scanned IMEI",
         [](TradeInForm&, Customer& c) {
             // An IMEI typed into the supplement field reads as a huge number, and the range check
             // rejects it.
             c.added_price = 353322114455661.0;
             c.phone_value = 353322114455866.0;
         },
         "Le supplément doit être compris entre -1000 € et 1000 €."},
        {"a supplement of 1,000 €", [](TradeInForm&, Customer& c) { c.added_price = 1000; }, std::nullopt},
        {"a deduction of 1,000 €", [](TradeInForm&, Customer& c) { c.added_price = -1000; c.phone_value = 5; }, std::nullopt},
        {"worthless, before the missing grades",
         [](TradeInForm& f, Customer& c) {
             c.phone_value = 0;
             f.screenToReplace.reset();
         },
         "L'appareil n'a plus de valeur."},
        {"below zero", [](TradeInForm&, Customer& c) { c.phone_value = -0.5; }, "L'appareil n'a plus de valeur."},
        {"no price at all", [](TradeInForm&, Customer& c) { c.phone_value.reset(); }, "L'appareil n'a plus de valeur."},
        {"no screen grade, no back grade",
         [](TradeInForm& f, Customer&) {
             f.screenToReplace.reset();
             f.borderToReplace.reset();
             f.faceIdToReplace.reset();
         },
         "Indique l'état de l'écran pour effectuer la reprise."},
        {"no back grade, no Face ID",
         [](TradeInForm& f, Customer&) {
             f.borderToReplace.reset();
             f.faceIdToReplace.reset();
         },
         "Indique l'état de la face arrière et des contours pour effectuer la reprise."},
        {"no Face ID on a listed model", [](TradeInForm& f, Customer&) { f.faceIdToReplace.reset(); },
         "Indique l'état du Face ID pour effectuer la reprise."},
        {"no Face ID on a model without that row",
         [](TradeInForm& f, Customer& c) {
             f.faceIdToReplace.reset();
             c.vorlen_name = QStringLiteral("apple iPhone 12"); // matched exactly
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        // passing() returns a new pair each call, so one case's change never leaks into the next.
        auto [form, customer] = passing();
        c.change(form, customer);
        // The text streamed after EXPECT_FALSE is built only when the expectation fails, that is,
        // when message holds a value. So the dereference runs only then.
        const std::optional<QString> message = znt::checkForm(form, customer);
        if (c.message)
            EXPECT_EQ(message, QString::fromUtf8(*c.message)) << c.name;
        else
            EXPECT_FALSE(message) << c.name << ": " << message->toStdString();
    }
}

TEST(TradeInSupplement, AWholeFiniteDecimalNumberWithAPointOrOneCommaIsASupplement)
{
    // Accepted: surrounding spaces, a sign directly before the digits, a leading point, an
    // exponent, or one comma used as the decimal separator. Rejected: empty or sign-only text, a
    // comma mixed with a point, repeated separators, a space after the sign, hex, units, a bare
    // exponent, overflow such as 1e999, and nan or infinity.
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"-15.5", -15.5}, {" 10.0 ", 10.0}, {"15", 15.0}, {"+3.25", 3.25}, {".5", 0.5}, {"1e3", 1000.0},
        {"", std::nullopt}, {"  ", std::nullopt}, {"-", std::nullopt}, {"+", std::nullopt},
        // A decimal comma, as typed on a French keyboard: one comma and no point.
        {"12,5", 12.5}, {" -15,5 ", -15.5}, {",5", 0.5}, {"1,5e2", 150.0}, {"1,234.5", std::nullopt},
        {"1.234,5", std::nullopt}, {"1,2,3", std::nullopt}, {",", std::nullopt}, {"-,", std::nullopt},
        {"- 15.5", std::nullopt}, {"1.2.3", std::nullopt}, {"0x10", std::nullopt}, {"12 €", std::nullopt},
        {"1e", std::nullopt}, {"1e999", std::nullopt}, {"nan", std::nullopt}, {"inf", std::nullopt},
        {"Infinity", std::nullopt},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(znt::parseSupplement(QString::fromUtf8(text)), value) << '"' << text << '"';
    // Whole numbers keep one decimal, so 10 reads back as 10.0 and round-trips through
    // parseSupplement.
    EXPECT_EQ(znt::supplementText(10), QStringLiteral("10.0"));
    EXPECT_EQ(znt::supplementText(-15.5), QStringLiteral("-15.5"));
}

TEST(TradeInBanner, PiecesFollowTheBasePriceBonusAndSupplement)
{
    struct Case {
        const char* name;
        double base;
        std::optional<double> phone;
        std::optional<double> bonus;
        std::optional<double> added;
        const char* price;
    };
    // The banner shows one figure when there is no bonus and no supplement. Otherwise it shows
    // base, a plus and the bonus, the supplement with its own sign, and the stored phone_value as
    // the total. At opening, with base 0, the total is the stored 320 rather than 0 + 5. A stored
    // offer of 0, or none, shows only the base.
    const Case cases[] = {
        {"at opening: stored offer, a 5 euro code", 0, 320, 5.0, {}, "0.00 € + 5.00 € = 320.00 €"},
        {"at opening with a stored offer of 0", 0, 0, 5.0, {}, "0.00 €"},
        {"no bonus, no supplement: one figure", 98.4, 98.4, {}, {}, "98.40 €"},
        {"bonus and deduction", 120, 109.5, 5.0, -15.5, "120.00 € + 5.00 € -15.50 € = 109.50 €"},
        {"a positive supplement", 120, 130, {}, 10.0, "120.00 € + 10.00 € = 130.00 €"},
        {"no offer stored", 0, {}, {}, {}, "0.00 €"},
    };
    for (const Case& c : cases) {
        TradeInForm form;
        form.basePrice = c.base;
        Customer customer;
        customer.phone_value = c.phone;
        if (c.bonus)
            customer.sponsorship_code_child = usedCode(*c.bonus);
        customer.added_price = c.added;
        // Only the price text is compared here; the device text is covered by the next test.
        EXPECT_EQ(znt::priceBanner(form, customer).priceText(), QString::fromUtf8(c.price)) << c.name;
    }
}

TEST(TradeInBanner, TheDeviceIsTheModelAndItsStorageWhenKnown)
{
    Customer customer;
    customer.vorlen_name = QStringLiteral("Apple iPhone 12");
    customer.device_info = znt::DeviceInfo{QStringLiteral("ios"), QList<std::pair<QString, QString>>{
                                                                       {QStringLiteral("model"), QStringLiteral("A2403")},
                                                                       {QStringLiteral("diskSpaceInt"), QStringLiteral("128")}}};
    // Storage is appended as " - 128 Go" when diskSpaceInt is a number.
    EXPECT_EQ(znt::priceBanner({}, customer).device, QStringLiteral("Apple iPhone 12 - 128 Go"));
    // infos is accessed through ->, and its last pair is diskSpaceInt. Replacing that value with a
    // non-number drops the storage part.
    customer.device_info->infos->last().second = QStringLiteral("beaucoup");
    EXPECT_EQ(znt::priceBanner({}, customer).device, QStringLiteral("Apple iPhone 12"));
    // Without device_info the banner falls back to the model name alone.
    customer.device_info.reset();
    EXPECT_EQ(znt::priceBanner({}, customer).device, QStringLiteral("Apple iPhone 12"));
}

} // namespace
