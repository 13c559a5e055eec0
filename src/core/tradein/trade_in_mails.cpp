/*
 * Builds the three trade-in mails (the customer's contract, the partner's voucher request and the
 * code owner's news) and queues each one by writing it as a document. Each public sender hands a
 * prepare coroutine to queueMail. The preparer reads the network time and builds the whole
 * document, and may first write a database update and change the in-memory customer. It then
 * returns a finished MailDocument, or nothing when it has already reported why. queueMail turns
 * anything the preparer throws into a printed line and a generic dialog, and writeDocument reports
 * a failed write with its own text. Document ids come from nextMailDocumentId, which checks every
 * id against one set held for the whole process.
 */
#include "tradein/trade_in_mails.h"

#include "auth/auth.h"
#include "cloud/cloud.h"
#include "cloud/database_path.h"
#include "cloud/mail_queue.h"
#include "error.h"
#include "json/field_reader.h"
#include "json/json_value.h"
#include "models/pivra/customer.h"
#include "models/pivra/worker/contract.h"
#include "settings/settings.h"
#include "tradein/mail_templates.h"
#include "tradein/translations.h"
#include "util/console.h"
#include "util/date_text.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <QSet>

namespace znt {

namespace bj = boost::json;

namespace {

// Shown for every failure before the write, whatever its cause; the cause itself only goes to the
// console.
const QString kSendFailed = QStringLiteral("Une erreur s'est produite lors de l'envoi du fichier.");
const QString kService = QStringLiteral("Mail");
// Database path of the referral codes: an own code's limit and a used code's children are both
// addressed under it.
const QString kCodes = QStringLiteral("fonaro/sponsorship/sponsorship_codes");

// A mail ready to be written.
struct MailDocument {
    QString id;
    bj::object fields;
};

QString orEmpty(const std::optional<QString>& text) { return text.value_or(QString()); }

// Returns the text of a value that must be present and non-empty; an absent or empty value throws
// an Error naming `what`, which queueMail then reports as the sender's failure.
const QString& requireText(const std::optional<QString>& value, const char* what)
{
    if (!value || value->isEmpty())
        throw Error(QStringLiteral("%1 : %2 manque.").arg(kService, QString::fromUtf8(what)));
    return *value;
}

// The recipient list of one address; an absent or empty address queues nothing.
bj::array recipient(const std::optional<QString>& email, const char* whose)
{
    // An address made only of blanks counts as none and throws; a usable address is stored as
    // given, untrimmed.
    if (!email || email->trimmed().isEmpty())
        throw Error(QStringLiteral("%1 : %2 n'a pas d'adresse e-mail.").arg(kService, QString::fromUtf8(whose)));
    bj::array to;
    to.push_back(json::str(*email));
    return to;
}

bj::object mailFields(bj::array to, bj::object message)
{
    bj::object fields;
    fields["to"] = std::move(to);
    fields["message"] = std::move(message);
    return fields;
}

// `bodyKind` is the body's key, "html" or "text" as the callers pass it, so each message carries
// one body.
bj::object message(const QString& subject, const char* bodyKind, const QString& body)
{
    bj::object m;
    m["subject"] = json::str(subject);
    m[bodyKind] = json::str(body);
    return m;
}

// Turns an absent path or key into an Error naming `what`, so an unusable id stops the sender
// before any write.
QString pathOrThrow(const std::optional<QString>& path, const char* what)
{
    if (!path)
        throw Error(QStringLiteral("%1 : %2 n'est pas un identifiant utilisable.").arg(kService, QString::fromUtf8(what)));
    return *path;
}

// The device's storage figure stored under "diskSpaceInt"; it is empty without device info or
// without that entry, and the voucher request puts " Go" after it either way.
QString capacityOf(const Customer& customer)
{
    return customer.device_info ? orEmpty(customer.device_info->info(u"diskSpaceInt")) : QString();
}

// Writes the document; a refused or failed write is printed and shown with its error.
QCoro::Task<void> writeDocument(MailDocument mail, TradeInMailUi& ui)
{
    // A failed write is kept, then printed and shown here instead of propagating, so writeDocument
    // never throws to its caller.
    std::optional<QString> failure;
    try {
        co_await cloudFirestoreSetData(std::move(mail.fields), std::move(mail.id));
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (failure) {
        printLine(QStringLiteral("ERROR : ") + *failure);
        ui.showDialogError(QStringLiteral("L'erreur suivante est survenue :\n\n") + *failure);
    }
}

// ---- contract mail ---------------------------------------------------------------------------

struct ContractMailPlan {
    std::optional<QString> limitPath;  // the own code to limit to 20 uses
    std::optional<MailDocument> mail;  // nothing: the contract has no stored file
    QString notQueued;                 // why, then
    QString plainBecause;              // why the HTML body gave way to the plain text, if it did
};

// Pure: it builds everything without writing. A value that is missing throws here, before the
// caller writes the limit. The recipient is also checked before the file, so a customer without
// e-mail fails even when the contract has no file.
ContractMailPlan planContractMail(const Customer& customer, const std::optional<QString>& replacedContractId,
                                  const std::optional<Contract>& contract, const DateTime& now)
{
    ContractMailPlan plan;
    const std::optional<QString>& language = customer.language;
    const bool correction = replacedContractId.has_value();

    const SponsorshipCode* own = customer.sponsorship_code_parent ? &*customer.sponsorship_code_parent : nullptr;
    // -1 marks an own code without a use limit; only such a code gets a limit path, so a code that
    // already has a limit is never changed.
    if (own && own->max_children == -1)
        plan.limitPath = pathOrThrow(dbPath(kCodes, {orEmpty(own->sponsorshipCodeID)}), "l'id du code de parrainage du client");

    const QString subjectStart = translationText(language, correction ? QStringLiteral("contract_send_4a")
                                                                      : QStringLiteral("contract_send_1a"));
    const QString text = translationText(language, QStringLiteral("contract_send_2")) + u' ' + orEmpty(customer.firstname)
        + u' ' + orEmpty(customer.lastname) + QStringLiteral(",\n\n")
        + translationText(language, correction ? QStringLiteral("contract_send_5a") : QStringLiteral("contract_send_3a"));
    bj::array to = recipient(customer.email, "le client");

    // Without a contract or its stored file no mail is planned, but limitPath is kept, so the
    // caller still writes the limit.
    if (!contract || !contract->fileURL) {
        plan.notQueued = contract ? QStringLiteral("le contrat %1 n'a pas de fichier enregistré").arg(orEmpty(contract->contractID))
                                  : QStringLiteral("le nouveau contrat n'a pas été enregistré, il n'a pas de fichier");
        return plan;
    }
    // The contract number is only required once a file exists; if it is absent, the whole plan
    // throws.
    const QString subject = subjectStart + u' ' + requireText(contract->number, "le numéro du contrat")
        + QStringLiteral(" \u2013 Pivra");
    bj::object attachment;
    attachment["path"] = json::str(*contract->fileURL);
    attachment["filename"] = json::str(requireText(contract->contractID, "l'id du contrat") + QStringLiteral(".pdf"));
    bj::array attachments;
    attachments.push_back(std::move(attachment));

    // The HTML body for a first contract of a customer with his own code. Whenever its share
    // link or the body itself cannot be built (the code's record missing, a value absent or an
    // amount that cannot be written), the contract still goes, with the plain-text body.
    bj::object m;
    // HTML is used only for a first contract (no replaced id) of a customer with an own code who
    // did not mark the trade-in as a donation; an absent donation counts as false.
    if (own && !correction && !customer.donation.value_or(false)) {
        try {
            // Filled as the customer will be once the limit is written.
            Customer limited = customer;
            if (plan.limitPath)
                limited.sponsorship_code_parent->max_children = 20;
            const Settings& settings = Cloud::instance().settings();
            const QString link = shareLink(limited, settings.androidStoreLink, settings.appleStoreLink);
            m = message(subject, "html", emailNormalBuyBackWithContract(limited, link, settings.mail));
        } catch (const std::exception& e) {
            // Any exception from the share link or the template lands here. `m` stays empty, so
            // the plain body below takes over and the reason is only printed.
            plan.plainBecause = QStringLiteral("Le mail du contrat %1 part en texte simple : %2").arg(*contract->number, errorText(e));
        }
    }
    // `m` is empty both when HTML was not wanted and when building it threw.
    if (m.empty())
        m = message(subject, "text", text);
    m["attachments"] = std::move(attachments);
    // The id is reserved in the process-wide set now, before any write, so a second mail planned
    // in the same millisecond gets the next id.
    plan.mail = MailDocument{nextMailDocumentId(requireText(customer.userID, "l'id du client"), now),
                             mailFields(std::move(to), std::move(m))};
    return plan;
}

// ---- voucher request ------------------------------------------------------------------------

// The bullet of a correction's request, after the others; the amount left out when it cannot be
// written.
QString replacedBullet(const ReplacedContract& replaced)
{
    // An amount that euroAmountText refuses with an Error is printed and left out, so the bullet
    // still names the contract; any other exception passes on and fails the sender.
    QString amount;
    try {
        if (replaced.amount)
            amount = QStringLiteral(" (") + euroAmountText(*replaced.amount) + QStringLiteral(" €)");
    } catch (const Error& e) {
        printLine(QStringLiteral("ERROR : ") + e.message());
    }
    return QStringLiteral("Remplace : si un bon d'achat a été créé pour le contrat ") + replaced.number + amount
        + QStringLiteral(", il est remplacé par celui-ci.");
}

MailDocument voucherMail(const Customer& customer, const std::optional<ReplacedContract>& replaced, const DateTime& now)
{
    // Without phone_value the amount parts are simply empty; an amount that cannot be written
    // throws and fails the request.
    const QString amount = customer.phone_value ? euroAmountText(*customer.phone_value) : QString();
    const QString subject = QStringLiteral("Pivra - Reprise de ") + amount + QStringLiteral(" € - ") + orEmpty(customer.contractID);
    const QString bullet = QStringLiteral("\n\u2022\t");
    const QString body = QStringLiteral("Un nouveau bon d'achat doit être créé.\n") + bullet
        + QStringLiteral("Montant du bon d'achat : ") + amount + QStringLiteral(" €") + bullet
        + QStringLiteral("Nom du client : ") + orEmpty(customer.lastname) + bullet
        + QStringLiteral("Prénom du client : ") + orEmpty(customer.firstname) + bullet
        + QStringLiteral("Email du client : ") + orEmpty(customer.email) + bullet
        + QStringLiteral("Langue du client : ") + orEmpty(customer.language).toUpper() + bullet
        + QStringLiteral("Smartphone revendu : ") + orEmpty(customer.vorlen_name) + QStringLiteral(" - ")
        + capacityOf(customer) + QStringLiteral(" Go") + (replaced ? bullet + replacedBullet(*replaced) : QString());

    bj::array to;
    // The chosen partner is the first element of selected_payment. Any other partner, or none,
    // leaves `to` empty, and the request is still queued with no recipient.
    const bj::value* partner = customer.selected_payment ? json::at(*customer.selected_payment, 0) : nullptr;
    if (fields::textOf(partner) == QStringLiteral("Fixmundo")) {
        // Every configured mailbox must be non-blank: a single blank entry fails the whole request
        // rather than sending to the others.
        for (const QString& mailbox : Cloud::instance().settings().partnerVoucherMailboxes) {
            if (mailbox.trimmed().isEmpty())
                throw Error(QStringLiteral("%1 : une adresse du partenaire est vide dans les paramètres.").arg(kService));
            to.push_back(json::str(mailbox));
        }
    }
    return {nextMailDocumentId(requireText(customer.userID, "l'id du client"), now),
            mailFields(std::move(to), message(subject, "text", body))};
}

// ---- referrer news --------------------------------------------------------------------------

// Everything the referrer news needs to know of the owner to build his document.
bool detailsComplete(const Customer& owner)
{
    // Every one of these must be present for the confirmation; one that is missing switches the
    // mail to the request for his details.
    return owner.firstname && owner.lastname && owner.street && owner.street_number && owner.city
        && owner.postal_code && owner.country && owner.country_code && owner.iban;
}

// The owner's news, without its recipient.
bj::object referrerMessage(const Customer& owner)
{
    const bool complete = detailsComplete(owner);
    // The subject and the body use the same completeness test, so they always belong to the same
    // mail.
    const QString subject = translationText(owner.language, complete ? QStringLiteral("mail_parrain_21")
                                                                    : QStringLiteral("mail_parrain_20"));
    const QString html = complete ? emailSponsorshipConfirmParent(owner) : emailSponsorshipAskInfosParent(owner);
    return message(subject, "html", html);
}

// Ids given out by this process; entries are only ever added, so an id is never handed out twice
// while the process runs.
QSet<QString>& givenIds()
{
    static QSet<QString> ids;
    return ids;
}

bool unreserved(char c)
{
    // A byte of a multi-byte UTF-8 character is negative as a char, matches none of these, and is
    // always percent-encoded.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
        || QByteArrayView("-_.!~*'()").contains(c);
}

QString percentEncoded(const QString& text)
{
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    for (const char c : text.toUtf8()) {
        if (unreserved(c)) {
            out += QLatin1Char(c);
        } else {
            // Cast to unsigned so that bytes from 0x80 up index `hex` correctly: "é" is C3 A9 in
            // UTF-8 and becomes %C3%A9.
            const auto byte = static_cast<unsigned char>(c);
            out += QLatin1Char('%');
            out += QLatin1Char(hex[byte >> 4]);
            out += QLatin1Char(hex[byte & 0x0F]);
        }
    }
    return out;
}

// ---- the senders' steps up to the document ---------------------------------------------------

// The limit, then the contract mail (nothing when the contract has no stored file, already told).
QCoro::Task<std::optional<MailDocument>> prepareContractMail(Customer& customer, std::optional<QString> replacedContractId,
                                                             std::optional<Contract> contract, TradeInMailUi& ui)
{
    // The network time is read first and used for the document id.
    const DateTime now = co_await Cloud::instance().time().now();
    ContractMailPlan plan = planContractMail(customer, replacedContractId, contract, now);
    if (!plan.plainBecause.isEmpty())
        printLine(plan.plainBecause);
    // The limit is written to the database before memory and the redraw, so the form never shows a
    // limit the database lacks. If the write throws, the mail already planned is dropped and
    // queueMail reports the failure.
    if (plan.limitPath) {
        bj::object limit{{"max_children", 20}};
        co_await firebaseUpdateData(std::move(limit), *plan.limitPath);
        customer.sponsorship_code_parent->max_children = 20;
        ui.redraw();
    }
    // A contract with no file is reported as the sender's failure, even though the limit above was
    // written.
    if (!plan.mail) {
        printLine(QStringLiteral("ERROR : ") + plan.notQueued);
        ui.showDialogError(kSendFailed);
    }
    co_return std::move(plan.mail);
}

QCoro::Task<std::optional<MailDocument>> prepareVoucherMail(const Customer& customer, std::optional<ReplacedContract> replaced)
{
    // voucherMail throws on a missing user id or a blank partner mailbox; thrown here, queueMail
    // reports it.
    const DateTime now = co_await Cloud::instance().time().now();
    co_return voucherMail(customer, replaced, now);
}

// Whether the customer's use of a code, as stored at `path`, is confirmed (state 1); throws when
// it cannot be read.
QCoro::Task<bool> useConfirmed(QString path)
{
    const std::optional<bj::value> stored = co_await Cloud::instance().database().get(path);
    // A missing record, or one that is not an object, counts as not confirmed; only a read that
    // throws fails the sender.
    const bj::object* use = stored ? stored->if_object() : nullptr;
    co_return use && fields::integer(*use, "state") == 1;
}

// Reads the owner, confirms the customer's use of the code, then builds and addresses his news:
// the use is confirmed whatever the owner's record holds, and news that cannot be built or
// addressed is not queued.
QCoro::Task<std::optional<MailDocument>> prepareReferrerMail(Customer& customer, TradeInMailUi& ui)
{
    const DateTime now = co_await Cloud::instance().time().now(); // also the confirmation time
    if (!customer.sponsorship_code_child)
        throw Error(QStringLiteral("%1 : le client n'a utilisé aucun code de parrainage.").arg(kService));
    const SponsorshipCode& used = *customer.sponsorship_code_child;
    const QString userID = requireText(customer.userID, "l'id du client");
    const QString confirmationPath = pathOrThrow(dbPath(kCodes, {orEmpty(used.sponsorshipCodeID), u"children", userID}),
                                                 "l'id du code utilisé ou du client");
    // An absent parent id, or one dbKey refuses, becomes nullopt, and pathOrThrow throws before
    // anything is read.
    const QString ownerID = pathOrThrow(dbKey(orEmpty(used.parentID)) ? used.parentID : std::nullopt, "l'id du parrain");

    // One use, one news: a correction of a trade-in whose use was confirmed leaves it as it is.
    const bool confirmed = co_await useConfirmed(confirmationPath);
    if (confirmed) {
        printLine(QStringLiteral("Le parrain %1 a déjà été prévenu de l'utilisation de son code par ce client.").arg(ownerID));
        co_return std::nullopt;
    }
    // The owner is read before the confirmation is written, so an owner who cannot be found leaves
    // the use unconfirmed and a later trade-in can try again.
    const std::optional<Customer> owner = co_await ui.auth().getCustomerInfos(ownerID);
    if (!owner)
        throw Error(QStringLiteral("%1 : la fiche du parrain %2 est introuvable.").arg(kService, ownerID));

    // The use is confirmed before the news is built, so an owner without e-mail, or whose news
    // fails, is still marked as told and is not told by a later trade-in.
    bj::object confirmation{{"state", 1}, {"confirmation_date", json::str(now.toString())}};
    co_await firebaseUpdateData(std::move(confirmation), confirmationPath);
    // Memory mirrors the write: every child entry carrying the customer's id gets state 1 and the
    // same time.
    for (SponsorshipChild& child : customer.sponsorship_code_child->children) {
        if (child.sponsorshipChildID == userID) {
            child.state = 1;
            child.confirmation_date = now;
        }
    }
    ui.redraw();
    bj::object news = referrerMessage(*owner);
    MailDocument mail{nextMailDocumentId(userID, now), mailFields(recipient(owner->email, "le parrain"), std::move(news))};
    co_return mail;
}

// Awaits what a sender prepared, reporting its failure as the sender's, then writes the mail.
QCoro::Task<void> queueMail(QCoro::Task<std::optional<MailDocument>> preparing, TradeInMailUi& ui)
{
    std::optional<MailDocument> mail;
    std::optional<QString> failure;
    try {
        // Any exception from the preparer, including a failed database write, ends up here.
        mail = co_await std::move(preparing);
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    // A preparer that returned nothing has already reported why; only a thrown failure is reported
    // here.
    if (failure) {
        printLine(*failure);
        ui.showDialogError(kSendFailed);
    } else if (mail) {
        co_await writeDocument(std::move(*mail), ui);
    }
}

} // namespace

QString mailDocumentId(const QString& userID, const DateTime& time)
{
    return userID + u'-' + ShowDate(time, {.separator = QStringLiteral("-"), .yearFirst = true}) + u'-'
        + ShowHour(time, QStringLiteral("-"), true, true);
}

QString nextMailDocumentId(const QString& userID, const DateTime& time)
{
    return nextMailDocumentId(userID, time, givenIds());
}

QString nextMailDocumentId(const QString& userID, const DateTime& time, QSet<QString>& given)
{
    DateTime t = time;
    QString id = mailDocumentId(userID, t);
    // Each clash moves the time on by 1000 µs: a second id for …-14-03-07-042 becomes
    // …-14-03-07-043.
    while (given.contains(id)) {
        t = t.addMicroseconds(1000);
        id = mailDocumentId(userID, t);
    }
    // Inserted whether or not the mail is ever written, so a later mail of the same millisecond
    // still moves on.
    given.insert(id);
    return id;
}

QString encodeQueryParameters(const QList<std::pair<QString, QString>>& entries)
{
    QStringList parts;
    for (const auto& [key, value] : entries)
        parts << percentEncoded(key) + u'=' + percentEncoded(value);
    return parts.join(u'&');
}

QString shareLink(const Customer& customer, const QString& androidStoreLink, const QString& appleStoreLink)
{
    if (!customer.sponsorship_code_parent)
        throw Error(QStringLiteral("%1 : le client n'a pas de code de parrainage à partager.").arg(kService));
    const SponsorshipCode& own = *customer.sponsorship_code_parent;
    // The bonus is required because the body states it as a euro amount.
    if (!own.amount_children)
        throw Error(QStringLiteral("%1 : le bonus du code de parrainage manque.").arg(kService));
    const std::optional<QString>& language = customer.language;
    auto t = [&](const char* key) { return translationText(language, QLatin1String(key)); };
    const QString subject = t("mail_reprise_1") + QStringLiteral(" \U0001F4B8");
    const QString body = t("mail_reprise_2") + QStringLiteral(" \u2728 ") + t("mail_reprise_3a") + u' ' + orEmpty(own.code)
        + u' ' + t("mail_reprise_3b") + u' ' + euroAmountText(*own.amount_children) + QStringLiteral(" €. \U0001F4B8 ")
        + t("mail_reprise_4") + QStringLiteral(" \U0001F609") + QStringLiteral("\n\n\u25B6\uFE0F ") + t("mail_reprise_5")
        + QStringLiteral(" : ") + androidStoreLink + QStringLiteral("\n\n\U0001F34F ") + t("mail_reprise_6")
        + QStringLiteral(" : ") + appleStoreLink;
    // Nothing comes between "mailto:" and "?", so the customer picks the recipients in his own
    // mail app.
    return QStringLiteral("mailto:?")
        + encodeQueryParameters({{QStringLiteral("subject"), subject}, {QStringLiteral("body"), body}});
}

QCoro::Task<void> sendEmailContract(Customer& customer, std::optional<QString> replacedContractId,
                                    std::optional<Contract> contract, TradeInMailUi& ui)
{
    return queueMail(prepareContractMail(customer, std::move(replacedContractId), std::move(contract), ui), ui);
}

QCoro::Task<void> sendEmailVoucherToPartner(Customer& customer, TradeInMailUi& ui, std::optional<ReplacedContract> replaced)
{
    return queueMail(prepareVoucherMail(customer, std::move(replaced)), ui);
}

QCoro::Task<void> sendEmailParrain(Customer& customer, TradeInMailUi& ui)
{
    return queueMail(prepareReferrerMail(customer, ui), ui);
}

} // namespace znt
