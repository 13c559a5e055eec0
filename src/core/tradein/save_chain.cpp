#include "tradein/save_chain.h"

#include "auth/auth.h"
#include "cloud/cloud.h"
#include "cloud/database_path.h"
#include "cloud/storage.h"
#include "cloud/storage_download.h"
#include "error.h"
#include "json/field_reader.h"
#include "json/json_value.h"
#include "models/pivra/worker/contract.h"
#include "models/pivra/worker/contract_lookup.h"
#include "models/record_forms.h"
#include "tradein/cancelled_copy.h"
#include "tradein/contract_number.h"
#include "tradein/older_contract.h"
#include "tradein/qr_code.h"
#include "tradein/trade_in_form_texts.h"
#include "tradein/trade_in_mails.h"
#include "util/console.h"
#include "util/global_values.h"
#include "util/uuid.h"

#include <QCoroSignal>
#include <algorithm>
#include <QCoroTimer>
#include <QFile>
#include <QTemporaryDir>

namespace znt {

namespace bj = boost::json;

const QString SaveChain::kIdentityMessage = QStringLiteral("Une erreur s'est produite. Veuillez réessayer s'il vous plait.");
const QString SaveChain::kTimeoutMessage = QStringLiteral("Une erreur s'est produite. Es-tu bien connecté à Internet ?");
const QString SaveChain::kDoneToast = QStringLiteral("Reprise effectuée !");

SaveChain::DocumentMaker SaveChain::defaultDocumentMaker()
{
    return [](Customer customer, std::optional<QString> signatureAddress, DateTime now) {
        return generatePDF(std::move(customer), std::move(signatureAddress), std::move(now));
    };
}

namespace {

const QString kDhlPdv = QStringLiteral("0000-dhl");
const QString kErrorPrefix = QStringLiteral("L'erreur suivante est survenue :\n\n");
const QString kCaptureToast = QStringLiteral("Une erreur s'est produite lors de la création du QR code.");
const QString kContractUploadMessage = QStringLiteral("Une erreur s'est produite lors de l'enregistrement du fichier (1) :\n\n");
const QString kCopyUploadMessage = QStringLiteral("Une erreur s'est produite lors de l'enregistrement du fichier (2) :\n\n");
const QString kRecordsMessage = QStringLiteral("Une erreur s'est produite lors de l'enregistrement du fichier (3).");
const QString kTakenMessage = QStringLiteral("Ce client vient d'être enregistré sur un autre poste : rien n'a été enregistré.");
const QString kLinkChangedMessage =
    QStringLiteral("La fiche de ce client a changé depuis l'envoi de cette reprise : rien n'a été enregistré.");

// Where a confirmation stores its stamped copy of contract `id`, replaced by `number`: a name of
// its own, so that no other confirmation's copy ever replaces the file a filing names.
QString expiredCopyName(const QString& id, const QString& number)
{
    return QStringLiteral("contracts/0000-dhl/expired/") + id + QLatin1Char('-') + number + QStringLiteral(".pdf");
}

// The largest contract PDF taken for its cancelled copy.
constexpr qint64 kMaxContractBytes = 20 * 1024 * 1024;
constexpr qint64 kTransferDelayDays = 3;
constexpr int kReferralCodeDays = 180;
// Readings that settle an answer that never came.
constexpr int kSettleReads = 3;

// How long a claim not yet recorded holds the customer; older, it is abandoned and the next
// confirmation takes the customer over. Five minutes leave an operator told message (3) the time
// to confirm the same form again, which renews the claim, before anyone else may take over. Six
// request time-outs, when that is longer, because a chain sends its records only while its claim
// is younger than this age less three time-outs: a records write cut by its time-out has had
// that margin to land before the claim can be taken, and the window left (at least three
// time-outs) holds the claim's own answer, its settling and the link's reading before the
// records.
std::chrono::milliseconds abandonmentAge()
{
    using namespace std::chrono_literals;
    return std::max<std::chrono::milliseconds>(5min, 6 * Cloud::instance().http().timeout());
}

// A stop whose message has been chosen: shown as it is; after it, a form told that another
// workstation has the customer is done with (`leave`).
struct StopWith {
    QString message;
    bool leave = false;
};

// Emits `ended` when the contract step is over, for the wait under the time-out.
class StepEnd : public QObject {
    Q_OBJECT
public:
    bool done = false;
    void finish()
    {
        done = true;
        Q_EMIT ended();
    }
Q_SIGNALS:
    void ended();
};

// A database path of checked keys; the keys here have been checked before, so a refusal is a
// fault of the caller.
QString path(QStringView base, std::initializer_list<QStringView> keys)
{
    auto p = dbPath(base, keys);
    if (!p)
        throw Error(QStringLiteral("Base de données : clé refusée sous %1.").arg(base));
    return *p;
}

std::string bodyPath(QStringView base, std::initializer_list<QStringView> keys)
{
    auto p = dbBodyPath(base, keys);
    if (!p)
        throw Error(QStringLiteral("Base de données : clé refusée sous %1.").arg(base));
    return p->toStdString();
}

QString userLinkPath(const QString& uid) { return path(u"fonaro/users", {uid, u"contractID"}); }
QString claimPath(const QString& uid) { return path(u"zntools/contract_claims", {uid}); }
QString sponsorshipCodePath(const QString& id) { return path(u"fonaro/sponsorship/sponsorship_codes", {id}); }
QString ownCodeLinkPath(const QString& uid) { return path(u"fonaro/users", {uid, u"sponsorship_code_parent"}); }

QString memberKey(const bj::key_value_pair& member)
{
    return QString::fromUtf8(member.key().data(), int(member.key().size()));
}

// The customer's grades and final price, as the grades step writes them into his record.
bj::object gradesRow(const Customer& c)
{
    using forms::toJson;
    return bj::object{{"added_price", toJson(c.added_price)},     {"value_screen", toJson(c.value_screen)},
                      {"value_border", toJson(c.value_border)},   {"value_photo_1", toJson(c.value_photo_1)},
                      {"value_photo_2", toJson(c.value_photo_2)}, {"phone_value", toJson(c.phone_value)}};
}

// Message (3), then what the form's line says of the trade-in whose writes it keeps: refused or
// not sent, it is not recorded; of an outcome unknown, it may be recorded without its mails.
QString recordsMessage(const SaveChain::Resend* kept)
{
    if (!kept || !kept->pending())
        return kRecordsMessage;
    return kRecordsMessage + QStringLiteral("\n\n") + keptTradeInNotice(kept->mayBeRecorded());
}

// Whether a transfer of the contract was already made (state 1).
bool anyTransferMade(const Contract& contract)
{
    return std::any_of(contract.virements.begin(), contract.virements.end(), [](const Virement& v) { return v.state == 1; });
}

// What a contract pays the customer: its transfers, made or due, cancelled ones aside; nothing when
// none of them holds an amount.
std::optional<double> contractAmount(const Contract& contract)
{
    std::optional<double> paid;
    for (const Virement& v : contract.virements)
        if (v.amount && v.state != -1)
            paid = paid.value_or(0.0) + *v.amount;
    return paid;
}

} // namespace

// The older contract as filed by the records step.
struct SaveChain::Expiry {
    QString id;
    QString pdvKey;
    bj::object record;           // its expired copy
    std::optional<QString> fileURL; // its own PDF, deleted once the records landed
    bool copyStored = false;
    ReplacedContract replaced; // as the voucher request names it
};

// The writes of one confirmation from its claim of the customer on: the same number, transfer
// and filing each time they are sent.
struct SaveChain::Unsettled {
    QString number;
    QString transferId;            // names this confirmation's claim
    QByteArray claimTag;           // of the claim as read before the number was drawn
    std::optional<bj::value> claimBefore; // that claim (nothing: none)
    std::optional<QString> linked; // what the customer's link named before the number was drawn
    Contract contract;
    std::optional<Expiry> expiry;
    bj::object claim;              // as first sent (its time that of the first claim), unrecorded
    Customer customer;             // as at the claim: price, supplement, grades, own referral code
    std::optional<QString> ownCode; // the id of the own referral code these records link (made by the form)
    Grades grades;
    DateTime chainTime;
    std::optional<QString> contractFileUrl;
    std::optional<QString> expiredContractFileUrl;
    std::optional<QString> qrCodePngUrl; // the QR image this confirmation stored
};

// A claim of the customer as stored.
struct SaveChain::ClaimRecord {
    QString contractID;
    QString virementID;
    std::optional<QString> replaces;
    std::optional<DateTime> at; // nothing: no time that can be read
    std::optional<QString> by;  // the username of the staff member who confirmed, when stored
    bool recorded = false;
};

namespace {
enum class Claim { Ours, Taken, Unsettled };
} // namespace

struct SaveChain::ClaimOutcome {
    Claim claim;
    std::optional<ClaimRecord> stored; // the claim read back, when read
    std::optional<DateTime> at;        // of the claim, once ours
};

namespace {

// The stored claim (nothing: none); throws when the value is no claim.
std::optional<SaveChain::ClaimRecord> claimOf(const std::optional<bj::value>& stored)
{
    if (!stored || stored->is_null())
        return std::nullopt;
    const bj::object* o = stored->if_object();
    const bj::value* recorded = o ? o->if_contains("recorded") : nullptr;
    SaveChain::ClaimRecord claim;
    const std::optional<QString> number = o ? fields::textOf(o->if_contains("contractID")) : std::nullopt;
    const std::optional<QString> transfer = o ? fields::textOf(o->if_contains("virementID")) : std::nullopt;
    if (!number || !transfer || !recorded || !recorded->is_bool())
        throw Error(QStringLiteral("la réservation du client pour un contrat ne peut pas être lue : %1").arg(json::valueAsText(*stored)));
    claim.contractID = *number;
    claim.virementID = *transfer;
    claim.replaces = fields::textOf(o->if_contains("replaces"));
    if (const std::optional<QString> at = fields::textOf(o->if_contains("at")))
        claim.at = DateTime::parse(*at);
    claim.by = fields::textOf(o->if_contains("by"));
    claim.recorded = recorded->get_bool();
    return claim;
}

// The time until which a claim made at `at` holds the customer.
DateTime heldUntil(const DateTime& at)
{
    return at.addMicroseconds(qint64(abandonmentAge().count()) * 1000);
}

// What a confirmation is told when another's claim holds the customer: who confirmed, when
// that is stored, until when the customer is held, and what a retry then does once the other's
// records have landed.
QString busyMessage(const SaveChain::ClaimRecord& claim)
{
    const QString by = claim.by ? QStringLiteral(" par %1").arg(*claim.by) : QString();
    const QString until = claim.at ? reservedUntilText(heldUntil(*claim.at)) : QStringLiteral("?");
    return QStringLiteral("Une reprise de ce client%1 n'est pas encore enregistrée : le client reste réservé jusqu'à %2. "
                          "Réessayez ensuite : si elle a été enregistrée entre-temps, votre reprise la remplacera, avec les "
                          "montants de ce formulaire, et le client recevra de nouveau ses mails.")
        .arg(by, until);
}

// A claim record that cannot be read: only this application writes it, so it is damaged.
QString damagedClaimMessage(const QString& uid)
{
    return QStringLiteral("La réservation de ce client (zntools/contract_claims/%1) ne peut pas être lue : rien n'a été "
                          "enregistré. Un administrateur doit supprimer cette réservation pour que ce client puisse être "
                          "enregistré.")
        .arg(uid);
}

// Whether a claim made at `at` is younger than `limit` at `now`; one whose time cannot be read,
// or lies further ahead than that, is not.
bool youngerThan(const std::optional<DateTime>& at, const DateTime& now, std::chrono::milliseconds limit)
{
    return at && std::abs(now.toEpochMicroseconds() - at->toEpochMicroseconds()) < qint64(limit.count()) * 1000;
}

// A claim of another confirmation, not recorded, holds the customer until it is abandoned (its
// records never landed: they would have marked it recorded).
bool holdsTheCustomer(const SaveChain::ClaimRecord& claim, const DateTime& now)
{
    return !claim.recorded && youngerThan(claim.at, now, abandonmentAge());
}

} // namespace

// The mail senders report through the chain, which outlives the form.
class SaveChain::MailUi final : public TradeInMailUi {
public:
    explicit MailUi(SaveChain& chain) : chain_(chain) {}
    Auth& auth() override { return *chain_.auth_; }
    void showDialogError(const QString& message) override { chain_.showError(message); }
    void redraw() override { chain_.redraw(); }

private:
    SaveChain& chain_;
};

std::shared_ptr<SaveChain> SaveChain::make(Customer customer, Grades grades, QString username, std::shared_ptr<Auth> auth,
                                           SaveChainUi* ui, QObject* uiOwner, Options options)
{
    return std::shared_ptr<SaveChain>(
        new SaveChain(std::move(customer), grades, std::move(username), std::move(auth), ui, uiOwner, std::move(options)));
}

SaveChain::SaveChain(Customer customer, Grades grades, QString username, std::shared_ptr<Auth> auth, SaveChainUi* ui,
                     QObject* uiOwner, Options options)
    : customer_(std::move(customer)), grades_(grades), username_(std::move(username)), auth_(std::move(auth)), ui_(ui),
      uiOwner_(uiOwner), guarded_(uiOwner != nullptr), options_(std::move(options)),
      mailUi_(std::make_unique<MailUi>(*this))
{
}

SaveChain::~SaveChain() = default;

SaveChainUi* SaveChain::ui() const
{
    if (guarded_ && !uiOwner_)
        return nullptr;
    return ui_;
}

void SaveChain::redraw()
{
    if (SaveChainUi* u = ui())
        u->showCustomer(customer_);
}

void SaveChain::showError(const QString& message)
{
    if (SaveChainUi* u = ui())
        u->showDialogError(message);
}

void SaveChain::keepWrites(std::shared_ptr<const Unsettled> writes, std::optional<DateTime> claimedAt, bool unknownOutcome)
{
    if (!options_.resend)
        return;
    Resend& kept = *options_.resend;
    const bool same = writes && writes == kept.writes_;
    kept.writes_ = std::move(writes);
    if (claimedAt || !kept.writes_)
        kept.heldUntil_ = kept.writes_ && claimedAt ? std::optional<DateTime>(heldUntil(*claimedAt)) : std::nullopt;
    kept.mayBeRecorded_ = kept.writes_ && (unknownOutcome || (same && kept.mayBeRecorded_));
    if (SaveChainUi* u = ui())
        u->showKeptTradeIn(kept.writes_ ? std::optional<Customer>(kept.writes_->customer) : std::nullopt, kept.mayBeRecorded_);
}

void SaveChain::endWithStop(const QString& message, bool leave)
{
    ended_ = true;
    // While an earlier press's sending is of unknown outcome, the form's trade-in may be
    // recorded: a stop before the records step says so, and what settles it.
    QString told = message;
    const QString unsettled = keptTradeInNotice(true);
    if (!leave && unsettledBefore_ && options_.resend->pending() && options_.resend->mayBeRecorded()
        && !told.startsWith(kRecordsMessage) && !told.contains(unsettled))
        told += QStringLiteral("\n\n") + unsettled;
    if (SaveChainUi* u = ui()) {
        u->closeLoading();
        u->closeQrDialog();
        u->setProgressStep(std::nullopt);
        if (message.isEmpty())
            return;
        if (leave)
            u->showDialogErrorThenMenu(told);
        else
            u->showDialogError(told);
    }
}

QCoro::Task<void> SaveChain::saveInfos()
{
    auto self = shared_from_this();
    if (!temp_)
        temp_ = std::make_unique<QTemporaryDir>();
    if (!options_.makeDocument)
        options_.makeDocument = defaultDocumentMaker();
    // Writes kept from an earlier confirmation are of the trade-in as it was then: that
    // trade-in is written and mailed, whatever the form holds now.
    if (const std::shared_ptr<const Unsettled> kept = options_.resend ? options_.resend->writes_ : nullptr) {
        customer_ = kept->customer;
        grades_ = kept->grades;
        unsettledBefore_ = options_.resend->mayBeRecorded();
    }
    // From the press of "Confirmer" the spinner covers the form: the chain has copied it.
    if (SaveChainUi* u = ui())
        u->showLoading();
    try {
        // The identity names the customer's record and files: without it nothing is written.
        if (!customer_.userID || !customer_.imei || !isValidDbKey(*customer_.userID) || !isValidDbKey(*customer_.imei))
            throw StopWith{kIdentityMessage};
        co_await readClaim();
        setGrades();
        // Writes kept from an earlier confirmation hold its QR image: a resend stores nothing
        // before its claim.
        if (!(options_.resend && options_.resend->writes_))
            co_await generateQRCode();
    } catch (const StopWith& s) {
        endWithStop(s.message, s.leave);
        co_return;
    } catch (const std::exception& e) {
        printLine(QStringLiteral("ERROR : ") + errorText(e));
        endWithStop(kErrorPrefix + errorText(e));
        co_return;
    }

    // The contract step runs on to its end; this call returns at its end or at the time-out,
    // which the time the operator takes to answer a question does not count in.
    auto end = std::make_shared<StepEnd>();
    stepTimedFrom_ = std::chrono::steady_clock::now();
    {
        QCoro::Task<void> step = generateAllPdfs(end);
        Q_UNUSED(step);
    }
    while (!end->done) {
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stepTimedFrom_);
        if (!asking_ && waited >= options_.timeout) {
            showError(kTimeoutMessage);
            co_return;
        }
        const std::chrono::milliseconds wait = asking_ ? options_.timeout : options_.timeout - waited;
        const auto ended = co_await qCoro(end.get(), &StepEnd::ended, wait);
        if (ended.has_value())
            co_return;
    }
}

QCoro::Task<void> SaveChain::readClaim()
{
    const std::shared_ptr<const Unsettled> kept = options_.resend ? options_.resend->writes_ : nullptr;
    Database::TaggedValue stored = co_await Cloud::instance().database().getWithEtag(claimPath(*customer_.userID));
    std::optional<ClaimRecord> claim;
    try {
        claim = claimOf(stored.value);
    } catch (const Error& e) {
        printLine(QStringLiteral("ERROR : ") + e.message());
        throw StopWith{damagedClaimMessage(*customer_.userID)};
    }
    claimTag_ = stored.etag;
    claimRead_ = std::move(stored.value);
    if (kept) {
        // This form's claim: sent again, renewed. Recorded, its records landed with their answer
        // lost, and only what follows them is left to do.
        if (claim && claim->virementID == kept->transferId) {
            recordsLanded_ = claim->recorded;
            co_return;
        }
        // Still the claim read before this form's own, which never landed: nobody claimed the
        // customer since, and the same claim goes again.
        if (claimTag_ == kept->claimTag)
            co_return;
        // Another confirmation claimed the customer since: these writes are his records only
        // when they landed before it.
        co_await settleUnder(kept, claim);
        recordsLanded_ = true;
        co_return;
    }
    if (!claim || claim->recorded)
        co_return;
    const DateTime now = co_await Cloud::instance().time().nowUtc();
    if (holdsTheCustomer(*claim, now)) {
        printLine(QStringLiteral("ERROR : le contrat %1 du client est en cours d'enregistrement ailleurs.").arg(claim->contractID));
        // The form is done with: no record will name the own codes it made.
        co_await removeOwnCodes(nullptr);
        throw StopWith{busyMessage(*claim), true};
    }
    printLine(QStringLiteral("ERROR : la réservation du client pour le contrat %1, jamais enregistrée, est abandonnée.")
                  .arg(claim->contractID));
}

void SaveChain::setGrades()
{
    customer_.value_screen = grades_.screenToReplace ? 1 : 3;
    customer_.value_border = grades_.borderToReplace ? 1 : 3;
    customer_.value_photo_1 = 2;
    customer_.value_photo_2 = 2;
    redraw();
    if (SaveChainUi* u = ui())
        u->closeLoading();
}

QCoro::Task<void> SaveChain::generateQRCode()
{
    std::optional<QrModules> code;
    if (customer_.qr_code_url) {
        try {
            code = qrModules(*customer_.qr_code_url);
        } catch (const Error& e) {
            printLine(QStringLiteral("ERROR : ") + e.message());
        }
    }
    if (SaveChainUi* u = ui())
        u->showQrDialog(code);
    co_await QCoro::sleepFor(options_.captureDelay);
    try {
        const std::optional<int> width = ui() ? ui()->qrCaptureWidth() : std::nullopt;
        if (!code || !width)
            throw Error(QStringLiteral("Le QR code n'est pas affiché."));
        qrCodePngBytes_ = pngBytes(qrCodeCapture(*code, *width));
    } catch (const Error& e) {
        printLine(QStringLiteral("ERROR : ") + e.message());
        if (SaveChainUi* u = ui())
            u->showToast(kCaptureToast);
    }
    if (SaveChainUi* u = ui())
        u->showLoading();
    co_await saveInfosQRCode();
    if (customer_.email)
        co_await settleOwnCode();
    if (SaveChainUi* u = ui()) {
        u->closeLoading();
        u->closeQrDialog();
    }
    // The contract prints the QR image: without one, no number is spent on it.
    if (!customer_.qr_code_png)
        throw Error(QStringLiteral("Le client n'a pas d'image de QR code enregistrée : le contrat n'a pas été établi."));
}

QCoro::Task<void> SaveChain::saveInfosQRCode()
{
    // Under a name of this trade-in's own (its transfer's id): a later confirmation's image never
    // replaces the file whose address the customer's record may name.
    transferId_ = uuidV1();
    const QString name = *customer_.userID + QLatin1Char('-') + *customer_.imei + QLatin1Char('-') + transferId_ + QStringLiteral(".png");
    try {
        if (!qrCodePngBytes_)
            throw Error(QStringLiteral("Aucune image du QR code n'a été créée."));
        const QString file = writeTemporary(name, *qrCodePngBytes_);
        qrCodePngUrl_ = co_await firestorageUploadFile(file, QStringLiteral("qrcode/") + name, QStringLiteral("image/png"));
    } catch (const std::exception& e) {
        printLine(QStringLiteral("ERROR : ") + errorText(e));
        if (SaveChainUi* u = ui())
            u->closeLoading();
        showError(kErrorPrefix + errorText(e));
    }
    // Without a new image the address stored by an earlier trade-in stays. The address and the
    // donation go into the customer's record with the records of the trade-in.
    if (qrCodePngUrl_)
        customer_.qr_code_png = qrCodePngUrl_;
    customer_.donation = false;
    redraw();
    co_return;
}

QCoro::Task<void> SaveChain::settleOwnCode()
{
    const QString& uid = *customer_.userID;
    const auto& shown = customer_.sponsorship_code_parent;
    // The last code an earlier press of the form made: its record may have landed or not.
    const std::optional<Resend::OwnCode> carried = options_.resend && !options_.resend->ownCodes_.isEmpty()
        ? std::optional<Resend::OwnCode>(options_.resend->ownCodes_.back())
        : std::nullopt;
    // The customer's own code as the form read it.
    if (shown && !(carried && shown->sponsorshipCodeID == carried->id))
        co_return;
    // The stored record is the authority: another press may have recorded him with a code since
    // the form read him, and a code this form made is his only once a record names it.
    const std::optional<bj::value> linked = co_await Cloud::instance().database().get(ownCodeLinkPath(uid));
    const std::optional<QString> named = linked ? fields::textOf(&*linked) : std::nullopt;
    if (named && carried && *named == carried->id) {
        customer_.sponsorship_code_parent = carried->code;
        redraw();
        co_return;
    }
    if (named && isValidDbKey(*named)) {
        std::optional<SponsorshipCode> stored = co_await auth_->getReadableSponsorshipCode(*named);
        if (stored && stored->parentID == uid && stored->code) {
            customer_.sponsorship_code_parent = std::move(*stored);
            redraw();
            co_await removeOwnCodes(nullptr);
            co_return;
        }
    }
    if (carried) {
        // Made by an earlier press that stopped before its records: these records link it. Its
        // own record not found, it goes again, the same (a copy of it may still land).
        const std::optional<SponsorshipCode> made = co_await auth_->getReadableSponsorshipCode(carried->id);
        if (!made || made->parentID != uid)
            co_await firebaseUpdateData(carried->record, sponsorshipCodePath(carried->id));
        createdOwnCode_ = carried->id;
        customer_.sponsorship_code_parent = carried->code;
        redraw();
        co_return;
    }
    co_await createSponsorshipCode();
}

QCoro::Task<void> SaveChain::createSponsorshipCode()
{
    const QString id = uuidV1();
    const QString code = co_await auth_->generateRandomSponsorshipCode(id);
    const DateTime now = co_await Cloud::instance().time().now();
    SponsorshipCode own;
    own.sponsorshipCodeID = id;
    own.code = code;
    own.parentID = customer_.userID;
    own.max_children = -1;
    own.amount_parent = 5.0;
    own.amount_children = 5.0;
    own.type = 0;
    own.start_date = now;
    own.end_date = now.addDays(kReferralCodeDays);
    own.creation_date = now;
    using forms::toJson;
    bj::object record{{"sponsorshipCodeID", json::str(id)},
                      {"code", json::str(code)},
                      {"parentID", toJson(own.parentID)},
                      {"max_children", -1},
                      {"amount_parent", 5.0},
                      {"amount_children", 5.0},
                      {"type", 0},
                      {"details", nullptr},
                      {"start_date", toJson(own.start_date)},
                      {"end_date", toJson(own.end_date)},
                      {"creation_date", toJson(own.creation_date)}};
    // Carried by the form from now on, the same each time it is written: whichever press
    // records the trade-in links it.
    if (options_.resend)
        options_.resend->ownCodes_.append(Resend::OwnCode{id, code, own, record});
    co_await firebaseUpdateData(std::move(record), sponsorshipCodePath(id));
    // The customer's link to it goes with the records of the trade-in.
    createdOwnCode_ = id;
    customer_.sponsorship_code_parent = std::move(own);
    redraw();
}

QString SaveChain::writeTemporary(const QString& name, const QByteArray& bytes) const
{
    if (!temp_ || !temp_->isValid())
        throw Error(QStringLiteral("Le dossier temporaire n'a pas pu être créé."));
    const QString file = temp_->filePath(name);
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size() || !out.flush())
        throw Error(QStringLiteral("Le fichier temporaire %1 n'a pas pu être écrit.").arg(name));
    return file;
}

QByteArray SaveChain::stampedCopy(const QString& id, const QByteArray& original, const QString& number) const
{
    const QString file = writeTemporary(id + QStringLiteral(".pdf"), original);
    return modifyPdfToExpired(file, number, Cloud::instance().settings().fontFamily);
}

QCoro::Task<void> SaveChain::generateAllPdfs(std::shared_ptr<QObject> endSignal)
{
    auto self = shared_from_this();
    try {
        co_await contractStep();
    } catch (const StopWith& s) {
        endWithStop(s.message, s.leave);
    } catch (const std::exception& e) {
        printLine(QStringLiteral("ERROR : ") + errorText(e));
        endWithStop(kErrorPrefix + errorText(e));
    }
    static_cast<StepEnd*>(endSignal.get())->finish();
}

QCoro::Task<void> SaveChain::contractStep()
{
    if (SaveChainUi* u = ui())
        u->setProgressStep(0);
    // The writes an earlier confirmation of the form left unsettled go again as they were:
    // a late copy of them and this one are the same write.
    std::shared_ptr<const Unsettled> writes = options_.resend ? options_.resend->writes_ : nullptr;
    const bool resent = writes != nullptr;
    if (writes) {
        chainTime_ = writes->chainTime;
        contractFileUrl_ = writes->contractFileUrl;
        expiredContractFileUrl_ = writes->expiredContractFileUrl;
        customer_.contractID = writes->linked;
    }
    std::shared_ptr<Unsettled> made;
    if (!writes)
        made = co_await prepareWrites();
    if (!recordsLanded_) {
        // The claim's time is read just before each claim is sent; the records keep the first.
        const DateTime at = co_await Cloud::instance().time().nowUtc();
        if (made) {
            made->claim["at"] = json::str(at.toString());
            made->customer = customer_;
            made->grades = grades_;
            made->ownCode = createdOwnCode_;
            writes = std::move(made);
        }
        // From the claim on, the form keeps these writes until their outcome is settled.
        keepWrites(writes, at);
        const ClaimOutcome outcome = co_await claimCustomer(*writes, at);
        if (outcome.claim == Claim::Taken) {
            // Writes sent before may have landed under the other's claim: their record tells.
            if (!resent)
                co_await stopAsTaken(writes, std::nullopt);
            co_await settleUnder(writes, outcome.stored);
        }
        if (outcome.claim == Claim::Unsettled)
            throw StopWith{recordsMessage(options_.resend.get())};
        recordsLanded_ = outcome.claim == Claim::Taken || (outcome.stored && outcome.stored->recorded);
        if (!recordsLanded_) {
            // The claim guards the customer against other confirmations, not against another
            // application linking him to a contract meanwhile.
            const Link link = co_await linkAsRead(*writes);
            // Writes kept from an earlier confirmation whose customer's link changed since can
            // never be his records: they are dropped and the claim let go, so that he is not held.
            if (link == Link::Changed && resent)
                co_await dropOnChangedLink(writes);
            if (link != Link::AsRead)
                throw StopWith{recordsMessage(options_.resend.get())};
            // Sent only while no one may take the claim over before they land.
            const DateTime now = co_await Cloud::instance().time().nowUtc();
            if (!youngerThan(outcome.at, now, abandonmentAge() - 3 * Cloud::instance().http().timeout())) {
                printLine(QStringLiteral("ERROR : la réservation du client pour le contrat %1 est trop ancienne pour ses écritures.")
                              .arg(writes->number));
                throw StopWith{recordsMessage(options_.resend.get())};
            }
            const Records records = co_await writeRecords(*writes);
            // Maybe landed: the form's next confirmation reads the claim, which the records
            // mark recorded, before anything else. Refused, only this sending is answered.
            if (records != Records::Landed) {
                keepWrites(writes, std::nullopt, records == Records::Unknown);
                throw StopWith{recordsMessage(options_.resend.get())};
            }
        }
    }
    const QString number = writes->number;
    const Contract& contract = writes->contract;
    const std::optional<Expiry>& expiry = writes->expiry;
    keepWrites(nullptr);
    customer_.contractID = number;
    redraw();

    if (expiry && expiry->copyStored && expiry->fileURL) {
        // The address was written by the sales points' app: only the contract's own PDF of
        // its own sales point is deleted, never another file of the storage.
        const QString own = QStringLiteral("contracts/%1/%2.pdf").arg(expiry->pdvKey, expiry->id);
        const std::optional<QString> named = firestorageObjectName(*expiry->fileURL);
        if (named != own) {
            printLine(QStringLiteral("ERROR : le fichier du contrat %1 n'a pas été supprimé : son adresse nomme %2, pas « %3 ».")
                          .arg(expiry->id, named ? QStringLiteral("« %1 »").arg(*named) : QStringLiteral("un autre stockage"), own));
        } else {
            try {
                co_await firestorageDeleteFile(*expiry->fileURL);
            } catch (const std::exception& e) {
                printLine(QStringLiteral("ERROR : ") + errorText(e));
            }
        }
    }

    if (SaveChainUi* u = ui())
        u->setProgressStep(12);
    const std::optional<QString> replaced = expiry ? std::optional<QString>(expiry->id) : std::nullopt;
    co_await sendEmailContract(customer_, replaced, contract, *mailUi_);
    if (SaveChainUi* u = ui())
        u->setProgressStep(13);
    if (customer_.paysByVoucher()) {
        const std::optional<ReplacedContract> replacedVoucher = expiry ? std::optional(expiry->replaced) : std::nullopt;
        co_await sendEmailVoucherToPartner(customer_, *mailUi_, replacedVoucher);
    }
    if (SaveChainUi* u = ui())
        u->setProgressStep(14);
    if (customer_.sponsorship_code_child)
        co_await sendEmailParrain(customer_, *mailUi_);
    if (SaveChainUi* u = ui())
        u->setProgressStep(15);
    co_await QCoro::sleepFor(options_.closingDelay);
    ended_ = true;
    if (SaveChainUi* u = ui()) {
        u->setProgressStep(std::nullopt);
        u->showToast(kDoneToast);
        u->openMenu();
    }
}

QCoro::Task<std::shared_ptr<SaveChain::Unsettled>> SaveChain::prepareWrites()
{
    chainTime_ = co_await Cloud::instance().time().now();

    // The customer's current contract, as stored: the form's copy may predate a contract that
    // an earlier confirmation recorded. It and the older contract are read before the number is
    // drawn, so that a stop they cause spends nothing. A test trade-in whose link names the test
    // number keeps that contract (the number repeats): filing it would cancel the new one.
    const std::optional<QString> linked = co_await storedContractId();
    const bool testCustomer = isTestCustomer(customer_, globals().adminImei);
    const auto fileable = [testCustomer](std::optional<QString> id) {
        return id && testCustomer && *id == kTestContractNumber ? std::nullopt : id;
    };
    std::optional<OlderContract> older;
    if (fileable(linked) == linked) {
        OlderContractNames names;
        names.linked = linked;
        if (const std::optional<ClaimRecord> claim = readClaimRecord()) {
            if (claim->recorded)
                names.recordedClaim = fileable(claim->contractID);
            else
                names.unrecordedReplaces = fileable(claim->replaces);
        }
        if (names.linked || names.recordedClaim || names.unrecordedReplaces) {
            const std::optional<bj::value> salesPoints =
                co_await firebaseGetData(GetDataArgs::atPath(QStringLiteral("ravelin/pdv")));
            OlderContractChoice choice = chooseOlderContract(salesPoints, *customer_.userID, names);
            if (choice.stop) {
                printLine(QStringLiteral("ERROR : ") + *choice.stop);
                throw StopWith{*choice.stop};
            }
            older = std::move(choice.older);
        }
        if (linked && !older) {
            const QString notFound =
                QStringLiteral("L'ancien contrat %1 n'a été trouvé dans aucun point de vente : il n'a pas été annulé.").arg(*linked);
            printLine(QStringLiteral("ERROR : ") + notFound);
            showError(notFound);
        } else if (older && older->id != linked) {
            printLine(QStringLiteral("ERROR : le client est lié à %1 ; son contrat en cours, selon sa réservation, est %2.")
                          .arg(linked.value_or(QStringLiteral("aucun contrat")), older->id));
        }
    }
    customer_.contractID = older ? std::optional<QString>(older->id) : linked;

    // A contract already paid, even in part, is replaced only when the operator says so.
    if (older && older->found.contract && anyTransferMade(*older->found.contract)) {
        const bool replace = co_await askToReplacePaid(*older->found.contract);
        if (!replace) {
            printLine(QStringLiteral("ERROR : le contrat %1 a un virement effectué : la reprise est arrêtée, rien n'a été enregistré.")
                          .arg(older->id));
            if (SaveChainUi* u = ui())
                u->showToast(QStringLiteral("Reprise arrêtée : rien n'a été enregistré, le contrat %1 reste en cours.").arg(older->id));
            throw StopWith{QString()};
        }
    }

    const DocumentMaker make = options_.makeDocument;
    std::optional<ContractDocument> document = co_await make(customer_, customer_.signature, chainTime_);
    if (!document)
        throw StopWith{kNoContractNumberMessage};
    const QString number = document->number;
    if (!isValidDbKey(number))
        throw Error(QStringLiteral("Le numéro de contrat « %1 » ne peut pas servir de clé.").arg(number));
    if (SaveChainUi* u = ui())
        u->setProgressStep(1);

    const QString file = writeTemporary(number + QStringLiteral(".pdf"), document->pdf);
    if (SaveChainUi* u = ui())
        u->setProgressStep(2);
    try {
        contractFileUrl_ = co_await firestorageUploadFile(file, QStringLiteral("contracts/0000-dhl/") + number + QStringLiteral(".pdf"));
    } catch (const std::exception& e) {
        printLine(QStringLiteral("ERROR : ") + errorText(e));
        showError(kContractUploadMessage + errorText(e));
    }
    if (SaveChainUi* u = ui())
        u->setProgressStep(3);

    // The older contract is replaced, unless it is this very number.
    std::optional<Expiry> expiry;
    if (older && older->id != number)
        expiry = co_await expire(older->id, std::move(older->found), number);

    Virement transfer;
    transfer.virementID = transferId_.isEmpty() ? uuidV1() : transferId_;
    transfer.contractID = number;
    transfer.type = 0;
    transfer.recipientID = customer_.userID;
    transfer.amount = customer_.phone_value;
    transfer.state = 0;
    transfer.to_do_date = chainTime_.addDays(kTransferDelayDays);
    transfer.creation_date = chainTime_;
    Contract contract;
    contract.contractID = number;
    contract.number = number;
    contract.fileURL = contractFileUrl_;
    contract.employee = username_;
    contract.customerID = customer_.userID;
    contract.virements = {transfer};
    if (expiry)
        contract.original_contractID = expiry->id;
    contract.creation_date = chainTime_;

    auto writes = std::make_shared<Unsettled>();
    writes->number = number;
    writes->transferId = *transfer.virementID;
    writes->claimTag = claimTag_;
    writes->claimBefore = claimRead_;
    writes->linked = linked;
    writes->contract = std::move(contract);
    writes->expiry = std::move(expiry);
    // The claim of the customer for this trade-in, its time given when it is sent.
    writes->claim = bj::object{{"contractID", json::str(number)}, {"virementID", json::str(writes->transferId)}};
    if (writes->expiry)
        writes->claim["replaces"] = json::str(writes->expiry->id);
    if (!username_.isEmpty())
        writes->claim["by"] = json::str(username_);
    writes->claim["at"] = nullptr;
    writes->claim["recorded"] = false;
    writes->chainTime = chainTime_;
    writes->contractFileUrl = contractFileUrl_;
    writes->expiredContractFileUrl = expiredContractFileUrl_;
    writes->qrCodePngUrl = qrCodePngUrl_;
    co_return writes;
}

QCoro::Task<bool> SaveChain::askToReplacePaid(Contract older)
{
    // Nobody to answer (the form is gone): the contract stays.
    SaveChainUi* u = ui();
    if (!u)
        co_return false;
    asking_ = true;
    const bool replace = co_await u->replacePaidContract(std::move(older));
    asking_ = false;
    stepTimedFrom_ = std::chrono::steady_clock::now();
    co_return replace;
}

std::optional<SaveChain::ClaimRecord> SaveChain::readClaimRecord() const
{
    try {
        return claimOf(claimRead_);
    } catch (const Error&) {
        // Read before anything was written: a claim that cannot be read stopped the chain there.
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> SaveChain::storedContractId()
{
    const std::optional<bj::value> stored = co_await Cloud::instance().database().get(userLinkPath(*customer_.userID));
    if (!stored || stored->is_null())
        co_return std::nullopt;
    if (!stored->is_string())
        throw Error(QStringLiteral("le contrat enregistré du client n'est pas un numéro : %1").arg(json::valueAsText(*stored)));
    co_return json::toQString(stored->get_string());
}

QCoro::Task<std::optional<SaveChain::Expiry>> SaveChain::expire(QString olderId, ContractLookup found, QString number)
{
    if (SaveChainUi* u = ui())
        u->setProgressStep(8);
    Contract older = std::move(*found.contract);
    // Each transfer is stored under its id: one whose inner id is missing or unusable is known
    // by its key.
    for (qsizetype i = 0; i < older.virements.size() && i < found.transferKeys.size(); ++i) {
        std::optional<QString>& id = older.virements[i].virementID;
        if (!id || !isValidDbKey(*id))
            id = found.transferKeys[i];
    }
    Expiry expiry;
    expiry.id = olderId;
    expiry.pdvKey = *found.pdvKey;
    expiry.fileURL = older.fileURL;
    expiry.replaced = ReplacedContract{older.number.value_or(olderId), contractAmount(older)};

    std::optional<QByteArray> copy;
    if (expiry.fileURL) {
        ExpectedFiles contract = ExpectedFiles::contracts(QStringLiteral("fileURL"));
        const std::optional<QByteArray> original = co_await firestorageDownloadStoredFile(*expiry.fileURL, kMaxContractBytes, std::move(contract));
        if (original) {
            copy = stampedCopy(olderId, *original, number);
        } else {
            printLine(QStringLiteral("ERROR : le contrat %1 n'est plus dans le stockage ; il est classé sans copie.").arg(olderId));
        }
    }
    if (SaveChainUi* u = ui())
        u->setProgressStep(9);
    std::optional<QString> copyFile;
    if (copy)
        copyFile = writeTemporary(olderId + QLatin1Char('-') + number + QStringLiteral(".pdf"), *copy);
    if (SaveChainUi* u = ui())
        u->setProgressStep(10);
    std::optional<QString> filedUrl;
    if (copyFile) {
        try {
            expiredContractFileUrl_ = co_await firestorageUploadFile(*copyFile, expiredCopyName(olderId, number));
            filedUrl = expiredContractFileUrl_;
            expiry.copyStored = true;
        } catch (const std::exception& e) {
            printLine(QStringLiteral("ERROR : ") + errorText(e));
            showError(kCopyUploadMessage + errorText(e));
            // The filed record keeps pointing at the contract's own file, which stays.
            filedUrl = expiry.fileURL;
        }
    }
    if (SaveChainUi* u = ui())
        u->setProgressStep(11);
    expiry.record = expiredContractRecord(older, found.transferKeys, filedUrl, number, chainTime_);
    co_return expiry;
}

// The one update of the database root that records the new contract with its transfer, the
// customer's link to it and claim of him, recorded, and, with an older contract, its filing:
// one member per field, so that each record is merged as a partial update would. The customer's
// record is written here only, beside his link: his grades and price, the address of the QR
// image this confirmation stored and the donation, and the link to the own referral code this
// trade-in made, so that a confirmation that is told another recorded him writes nothing there.
// His record is the consumer app's: only these keys of it are written, each at its own path.
bj::object SaveChain::recordsUpdate(const Unsettled& writes) const
{
    using forms::toJson;
    const Contract& contract = writes.contract;
    const std::optional<Expiry>& expiry = writes.expiry;
    const QString number = *contract.contractID;
    const Virement& v = contract.virements.front();
    bj::object transfer{{"virementID", toJson(v.virementID)},
                        {"contractID", toJson(v.contractID)},
                        {"type", toJson(v.type)},
                        {"recipientID", toJson(v.recipientID)},
                        {"amount", toJson(v.amount)},
                        {"state", toJson(v.state)},
                        {"to_do_date", toJson(v.to_do_date)},
                        {"creation_date", toJson(v.creation_date)}};
    bj::object transfers;
    transfers[v.virementID->toStdString()] = std::move(transfer);
    const bj::object row{{"contractID", toJson(contract.contractID)},
                         {"number", toJson(contract.number)},
                         {"fileURL", toJson(contract.fileURL)},
                         {"employee", toJson(contract.employee)},
                         {"customerID", toJson(contract.customerID)},
                         {"reconciliationFileURL", nullptr},
                         {"virements", std::move(transfers)},
                         {"original_contractID", toJson(contract.original_contractID)},
                         {"creation_date", toJson(contract.creation_date)}};
    bj::object update;
    for (const auto& member : row)
        update[bodyPath(u"ravelin/pdv/0000-dhl/contracts", {number, memberKey(member)})] = member.value();
    update[bodyPath(u"fonaro/users", {*customer_.userID, u"contractID"})] = json::str(number);
    for (const auto& member : gradesRow(writes.customer))
        update[bodyPath(u"fonaro/users", {*customer_.userID, memberKey(member)})] = member.value();
    if (writes.qrCodePngUrl)
        update[bodyPath(u"fonaro/users", {*customer_.userID, u"qr_code_png"})] = json::str(*writes.qrCodePngUrl);
    update[bodyPath(u"fonaro/users", {*customer_.userID, u"donation"})] = false;
    if (writes.ownCode)
        update[bodyPath(u"fonaro/users", {*customer_.userID, u"sponsorship_code_parent"})] = json::str(*writes.ownCode);
    bj::object claim = writes.claim;
    claim["recorded"] = true;
    update[bodyPath(u"zntools/contract_claims", {*customer_.userID})] = std::move(claim);
    if (expiry) {
        for (const auto& member : expiry->record)
            update[bodyPath(u"ravelin/pdv/0000-dhl/contracts_expired", {expiry->id, memberKey(member)})] = member.value();
        update[bodyPath(u"ravelin/pdv", {expiry->pdvKey, u"contracts", expiry->id})] = nullptr;
    }
    return update;
}

QCoro::Task<SaveChain::Reading> SaveChain::settlingRead(QString path)
{
    // A reading not answered soon tells nothing either: it has a short time-out of its own, so
    // that a silent server holds the chain seconds after the lost write, not minutes.
    Cloud& cloud = Cloud::instance();
    Http quick(cloud.network(), std::min(options_.settleTimeout, cloud.http().timeout()));
    Database database(quick, cloud.database().baseUrl());
    for (int reading = 1;; ++reading) {
        try {
            Reading r;
            r.value = co_await database.get(path);
            r.read = true;
            co_return r;
        } catch (const std::exception& e) {
            printLine(QStringLiteral("ERROR : ") + errorText(e));
        }
        if (reading == kSettleReads)
            co_return Reading{};
        co_await QCoro::sleepFor(options_.settleDelay);
    }
}

QCoro::Task<SaveChain::ClaimOutcome> SaveChain::claimCustomer(const Unsettled& writes, DateTime at)
{
    const QString claimed = claimPath(*customer_.userID);
    bj::object claim = writes.claim;
    claim["at"] = json::str(at.toString());
    try {
        const bool landed = co_await Cloud::instance().database().putIfMatch(claimed, std::move(claim), claimTag_);
        if (landed)
            co_return ClaimOutcome{Claim::Ours, std::nullopt, at};
    } catch (const std::exception& e) {
        printLine(QStringLiteral("ERROR : ") + errorText(e));
    }
    // Refused because the claim changed since it was read, or never answered: the claim as it
    // stands tells. Naming this transfer, it is this one (a copy that landed before); still as
    // read, this one may yet land; anything else is another confirmation's, which came first.
    const Reading now = co_await settlingRead(claimed);
    if (!now.read)
        co_return ClaimOutcome{Claim::Unsettled, std::nullopt, std::nullopt};
    std::optional<ClaimRecord> stored;
    try {
        stored = claimOf(now.value);
    } catch (const Error& e) {
        printLine(QStringLiteral("ERROR : ") + e.message());
        co_return ClaimOutcome{Claim::Unsettled, std::nullopt, std::nullopt};
    }
    if (stored && stored->virementID == writes.transferId)
        co_return ClaimOutcome{Claim::Ours, stored, stored->at};
    if (now.value == claimRead_)
        co_return ClaimOutcome{Claim::Unsettled, std::nullopt, std::nullopt};
    co_return ClaimOutcome{Claim::Taken, stored, std::nullopt};
}

QCoro::Task<SaveChain::Link> SaveChain::linkAsRead(const Unsettled& writes)
{
    const Reading link = co_await settlingRead(userLinkPath(*customer_.userID));
    if (!link.read)
        co_return Link::Unread;
    const std::optional<QString> named = link.value ? fields::textOf(&*link.value) : std::nullopt;
    const bool unchanged = link.value ? named && named == writes.linked : !writes.linked;
    if (!unchanged)
        printLine(QStringLiteral("ERROR : le client a été lié à un autre contrat (%1) pendant l'enregistrement du contrat %2.")
                      .arg(link.value ? json::valueAsText(*link.value) : QStringLiteral("aucun"), writes.number));
    co_return unchanged ? Link::AsRead : Link::Changed;
}

QCoro::Task<void> SaveChain::dropOnChangedLink(std::shared_ptr<const Unsettled> writes)
{
    keepWrites(nullptr);
    printLine(QStringLiteral("ERROR : ") + kLinkChangedMessage);
    const QString claimed = claimPath(*customer_.userID);
    try {
        Database& database = Cloud::instance().database();
        const Database::TaggedValue now = co_await database.getWithEtag(claimed);
        const std::optional<ClaimRecord> claim = claimOf(now.value);
        // Only while the claim is still this one's: the claim read before it is put back.
        if (claim && claim->virementID == writes->transferId && !claim->recorded) {
            const bj::value before = writes->claimBefore ? *writes->claimBefore : bj::value(nullptr);
            if (!co_await database.putIfMatch(claimed, before, now.etag))
                printLine(QStringLiteral("ERROR : la réservation du client pour le contrat %1 a changé ; elle reste.").arg(writes->number));
        }
    } catch (const std::exception& e) {
        printLine(QStringLiteral("ERROR : la réservation du client pour le contrat %1 n'a pas pu être levée : %2")
                      .arg(writes->number, errorText(e)));
    }
    // The form is done with: no record will name the own codes it made.
    co_await removeOwnCodes(writes.get());
    throw StopWith{kLinkChangedMessage, true};
}

QCoro::Task<void> SaveChain::settleUnder(std::shared_ptr<const Unsettled> writes, std::optional<ClaimRecord> other)
{
    // Recorded over these writes' contract, the other found it recorded: they had landed.
    if (other && other->recorded && other->replaces == writes->number)
        co_await stopAsTaken(writes, other->contractID);
    // Otherwise the other claim tells nothing of these writes: their contract's own record does.
    // Live, they landed and their mails are due; filed, a trade-in recorded since replaced it.
    const OwnRecord live = co_await readOwnRecord(*writes);
    if (live == OwnRecord::Found)
        co_return;
    if (live == OwnRecord::Unread)
        throw StopWith{recordsMessage(options_.resend.get())};
    const QString filedPath = path(u"ravelin/pdv/0000-dhl/contracts_expired", {writes->number});
    const Reading filed = co_await settlingRead(filedPath);
    if (!filed.read)
        throw StopWith{recordsMessage(options_.resend.get())};
    const bj::object* record = filed.value ? filed.value->if_object() : nullptr;
    const bj::value* transfers = record ? record->if_contains("virements") : nullptr;
    const bool ours = transfers && transfers->is_object() && transfers->as_object().contains(writes->transferId.toStdString());
    const std::optional<QString> replacedBy = ours ? fields::textOf(record->if_contains("new_contractID")) : std::nullopt;
    co_await stopAsTaken(std::move(writes), replacedBy);
}

QCoro::Task<void> SaveChain::stopAsTaken(std::shared_ptr<const Unsettled> writes, std::optional<QString> replacedBy)
{
    keepWrites(nullptr);
    const QString message = replacedBy
        ? QStringLiteral("Le contrat %1 de cette reprise a été enregistré, puis remplacé par le contrat %2 d'une autre reprise "
                         "de ce client. Les mails de cette reprise n'ont pas été envoyés.")
              .arg(writes->number, *replacedBy)
        : kTakenMessage;
    printLine(QStringLiteral("ERROR : ") + message);
    co_await removeOwnCodes(writes.get());
    throw StopWith{message, true};
}

QCoro::Task<void> SaveChain::removeOwnCodes(const Unsettled* writes)
{
    QList<Resend::OwnCode> made;
    if (options_.resend)
        made = std::exchange(options_.resend->ownCodes_, {});
    if (writes && writes->ownCode) {
        const auto& own = writes->customer.sponsorship_code_parent;
        const bool listed = std::any_of(made.begin(), made.end(), [&](const Resend::OwnCode& c) { return c.id == *writes->ownCode; });
        if (!listed)
            made.append(Resend::OwnCode{*writes->ownCode, own ? own->code : std::nullopt, {}, {}});
    }
    if (made.isEmpty())
        co_return;
    Database& database = Cloud::instance().database();
    std::optional<QString> linked;
    try {
        const std::optional<bj::value> stored = co_await database.get(ownCodeLinkPath(*customer_.userID));
        linked = stored ? fields::textOf(&*stored) : std::nullopt;
    } catch (const std::exception& e) {
        // Unread, the customer's record may name any of them: they stay.
        printLine(QStringLiteral("ERROR : les codes de parrainage de cette reprise n'ont pas été retirés : ") + errorText(e));
        co_return;
    }
    for (const Resend::OwnCode& own : std::as_const(made)) {
        // The one the customer's record names is his.
        if (own.id == linked || !isValidDbKey(own.id))
            continue;
        try {
            // Its entry in the codes list is let go only while it still names this code: the
            // code's letters may have gone to another since.
            if (own.letters && isValidDbKey(*own.letters)) {
                const QString entry = path(u"fonaro/sponsorship/sponsorship_codes_list", {*own.letters});
                const Database::TaggedValue listed = co_await database.getWithEtag(entry);
                if (listed.value && fields::textOf(&*listed.value) == own.id) {
                    const bool removed = co_await database.putIfMatch(entry, bj::value(nullptr), listed.etag);
                    if (!removed)
                        printLine(QStringLiteral("ERROR : le code de parrainage %1 a changé ; il reste.").arg(*own.letters));
                }
            }
            co_await firebaseRemoveData(sponsorshipCodePath(own.id));
        } catch (const std::exception& e) {
            printLine(QStringLiteral("ERROR : le code de parrainage %1 de cette reprise n'a pas pu être retiré : %2")
                          .arg(own.letters.value_or(own.id), errorText(e)));
        }
    }
}

QCoro::Task<SaveChain::OwnRecord> SaveChain::readOwnRecord(const Unsettled& writes)
{
    const QString own = path(u"ravelin/pdv/0000-dhl/contracts", {writes.number});
    const Reading record = co_await settlingRead(own);
    if (!record.read)
        co_return OwnRecord::Unread;
    const bj::object* transfers = nullptr;
    if (record.value && record.value->is_object())
        if (const bj::value* v = record.value->as_object().if_contains("virements"); v && v->is_object())
            transfers = &v->as_object();
    co_return transfers && transfers->contains(writes.transferId.toStdString()) ? OwnRecord::Found : OwnRecord::Absent;
}

QCoro::Task<SaveChain::Records> SaveChain::writeRecords(const Unsettled& writes)
{
    try {
        bj::object update = recordsUpdate(writes);
        co_await firebaseUpdateData(std::move(update), QString());
        co_return Records::Landed;
    } catch (const Database::Refused& e) {
        // Refused: nothing was written.
        printLine(QStringLiteral("ERROR : ") + errorText(e));
        co_return Records::Refused;
    } catch (const std::exception& e) {
        printLine(QStringLiteral("ERROR : ") + errorText(e));
    }
    // Any other failure may hide a write that landed, or one that lands later: the new
    // contract's own record, holding this chain's transfer, tells when it is there. Not found,
    // the outcome stays unknown: the claim stays unrecorded, so that no other confirmation
    // records the customer while a late copy may be on its way, and the form sends the same
    // writes at its next confirmation, which reads the claim first.
    const OwnRecord record = co_await readOwnRecord(writes);
    co_return record == OwnRecord::Found ? Records::Landed : Records::Unknown;
}

} // namespace znt

#include "save_chain.moc"
