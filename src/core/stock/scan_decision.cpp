#include "stock/scan_decision.h"

#include "util/imei.h"

#include <algorithm>

namespace znt::stock {

ScanCode scanCode(const QString& submitted)
{
    if (std::optional<QString> imei = checkIMEIValidity(submitted))
        return {*imei, true};
    return {submitted, false};
}

ScanDecision decideScan(const QString& code, const InOutDeviceList& scanned,
                        const std::vector<DeviceOperationPtr>& unmatched, const std::optional<QString>& typedType)
{
    for (const InOutDevicePtr& d : scanned)
        if (d && d->imei == code)
            return {ScanDecision::Duplicate, nullptr};
    if (typedType) {
        auto newest = std::find_if(unmatched.begin(), unmatched.end(),
                                   [&](const DeviceOperationPtr& r) { return r->imei == code; });
        if (newest != unmatched.end() && (*newest)->type == *typedType)
            return {ScanDecision::SameType, *newest};
    }
    if (code.size() == 15)
        return {ScanDecision::Add, nullptr};
    const bool digitsOnly = !code.isEmpty() && std::all_of(code.begin(), code.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    if (digitsOnly)
        return {ScanDecision::Invalid, nullptr};
    return {ScanDecision::Add, nullptr};
}

QString heldScansMessage(const QStringList& codes)
{
    const QString text = codes.size() == 1
                             ? QStringLiteral("Ce code, scanné pendant l'enregistrement, n'a pas été ajouté à l'opération :"
                                              "\n\n%1\n\nScannez-le à nouveau.")
                             : QStringLiteral("Ces codes, scannés pendant l'enregistrement, n'ont pas été ajoutés à "
                                              "l'opération :\n\n%1\n\nScannez-les à nouveau.");
    return text.arg(codes.join(QLatin1Char('\n')));
}

} // namespace znt::stock
