#pragma once

#include <QString>

namespace znt {

// An amount of euros as the mails write it: rounded to the cent (halves away from zero), plain
// digits when the cents are 00, else two decimals after a point: 110 → "110", 109.5 → "109.50",
// -5 → "-5". No separators, no currency sign. Throws znt::Error for an amount that is not
// finite or whose cents do not fit a 64-bit whole number.
QString euroAmountText(double euros);

// Always two decimals after a point, rounded the same way: 120 → "120.00".
QString euroTwoDecimalsText(double euros);

} // namespace znt
