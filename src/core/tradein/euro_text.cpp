#include "tradein/euro_text.h"

#include "error.h"

#include <cmath>

namespace znt {

namespace {

QString write(double euros, bool wholeWithoutCents)
{
    // Cents beyond a long long (2^63), infinities and NaN cannot be rounded to a whole number.
    constexpr double kCentsLimit = 9223372036854775808.0;
    if (!(std::fabs(euros * 100.0) < kCentsLimit))
        throw Error(QStringLiteral("Montant : %1 n'est pas un montant en euros qui puisse être écrit.").arg(euros));
    const long long cents = std::llround(euros * 100.0); // halves away from zero
    const long long magnitude = cents < 0 ? -cents : cents;
    QString text = cents < 0 ? QStringLiteral("-") : QString();
    text += QString::number(magnitude / 100);
    if (!wholeWithoutCents || magnitude % 100 != 0)
        text += QLatin1Char('.') + QStringLiteral("%1").arg(magnitude % 100, 2, 10, QLatin1Char('0'));
    return text;
}

} // namespace

QString euroAmountText(double euros) { return write(euros, true); }

QString euroTwoDecimalsText(double euros) { return write(euros, false); }

} // namespace znt
