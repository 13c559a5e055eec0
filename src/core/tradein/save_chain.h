#pragma once

#include "models/pivra/customer.h"
#include "models/pivra/worker/contract_lookup.h"
#include "tradein/contract_document.h"
#include "util/date_time.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <QByteArray>
#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QObject;
class QTemporaryDir;

namespace znt {

class Auth;
struct Contract;
struct QrModules;

// What the save chain shows on the trade-in form, so that the chain runs without widgets.
// Each "close" closes only what the chain opened, when it is still open.
class SaveChainUi {
public:
    virtual ~SaveChainUi() = default;
    virtual void showLoading() = 0;                       // the spinner, over what is on top
    virtual void closeLoading() = 0;
    // The QR dialog with the customer's code, or empty; a press outside closes it.
    virtual void showQrDialog(const std::optional<QrModules>& code) = 0;
    // The width in points of the capture boundary while the QR dialog shows the code; nothing
    // when the dialog was closed or shows no code.
    virtual std::optional<int> qrCaptureWidth() = 0;
    virtual void closeQrDialog() = 0;
    virtual void setProgressStep(std::optional<int> step) = 0; // of 15; nothing hides it
    virtual void showDialogError(const QString& message) = 0;
    // A message after which the form is done with: the menu in its place once it is closed.
    virtual void showDialogErrorThenMenu(const QString& message) = 0;
    virtual void showToast(const QString& message) = 0;
    // The customer changed in memory: the form shows (and keeps) this copy.
    virtual void showCustomer(const Customer& customer) = 0;
    // The form keeps the writes of this trade-in for its next confirmation (nothing: no longer):
    // while it does, it shows this customer, as he was when they were made, and lets nothing of
    // the price or the grades change. `mayBeRecorded`: the records were sent and their outcome
    // is unknown, so the trade-in may be recorded without its mails, which the next confirmation
    // finds out.
    virtual void showKeptTradeIn(const std::optional<Customer>& kept, bool mayBeRecorded) = 0;
    // The menu at the home page of the user's role, in place of the form.
    virtual void openMenu() = 0;
    // The contract the trade-in would replace, `older`, has a transfer already made: whether to
    // replace it all the same (true) or to stop (false), the operator being able to see it
    // meanwhile. The chain waits for the answer before anything of the trade-in is spent.
    virtual QCoro::Task<bool> replacePaidContract(Contract older) = 0;
};

// The save chain of a confirmed parcel trade-in: grades, QR image, own referral code, the
// numbered contract PDF, the filing of the customer's older contract, the contract with its
// transfer, and the mails; then the menu. Every write is awaited before the next.
//
// The new contract, its transfer, the customer's link to it, the filing of the older contract
// (its cancelled copy among the expired contracts, its removal from its sales point), the
// customer's claim marked recorded and everything the trade-in writes into the customer's record
// (grades, price, QR image, donation, own referral code) are one update of the database root:
// they land together or not at all, and nothing is written into his record before the claim. The older contract is the customer's contract that a sales point still holds
// (older_contract.h), looked up before the contract number is drawn; a claim, a link or an older
// contract that cannot be read, or one that is another customer's, stops the chain there, with
// no number spent and nothing uploaded. An older contract with a transfer already made is
// replaced only when the operator says so (SaveChainUi::replacePaidContract), asked there too:
// the customer would be paid the whole amount of the new contract again; told to stop, the chain
// writes nothing more.
//
// One trade-in, one live contract: each confirmation claims the customer with a claim record of
// its own (`zntools/contract_claims/<uid>`: its number, its transfer id, the contract it
// replaces, the staff member who confirmed, the network time), written just before the records
// and conditional on the claim as the chain read it first thing, before anything is written.
// Another confirmation's claim not yet recorded stops the chain there, telling who made it and
// until when it holds the customer, until it is old enough to be abandoned; a claim another
// confirmation made first stops it with nothing recorded; a claim or records update whose
// outcome is unknown is sent again, the same, by the form's next confirmation. Each confirmation
// stores its stamped copy of the older contract once, before the records, under a name of its
// own (the older contract's id and the new number), which the filing names; none is stored
// again or read back. The older contract's PDF is deleted only after the records landed, only
// when its stamped copy is stored, and only when its address names that contract's own file of
// its sales point.
//
// A failure the chain can carry on after shows its message and the chain goes on; any other
// stops it: every overlay it opened is closed, the form stays usable, its message (or
// "L'erreur suivante est survenue :" and the error) is shown, and what was written before
// stays written. A form told that another confirmation records the customer, or has recorded
// him, or that his link changed since its writes were sent, is done with: the menu replaces it
// once that message is closed. From the press of "Confirmer" the spinner, the QR dialog or the
// progress covers the form until the chain stops or ends. The chain never throws.
class SaveChain : public std::enable_shared_from_this<SaveChain> {
public:
    // Makes the contract document for the customer, drawing its number; nothing when no
    // number could be drawn; throws znt::Error for any other failure.
    using DocumentMaker = std::function<QCoro::Task<std::optional<ContractDocument>>(
        Customer customer, std::optional<QString> signatureAddress, DateTime now)>;

    struct Unsettled;
    struct ClaimRecord; // a claim of the customer as stored
    // Kept by a form across its confirmations. Once the chain has sent its claim of the
    // customer, it holds the number, the transfer and the filing of the older contract, and the
    // customer and grades they were made for, until the records are known to have landed (or
    // another confirmation is known to have come first): the form's next confirmation then
    // claims the customer again for the same trade-in and sends the same records update,
    // drawing no new number, so that a late copy and the resend are one write; it writes and
    // mails that trade-in, whatever customer the form hands it.
    class Resend {
    public:
        bool pending() const { return writes_ != nullptr; }
        // While pending: until when the last claim sent for them holds the customer.
        const std::optional<DateTime>& heldUntil() const { return heldUntil_; }
        // While pending: a records update of theirs was sent and its outcome is still unknown
        // (neither read back nor settled by the claim read back): the trade-in may be recorded,
        // without its mails. A later press's refusal answers only its own sending, not this.
        bool mayBeRecorded() const { return mayBeRecorded_; }

    private:
        friend class SaveChain;
        struct OwnCode {
            QString id;
            std::optional<QString> letters;
            SponsorshipCode code;
            boost::json::object record; // as first written
        };
        std::shared_ptr<const Unsettled> writes_;
        std::optional<DateTime> heldUntil_;
        bool mayBeRecorded_ = false;
        // The own referral codes the form's presses made, whether or not their writes were kept:
        // the records of a later press link the one the customer's record does not name yet.
        QList<OwnCode> ownCodes_;
    };

    struct Options {
        DocumentMaker makeDocument; // empty: defaultDocumentMaker()
        std::chrono::milliseconds timeout{60'000};   // of the contract step; only shows a message
        std::chrono::milliseconds captureDelay{500};  // QR dialog shown, then captured
        std::chrono::milliseconds closingDelay{300};  // last mail step, then the closing notice
        std::chrono::milliseconds settleDelay{1000};  // between readings back after a lost answer
        std::chrono::milliseconds settleTimeout{4000}; // of each of those readings
        // The form's: what a confirmation left unsettled, sent again by the next one. Empty:
        // a form confirmed once.
        std::shared_ptr<Resend> resend;
    };
    struct Grades {
        bool screenToReplace = false;
        bool borderToReplace = false;
    };

    // `ui` is used while `uiOwner` lives (always when it is null); the chain goes on to its
    // end without it.
    static std::shared_ptr<SaveChain> make(Customer customer, Grades grades, QString username, std::shared_ptr<Auth> auth,
                                           SaveChainUi* ui, QObject* uiOwner, Options options);
    ~SaveChain();

    // The whole chain. Returns when it ended, or when the contract step outlived the time-out
    // (whose message is then shown while the step goes on to its end).
    QCoro::Task<void> saveInfos();
    // Ended, by a stop or after the menu was opened.
    bool ended() const { return ended_; }

    const Customer& customer() const { return customer_; }
    const std::optional<QString>& qrCodePngUrl() const { return qrCodePngUrl_; }
    const std::optional<QString>& contractFileUrl() const { return contractFileUrl_; }
    const std::optional<QString>& expiredContractFileUrl() const { return expiredContractFileUrl_; }

    // Messages of the chain.
    static const QString kIdentityMessage;
    static const QString kTimeoutMessage;
    static const QString kDoneToast;
    // The contract document of the trade-in: generatePDF.
    static DocumentMaker defaultDocumentMaker();

private:
    class MailUi;
    struct Expiry;

    SaveChain(Customer customer, Grades grades, QString username, std::shared_ptr<Auth> auth, SaveChainUi* ui,
              QObject* uiOwner, Options options);

    SaveChainUi* ui() const;
    void redraw();
    void showError(const QString& message);
    // The form's kept writes set (nothing: cleared), their claim sent at `claimedAt`, and the
    // form told. `unknownOutcome`: their records were just sent and may have landed. Whether an
    // earlier sending of the same writes may have landed is kept: only a read settles it.
    void keepWrites(std::shared_ptr<const Unsettled> writes, std::optional<DateTime> claimedAt = std::nullopt,
                    bool unknownOutcome = false);
    // A stop: closes what the chain opened and shows `message` (none when empty), then, when the
    // form is done with (`leave`), the menu once the message is closed.
    void endWithStop(const QString& message, bool leave = false);

    // The customer's claim, read before anything is written: another confirmation's claim not
    // yet recorded stops the chain, and so does, for a form that kept writes, any claim but its
    // own or the one it replaced.
    QCoro::Task<void> readClaim();
    void setGrades();
    QCoro::Task<void> generateQRCode();
    QCoro::Task<void> createQRCodePNG();
    QCoro::Task<void> saveInfosQRCode();
    // The customer's own referral code for this trade-in: the one his stored record names, the
    // one an earlier press of the form made that no record names yet, or a new one.
    QCoro::Task<void> settleOwnCode();
    QCoro::Task<void> createSponsorshipCode();
    QCoro::Task<void> generateAllPdfs(std::shared_ptr<QObject> endSignal);
    QCoro::Task<void> contractStep();
    // Everything before the claim: the customer's link and older contract read, the number
    // drawn, the contract stored, the older contract's copy, the records built.
    QCoro::Task<std::shared_ptr<Unsettled>> prepareWrites();
    // The contract the customer's stored record names (nothing: none); throws when it cannot
    // be read.
    QCoro::Task<std::optional<QString>> storedContractId();
    // The operator asked whether to replace `older`, a transfer of which was made (replacePaidContract);
    // false when the form is gone.
    QCoro::Task<bool> askToReplacePaid(Contract older);
    // The customer's claim as read first (nothing: none).
    std::optional<ClaimRecord> readClaimRecord() const;
    // Files the older contract that `found` holds, replaced by `number`.
    QCoro::Task<std::optional<Expiry>> expire(QString olderId, ContractLookup found, QString number);
    boost::json::object recordsUpdate(const Unsettled& writes) const;
    // The customer claimed for `writes` at `at` while the claim is still as read (If-Match); a
    // refusal or an answer that never came is settled by reading the claim back.
    struct ClaimOutcome;
    QCoro::Task<ClaimOutcome> claimCustomer(const Unsettled& writes, DateTime at);
    // Whether the customer's link still names what it named when `writes` were made.
    enum class Link { AsRead, Changed, Unread };
    QCoro::Task<Link> linkAsRead(const Unsettled& writes);
    // The stop of writes kept from an earlier confirmation whose customer's link changed since:
    // dropped, the claim put back as it was before them while it is still theirs, the own
    // referral codes the form made removed, the form told and done with.
    QCoro::Task<void> dropOnChangedLink(std::shared_ptr<const Unsettled> writes);
    // Another confirmation's claim (`other`) over the one sent for `writes`: recorded and
    // replacing their contract, they were recorded, then replaced; otherwise their contract's own
    // record holding their transfer tells: live, they landed and this returns; filed, they were
    // replaced; absent, they never landed. Every stop but the record unread (the outcome still
    // unknown) is stopAsTaken's.
    QCoro::Task<void> settleUnder(std::shared_ptr<const Unsettled> writes, std::optional<ClaimRecord> other);
    // The stop of a confirmation whose claim another came before: `writes` are dropped, the own
    // referral codes the form made removed, the form told (that they were recorded, then replaced
    // by contract `replacedBy`, when that is known) and done with.
    QCoro::Task<void> stopAsTaken(std::shared_ptr<const Unsettled> writes, std::optional<QString> replacedBy);
    // The own referral codes the form made (and `writes`'s) that the customer's record does not
    // name: each record removed, and its entry in the codes list while that still names it. A
    // failure is printed.
    QCoro::Task<void> removeOwnCodes(const Unsettled* writes);
    // The record of the contract of `writes` holding their transfer, read back.
    enum class OwnRecord { Found, Absent, Unread };
    QCoro::Task<OwnRecord> readOwnRecord(const Unsettled& writes);
    // The records update: landed, refused (nothing written), or of an outcome still unknown.
    enum class Records { Landed, Refused, Unknown };
    QCoro::Task<Records> writeRecords(const Unsettled& writes);
    // A few readings of `path` a moment apart, each under the short time-out, until one answers.
    struct Reading {
        bool read = false; // false: no reading answered
        std::optional<boost::json::value> value;
    };
    QCoro::Task<Reading> settlingRead(QString path);
    QString writeTemporary(const QString& name, const QByteArray& bytes) const;
    // The PDF `original` of contract `id`, stamped as replaced by `number`.
    QByteArray stampedCopy(const QString& id, const QByteArray& original, const QString& number) const;

    Customer customer_;
    Grades grades_;
    QString username_;
    std::shared_ptr<Auth> auth_;
    SaveChainUi* ui_;
    QPointer<QObject> uiOwner_;
    bool guarded_;
    Options options_;
    std::unique_ptr<MailUi> mailUi_;
    std::unique_ptr<QTemporaryDir> temp_;

    std::optional<QByteArray> qrCodePngBytes_;
    std::optional<QString> qrCodePngUrl_;
    std::optional<QString> contractFileUrl_;
    std::optional<QString> expiredContractFileUrl_;
    std::optional<QString> createdOwnCode_; // the id of the own referral code this chain made
    QString transferId_; // drawn with the QR image, which it names
    DateTime chainTime_;
    // The customer's claim as the chain read it, before it wrote anything: the claim it sends is
    // conditional on this tag.
    QByteArray claimTag_;
    std::optional<boost::json::value> claimRead_;
    bool recordsLanded_ = false; // the claim read says the kept writes were recorded
    bool unsettledBefore_ = false; // an earlier press's records, of unknown outcome, may have landed
    bool ended_ = false;
    // The contract step's time-out counts from its start or from the operator's last answer, and
    // not while he is asked.
    std::chrono::steady_clock::time_point stepTimedFrom_{};
    bool asking_ = false;
};

} // namespace znt
