#pragma once

// What the analysis page decides without a widget: the checks of its two edit dialogs, the
// choice of a creation date, and the changes its edits and deletions make to the history it
// holds in memory (it never reloads). After each change the changed rows' search keys are
// rebuilt and the unmatched rows recomputed.

#include "models/stock/device_operation.h"
#include "models/stock/in_out_operation.h"
#include "stock/stock_history.h"
#include "stock/stock_writes.h"
#include "util/date_time.h"

#include <QString>
#include <optional>

namespace znt::stock {

// An edit value counts as empty when absent, "" or exactly one blank (a value left as stored).
bool isEmptyEditValue(const std::optional<QString>& value);

// The first failed check of the movement's values, in the order type, person, task.
std::optional<QString> movementValuesError(const MovementValues& values);

// The device row's checks: the movement's three, then the IMEI, brand and model. The IMEI is
// first replaced by what checkIMEIValidity makes of it (its 15 digits, or nothing), as at every
// save attempt, so the value written is the normalised one.
std::optional<QString> deviceRowValuesError(const MovementValues& movement, DeviceValues& device);

// The date picker's bounds: now's month and day, 100 years before and after now's year (29
// February falls back to the 28th in a year without it).
struct DayRange {
    DateTime first;
    DateTime last;
};
DayRange creationDayRange(const DateTime& now);

// A day chosen: that day at 00:00 local time.
DateTime chosenDay(int year, int month, int day);
// A time chosen: the working date's day at that hour and minute, local time, seconds zero. With
// no working date, the day of `today`.
DateTime chosenTime(const std::optional<DateTime>& working, const DateTime& today, int hour, int minute);

// Each change below reaches the records it is given and the rows of the same movement only,
// found by identity: a movement's rows are the rows that share its device list. Ids play no
// part, so copied data (a device key met in two movements, a stored id that differs from its
// key) never changes or hides another movement's rows.

// The movement and every row of it take the values; a value without a date leaves the dates as
// they are. Rows keep their places. Given a row, its movement is the one whose list it shares.
void applyMovementValues(StockHistory& history, const InOutOperation& movement, const MovementValues& values);
void applyMovementValues(StockHistory& history, const DeviceOperation& row, const MovementValues& values);

// The row and its device in the row's movement (the one read under the row's device key) take
// the device values.
void applyDeviceValues(StockHistory& history, DeviceOperation& row, const DeviceValues& values);

// A deleted movement: it and its rows leave the lists.
void removeOperation(StockHistory& history, const InOutOperation& movement);

// A deleted device row: its device leaves the row's movement and the row leaves the rows. The
// movement stays, also without devices.
void removeDeviceRow(StockHistory& history, const DeviceOperation& row);

// The movement that holds `devices`, read again from the store after a write of it whose
// outcome is unknown: `stored` as the reader gives it, null when it is deleted or gone. The
// movement and its rows take the stored values; a device deleted or gone leaves with its row,
// a deleted movement with all its rows. A device stored that the lists do not hold stays out.
void applyStoredMovement(StockHistory& history, const std::shared_ptr<InOutDeviceList>& devices,
                         const InOutOperationPtr& stored);

// After an edit or a deletion whose outcome is unknown: what it may have done, and what settles it.
QString unsettledEditMessage();
QString unsettledDeletionMessage();

} // namespace znt::stock
