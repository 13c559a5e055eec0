#pragma once

#include "util/date_time.h"

#include <QList>
#include <QRgb>
#include <QString>
#include <QUrl>
#include <optional>

namespace znt {

struct Customer;

// One label and value row of the trade-in form, as shown and as copied.
struct InfoRow {
    QString label;
    QString value;
    std::optional<QRgb> color; // the value's colour when not black
};

// A date and time as the form shows them: "05/03/2024 à 14:07:09"; empty when absent.
QString dateAndTimeText(const std::optional<DateTime>& date);
// Until when a hold that ends at `end` reserves the customer, as the operator reads it: the
// local time of the first minute at or after its end ("10:44" for 10:43:30), so that the time
// shown is never one at which he would be refused again.
QString reservedUntilText(const DateTime& end);

// What the back arrow asks before the form is left; a form keeping the writes of a trade-in sent
// but not recorded (`kept`) adds that, and until when the customer is held; one whose records'
// outcome is unknown (`mayBeRecorded`) adds that it may be recorded without its mails instead.
QString backQuestion(bool kept, const std::optional<DateTime>& heldUntil, bool mayBeRecorded = false);
// The line over a form keeping such writes.
QString keptTradeInNotice(bool mayBeRecorded = false);
// What leaving a form whose trade-in may be recorded without its mails would leave undone.
QString unsettledTradeInText();

// The question before a trade-in replaces contract `number`, a transfer of which was already
// made: the prompt's own sentence, which offers to show it, then what each answer does.
QString paidContractQuestion(const QString& number);

// The customer's contact card: name, e-mail, phone (only with a phone number), address, IBAN,
// language, the two dates, marketing consent, and his referral codes when he has them. A
// missing value shows as an empty text.
QList<InfoRow> contactRows(const Customer& customer);

// The DHL tracking page of a shipment or package number on the tracking site (a setting); the
// number is one query value. Nothing without a number or a usable site.
std::optional<QUrl> trackingAddress(const QString& site, const std::optional<QString>& number);

// Whether an address may be handed to the platform to open: https, or http on this machine.
bool isPlatformAddress(const QUrl& address);

// "46.7 %": the part of the 15 steps of the save chain done at `step`.
QString progressText(int step);
inline constexpr int kSaveSteps = 15;

} // namespace znt
