#pragma once

// What the operations screen does with one scanned code once its look-up has ended.

#include "models/stock/device_operation.h"
#include "models/stock/in_out_device.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace znt::stock {

// How a submitted code is stored and looked up: the 15 digits of a valid IMEI (blanks and
// "/" removed), looked up by IMEI; any other code exactly as submitted, looked up as a
// serial number.
struct ScanCode {
    QString code;
    bool isImei = false;
};
ScanCode scanCode(const QString& submitted);

struct ScanDecision {
    enum Kind {
        Add,       // list the device
        Duplicate, // "Cet IMEI a déjà été scanné !"
        SameType,  // the device's newest unmatched row has the typed type: `row`
        Invalid,   // digits only and not 15 long: "L'IMEI indiqué est invalide !"
    };
    Kind kind = Add;
    DeviceOperationPtr row; // for SameType
};

// Decides, in this order: a code already scanned is a duplicate; with a typed type, when the
// newest unmatched row of that IMEI (the first in `unmatched`) has exactly that type, the same
// type again; a code of 15 characters is added; a code of digits only is invalid; any other
// code is added as a serial number (the empty code too).
ScanDecision decideScan(const QString& code, const InOutDeviceList& scanned,
                        const std::vector<DeviceOperationPtr>& unmatched, const std::optional<QString>& typedType);

// The message the screen shows once a movement is saved over codes scanned while it was being
// saved (kept apart, they are not part of it): the codes, one a line, and the request to scan
// them again.
QString heldScansMessage(const QStringList& codes);

} // namespace znt::stock
