#pragma once

#include "tradein/euro_text.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>
#include <utility>

namespace znt {

class Auth;
class DateTime;
struct Contract;
struct Customer;

// What the mail senders need of the trade-in form, so that they run without widgets. The
// object must outlive the sender's call (a page implements it with a guard of its own when it
// may close while a sender runs).
class TradeInMailUi {
public:
    virtual ~TradeInMailUi() = default;
    // The session's data-access object (the sender of the referrer news reads the code owner).
    virtual Auth& auth() = 0;
    // The error dialog of the form (one "OK" button).
    virtual void showDialogError(const QString& message) = 0;
    // The customer held by the form changed in memory: show it again.
    virtual void redraw() = 0;
};

// The contract a trade-in replaces, as its voucher request names it.
struct ReplacedContract {
    QString number;
    std::optional<double> amount; // euros: what its transfers pay, when stored
};

// The id of a mail document: the userID, then the date year first and the time with seconds and
// milliseconds, each part after "-": Kq7uA2-2023-01-05-14-03-07-042.
QString mailDocumentId(const QString& userID, const DateTime& time);
// The same for a mail this process is about to write: when the id was already given out, the
// time is moved on by one millisecond until it is new, so two mails of one millisecond never
// replace one another.
QString nextMailDocumentId(const QString& userID, const DateTime& time);
// The same against the ids in `given` (the ids this process gave out, above), which it extends.
QString nextMailDocumentId(const QString& userID, const DateTime& time, QSet<QString>& given);

// The entries as "key=value" joined by "&", in the given order, keys and values percent-encoded
// on their UTF-8 bytes: letters, digits and - _ . ! ~ * ' ( ) stay, every other byte is "%XX"
// (upper-case hexadecimal; a blank is %20).
QString encodeQueryParameters(const QList<std::pair<QString, QString>>& entries);

// The "mailto:?subject=…&body=…" link with which a customer passes his own referral code on, in
// his language, with the two store links. Throws znt::Error without own code, without its bonus
// (`amount_children`) or for a language without texts.
QString shareLink(const Customer& customer, const QString& androidStoreLink, const QString& appleStoreLink);

// The three mails of a trade-in, queued as documents of the collection "mail". Each reads the
// network time for its document id, builds its whole document before its first write, and
// reports its own failure through `ui` (a refused document write: "L'erreur suivante est
// survenue :\n\n" and the error; any other failure: "Une erreur s'est produite lors de l'envoi du
// fichier."), printing it; none throws and none retries.
//
// The contract for the customer, with the stored PDF of `contract` attached. A customer's own
// code without limit (-1) is first limited to 20 uses (in the database and in memory). The body
// is the HTML template for a first contract (`replacedContractId` absent) of a customer with an
// own code when `donation` is not set, else plain text. When the share link or the HTML body
// cannot be built (an own code without its bonus, as one whose record is missing; a value the
// template needs absent; an amount that cannot be written), the plain-text body goes instead and
// the reason is printed, with no failure shown: only a plain text that cannot be built fails the
// sender. A contract absent or without `fileURL` is not queued (the limit is still written).
QCoro::Task<void> sendEmailContract(Customer& customer, std::optional<QString> replacedContractId,
                                    std::optional<Contract> contract, TradeInMailUi& ui);
// The French request to the partner repairer to create a purchase voucher: to the partner
// mailboxes of the settings when the chosen partner is "Fixmundo", else with no recipient. A
// trade-in that replaces a contract (`replaced`) adds a last bullet, after the others: a voucher
// created for that contract, if one was (it may have been paid otherwise), is replaced by this
// one, so that one phone is never paid by two vouchers. The amount is left out when it is not
// stored or cannot be written.
QCoro::Task<void> sendEmailVoucherToPartner(Customer& customer, TradeInMailUi& ui,
                                            std::optional<ReplacedContract> replaced = std::nullopt);
// The news for the owner of the code the customer used, once per use: reads the customer's use
// of the code as stored, and when it is already confirmed (state 1: a trade-in of the customer
// told him, and a correction of it must not) writes and queues nothing; else reads the owner,
// marks the use as confirmed (database and memory), then queues the confirmation (bank details
// complete) or the request for his details, in the owner's language. A use that cannot be read
// is the sender's failure. An owner without e-mail
// address, or whose news cannot be built (a language without texts, a value missing), still has
// the use confirmed; his news is not queued (the sender's failure).
QCoro::Task<void> sendEmailParrain(Customer& customer, TradeInMailUi& ui);

} // namespace znt
