#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

namespace znt {

struct Customer;

// What the operator set on the trade-in form: the IMEI check, the three grades (true "À
// remplacer", false "Bon état", absent until chosen), the account lock, and the price before
// the referral bonus and the supplement.
struct TradeInForm {
    bool imeiValid = false;
    std::optional<bool> screenToReplace;
    std::optional<bool> borderToReplace;
    std::optional<bool> faceIdToReplace;
    bool blockedOnAccount = false;
    double basePrice = 0;
};

// The grades a form opens with: a stored grade 1 is "À remplacer", any other stored grade
// "Bon état", no stored grade none.
TradeInForm openingForm(const Customer& customer);

struct FaceIdDeduction {
    QString model; // the model's display name, matched exactly
    int euros;
};

// The models whose Face ID is graded, and what a Face ID to replace takes off their price.
const QList<FaceIdDeduction>& faceIdDeductions();
std::optional<int> faceIdDeduction(QStringView model);

// The price of the trade-in from the grades, the customer's price table and pricing factor,
// the Face ID deduction, the voucher rounding, the referral bonus and the supplement: sets
// `form.basePrice` and `customer.phone_value` (in memory). Does nothing until both the screen
// and the back grades are set.
void updatePrice(TradeInForm& form, Customer& customer);

// The first reason the trade-in cannot be confirmed, or nothing when it can (a supplement or a
// deduction of more than 1,000 € is one).
std::optional<QString> checkForm(const TradeInForm& form, const Customer& customer);

// The account the device may still be tied to: "iCloud" for an Apple device, else
// "Google / Samsung".
QString lockedAccountName(const Customer& customer);

// The supplement typed by the operator: the whole text a finite decimal number with a decimal
// point, or with one decimal comma and no point ("12,5"), blanks around it allowed; nothing for
// any other text.
std::optional<double> parseSupplement(QStringView text);
// A stored supplement as the field shows it at opening (10 as "10.0").
QString supplementText(double value);

// An amount of money as the form writes it: two decimals and a decimal point ("120.00").
QString moneyText(double value);

// The pieces of the price banner: the device at the left, the price at the right.
struct PriceBanner {
    QString device;                // "<model> - <storage> Go", the model alone without storage
    bool single = false;           // only `total` is shown
    QString base;                  // "<basePrice> €"
    std::optional<QString> bonus;  // " + <bonus> €" when the customer used a referral code
    std::optional<QString> supplement; // " + <added_price> €" (" -15.50 €" when negative)
    QString total;                 // "<phone_value> €" alone, else " = <phone_value> €"

    QString priceText() const;     // the right side as one text
};
PriceBanner priceBanner(const TradeInForm& form, const Customer& customer);

} // namespace znt
