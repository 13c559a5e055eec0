#pragma once

#include "util/date_time.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>

namespace znt {

struct Customer;

// Contract numbers: "S-" (buy-back) or "SD-" (donation), the year on four digits and the month
// on two, "-", and the sequence of the contract within its counter and month on at least four
// digits ("S-202403-0007", "S-202403-10000"). The sequence restarts at 1 every calendar month;
// a counter never goes back to an earlier month.
inline const QString kTestContractNumber = QStringLiteral("S-000000-0000");

// What the user is told when no number could be drawn (the counter could not be read).
inline const QString kNoContractNumberMessage =
    QStringLiteral("Une erreur est survenue lors de la génération du numéro de contrat de reprise. Veuillez réessayer.");

// The database key of each counter; it holds the last number handed out, as text.
QString contractCounterPath(bool donation);

// The number that follows `stored` (the counter's text, nothing when the counter is empty) in
// the month of `now` (taken in the local calendar): the stored sequence plus 1 when the stored
// month is the current one, and also when it is the next one (a workstation whose clock or zone
// is behind goes on in the stored month); 1 in the current month when the stored month is an
// earlier one. Throws znt::Error for a stored text that cannot be continued without the risk of
// handing out a number twice: fewer than three parts separated by "-", a second part under six
// characters, a year or month that is no number, a month outside 01 to 12, or a sequence that
// is no whole number while its month is the current or the next one; and for a stored month
// more than one month after the current one (a typo or a corrupt value, not to be carried on).
QString nextContractNumber(const std::optional<QString>& stored, const DateTime& now, bool donation);

// Trade-ins made for testing: no signature, a userID holding "qrcode_test" (that exact case),
// or the IMEI of one of the company's test devices.
bool isTestCustomer(const Customer& customer, const QStringList& adminImei);

// Draws the next number from the counter and stores it, only while the counter still holds
// what was read (conditional write; a workstation that lost the race waits a random 20 to
// 200 ms and reads again, at most ten attempts in all). Gives nothing when the counter cannot be read or holds no text (nothing
// is written then). A stored text that cannot be continued, a refused or failed write, or
// an answer that never came throws: no number is given then, and a write that did land
// leaves a gap in the sequence, never a repeat.
QCoro::Task<std::optional<QString>> getSetContractNumber(bool donation, DateTime now);

// The number of a customer's contract: the test number for a test trade-in (no counter
// touched), else one drawn with the customer's donation flag. `customer` is read before the
// call returns.
QCoro::Task<std::optional<QString>> contractNumberFor(const Customer& customer, const DateTime& now);

} // namespace znt
