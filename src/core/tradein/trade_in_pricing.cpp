/*
 * Works out the trade-in price from the customer's price table and the form's answers, checks the
 * form before a trade-in, and formats the supplement and the price banner. updatePrice reads the
 * screen and back grades and the face-ID answer, and writes both the form's basePrice and the
 * customer's phone_value; it changes nothing until both grades are set. checkForm and priceBanner
 * then read those two values. The supplement is typed by the operator, read with a French decimal
 * comma accepted, and bounded by checkForm.
 */
#include "tradein/trade_in_pricing.h"

#include "json/json_writer.h"
#include "models/pivra/customer.h"

#include <cmath>

namespace znt {

namespace {

// Used when the customer record holds no pricing_factor: a table value of 300 gives 240.
constexpr double kDefaultPricingFactor = 0.8;
// The largest supplement or deduction the form takes, in euros.
constexpr double kSupplementBound = 1000;

// Entry of the price table for the screen grade s and the back grade b (3 good state, 1 to
// replace): three blocks of 12 by screen grade (3, 2, 1), each of three groups of 4 by back
// grade (3, 2, 1), the first entry of the group; entry 0 is not used.
qsizetype priceEntry(bool screenToReplace, bool borderToReplace)
{
    const int s = screenToReplace ? 1 : 3;
    const int b = borderToReplace ? 1 : 3;
    // Both good gives entry 1, back to replace gives 9, screen to replace gives 25, and both to
    // replace gives 33.
    return 1 + 12 * (3 - s) + 4 * (3 - b);
}

// The nearest multiple of 5, halves away from zero, the sign kept; never -0.
double roundToFive(double price)
{
    // Halves go away from zero: 242.5 gives 245 and -12.5 gives -15. A value such as -2 rounds to
    // -0, which the comparison turns into 0.
    const double rounded = std::round(price / 5) * 5;
    return rounded == 0 ? 0.0 : rounded;
}

double referralBonus(const Customer& c)
{
    // A used code without its bonus amount adds nothing.
    return c.sponsorship_code_child ? c.sponsorship_code_child->amount_children.value_or(0) : 0;
}

// Accepts an optional sign, at least one digit with at most one point, and an optional exponent
// with digits, with nothing after it: "+1.5", ".5" and "2e3" pass, while ".", "1e" and "1,5" fail.
bool isDecimalNumber(QStringView t)
{
    qsizetype i = 0;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
        ++i;
    auto digits = [&] {
        const qsizetype from = i;
        while (i < t.size() && t[i] >= u'0' && t[i] <= u'9')
            ++i;
        return i - from;
    };
    qsizetype mantissa = digits();
    if (i < t.size() && t[i] == u'.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0)
        return false;
    if (i < t.size() && (t[i] == u'e' || t[i] == u'E')) {
        ++i;
        if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
            ++i;
        if (digits() == 0)
            return false;
    }
    return i == t.size();
}

} // namespace

TradeInForm openingForm(const Customer& customer)
{
    TradeInForm form;
    // A stored grade of 1 means the part is to be replaced, and any other stored value means it is
    // not; an absent grade leaves the question unanswered.
    if (customer.value_screen)
        form.screenToReplace = *customer.value_screen == 1;
    if (customer.value_border)
        form.borderToReplace = *customer.value_border == 1;
    return form;
}

const QList<FaceIdDeduction>& faceIdDeductions()
{
    static const QList<FaceIdDeduction> table{
        {QStringLiteral("Apple iPhone X"), 60},          {QStringLiteral("Apple iPhone XS"), 70},
        {QStringLiteral("Apple iPhone XS Max"), 85},     {QStringLiteral("Apple iPhone XR"), 75},
        {QStringLiteral("Apple iPhone 11"), 100},        {QStringLiteral("Apple iPhone 11 Pro"), 150},
        {QStringLiteral("Apple iPhone 11 Pro Max"), 200}, {QStringLiteral("Apple iPhone 12 mini"), 180},
        {QStringLiteral("Apple iPhone 12"), 180},        {QStringLiteral("Apple iPhone 12 Pro"), 250},
        {QStringLiteral("Apple iPhone 12 Pro Max"), 330}, {QStringLiteral("Apple iPhone 13 Pro"), 350},
        {QStringLiteral("Apple iPhone 13 Pro Max"), 450}, {QStringLiteral("Apple iPhone 13 mini"), 250},
        {QStringLiteral("Apple iPhone 13"), 290},        {QStringLiteral("Apple iPhone 14"), 600},
        {QStringLiteral("Apple iPhone 14 Pro"), 650},    {QStringLiteral("Apple iPhone 14 Pro Max"), 650},
    };
    return table;
}

std::optional<int> faceIdDeduction(QStringView model)
{
    // Exact, case-sensitive match on the whole model name; a model not listed gets no deduction
    // and no face-ID question.
    for (const FaceIdDeduction& row : faceIdDeductions())
        if (row.model == model)
            return row.euros;
    return std::nullopt;
}

void updatePrice(TradeInForm& form, Customer& customer)
{
    if (!form.screenToReplace || !form.borderToReplace)
        return;
    const qsizetype entry = priceEntry(*form.screenToReplace, *form.borderToReplace);
    if (entry >= customer.all_phone_values.size()) {
        // Without the entry there is no price to offer: nothing is owed, and the checks refuse.
        form.basePrice = 0;
        customer.phone_value = 0;
        return;
    }
    // Example: a table value of 300 with factor 0.8 gives 240; a face-ID deduction of 60 leaves
    // 180, already a multiple of 5.
    double price = customer.all_phone_values[entry] * customer.pricing_factor.value_or(kDefaultPricingFactor);
    if (form.faceIdToReplace.value_or(false))
        price -= faceIdDeduction(customer.vorlen_name.value_or(QString())).value_or(0);
    // Rounds only when voucher equals 0; otherwise the exact product stays, e.g. 183.2.
    if (customer.voucher == 0)
        price = roundToFive(price);
    form.basePrice = price;
    // The bonus and the supplement are added after rounding, so the total need not be a multiple
    // of 5: 180 + 10 + 2.5 gives 192.5.
    customer.phone_value = price + referralBonus(customer) + customer.added_price.value_or(0);
}

std::optional<QString> checkForm(const TradeInForm& form, const Customer& customer)
{
    // Only the first failing check is reported, in this order, so a grade is asked for only once
    // the IMEI, account, supplement and value pass.
    if (!form.imeiValid)
        return QStringLiteral("L'IMEI est indiqué comme invalide.");
    if (form.blockedOnAccount)
        return QStringLiteral("L'appareil est toujours connecté au compte ") + lockedAccountName(customer) + QLatin1Char('.');
    // The bound is inclusive: ±1000 passes and 1000.01 is refused.
    if (std::abs(customer.added_price.value_or(0)) > kSupplementBound)
        return QStringLiteral("Le supplément doit être compris entre -1000 € et 1000 €.");
    if (customer.phone_value.value_or(0) <= 0)
        return QStringLiteral("L'appareil n'a plus de valeur.");
    if (!form.screenToReplace)
        return QStringLiteral("Indique l'état de l'écran pour effectuer la reprise.");
    if (!form.borderToReplace)
        return QStringLiteral("Indique l'état de la face arrière et des contours pour effectuer la reprise.");
    // The face-ID answer is required only for a model that has a deduction.
    if (faceIdDeduction(customer.vorlen_name.value_or(QString())) && !form.faceIdToReplace)
        return QStringLiteral("Indique l'état du Face ID pour effectuer la reprise.");
    return std::nullopt;
}

QString lockedAccountName(const Customer& customer)
{
    // Only a device type of exactly "ios" names iCloud; any other type, or no device info, gives
    // the other account names.
    const bool ios = customer.device_info && customer.device_info->type == QStringLiteral("ios");
    return ios ? QStringLiteral("iCloud") : QStringLiteral("Google / Samsung");
}

std::optional<double> parseSupplement(QStringView text)
{
    QString number = text.trimmed().toString();
    // A French keyboard types a decimal comma: one comma and no point reads as the point. A
    // comma beside a point would be a thousands separator, which a supplement never has.
    if (number.count(u',') == 1 && !number.contains(u'.'))
        number.replace(u',', u'.');
    if (!isDecimalNumber(number))
        return std::nullopt;
    bool ok = false;
    const double value = number.toDouble(&ok);
    // "1e400" passes the text check but does not give a finite value, so it is refused here.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QString supplementText(double value) { return QString::fromStdString(json::realText(value)); }

// -0 becomes 0, so a zero never shows as "-0.00".
QString moneyText(double value) { return QString::number(value == 0 ? 0.0 : value, 'f', 2); }

QString PriceBanner::priceText() const
{
    // When single, the total equals the base and is the only part shown.
    if (single)
        return total;
    return base + bonus.value_or(QString()) + supplement.value_or(QString()) + total;
}

PriceBanner priceBanner(const TradeInForm& form, const Customer& customer)
{
    PriceBanner b;
    b.device = customer.vorlen_name.value_or(QString());
    if (customer.device_info && customer.device_info->infos) {
        // Only the first "diskSpaceInt" entry is looked at; a value that is not an integer adds
        // nothing.
        for (const auto& [name, value] : *customer.device_info->infos) {
            bool ok = false;
            const qint64 gigabytes = value.toLongLong(&ok);
            if (name == QLatin1String("diskSpaceInt") && ok)
                b.device += QStringLiteral(" - %1 Go").arg(gigabytes);
            if (name == QLatin1String("diskSpaceInt"))
                break;
        }
    }
    const QString euro = QStringLiteral(" €");
    // Exact comparison: with no bonus and no supplement, updatePrice makes phone_value equal to
    // basePrice, e.g. 180, and the banner shows only "180.00 €".
    if (customer.phone_value && *customer.phone_value == form.basePrice) {
        b.single = true;
        b.total = moneyText(*customer.phone_value) + euro;
        return b;
    }
    b.base = moneyText(form.basePrice) + euro;
    if (customer.sponsorship_code_child)
        b.bonus = QStringLiteral(" + ") + moneyText(referralBonus(customer)) + euro;
    if (customer.added_price) {
        const double added = *customer.added_price;
        // A negative supplement keeps its own minus sign: 180 with -20 shows "180.00 € -20.00 € =
        // 160.00 €".
        b.supplement = (added < 0 ? QStringLiteral(" ") : QStringLiteral(" + ")) + moneyText(added) + euro;
    }
    if (customer.phone_value)
        b.total = QStringLiteral(" = ") + moneyText(*customer.phone_value) + euro;
    return b;
}

} // namespace znt
