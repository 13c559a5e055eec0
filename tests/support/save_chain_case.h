#pragma once

#include "models/pivra/worker/contract.h"
#include "tradein/save_chain.h"

#include <boost/json/object.hpp>
#include <QList>
#include <QStringList>
#include <functional>
#include <optional>

namespace standin {
class Standin;
}

namespace testing_support {

// The full parcel trade-in of the save chain, shared by its tests and its benchmark: Jean, a
// French customer paying by voucher, who used Alice's code, owns no code yet and holds an
// older contract of the Namur sales point with a payment made and one due. The older
// contract's three-page PDF and Jean's signature are in the storage; his QR image of an
// earlier trade-in is elsewhere.
namespace full_case {

inline const QString kUid = QStringLiteral("Kq7uA2");
inline const QString kOld = QStringLiteral("S-202411-0007");
inline const QString kNew = QStringLiteral("S-202412-0042"); // the counter holds S-202412-0041
inline const QString kBucket = QStringLiteral("znt-demo.appspot.com");
// The older contract's PDF, stored by its sales point.
inline const QString kOldPdf = QStringLiteral("contracts/pdv-namur/S-202411-0007.pdf");

// Replaces the stand-in's database, storage and mail queue with the case (`change` edits the
// tree before it is stored), clears its faults and its log; gives the older PDF's address.
QString seed(standin::Standin& standin, const std::function<void(boost::json::object& tree)>& change = {});

// Jean's record in a tree given to `change`.
boost::json::object& customerIn(boost::json::object& tree);

// The requests of the whole chain on the case, in order, as `requestLines` gives them.
// `ownCodeId` and `ownCode`: the referral code the chain made. `contractQrImage`, when given:
// the document maker fetches that stored QR image and the signature before it draws the number.
QStringList expectedRequests(const QString& ownCodeId, const QString& ownCode, const std::optional<QString>& contractQrImage);

} // namespace full_case

// A PDF of `pages` pages naming `title`.
QByteArray smallPdf(const QString& title, int pages);

// The requests `standin` logged, as "METHOD path", without those of the service-account token
// and of the identity service (the session's), each mail's id cut off.
QStringList requestLines(const standin::Standin& standin);

// A contract document of a real number drawn through the counter, its PDF a small one that
// carries it.
znt::SaveChain::DocumentMaker numberedSmallDocument();

// Subject and body of each mail queued in `standin`, in id order.
QStringList mailTexts(standin::Standin& standin);

// The form as the chain sees it: what is open, each step, each message.
struct RecordingUi : znt::SaveChainUi {
    int loadingOpen = 0;
    bool qrOpen = false;
    bool qrHadCode = false;
    std::optional<int> captureWidth = 400; // nothing: the operator closed the QR dialog
    QList<std::optional<int>> steps;
    std::optional<int> step;
    QStringList errors;
    QStringList toasts;
    int menus = 0;
    std::optional<QString> menuOnceClosed; // the message whose closing opens the menu
    std::optional<znt::Customer> shown;
    std::optional<znt::Customer> kept; // the trade-in whose writes the form keeps
    bool keptMayBeRecorded = false;    // and whether it may be recorded
    std::function<void(int step)> onStep; // at each step reached, e.g. to fault what follows
    // Asked whether to replace an older contract with a transfer already made: the contracts
    // asked about, in order, and the operator's answer (true: replace it; false: stop), given
    // after `paidContractPause`.
    QStringList paidContractsAsked;
    bool replacePaidContracts = true;
    std::chrono::milliseconds paidContractPause{0};

    void showLoading() override { ++loadingOpen; }
    void closeLoading() override { loadingOpen = 0; }
    void showQrDialog(const std::optional<znt::QrModules>& code) override;
    std::optional<int> qrCaptureWidth() override { return qrOpen && qrHadCode ? captureWidth : std::nullopt; }
    void closeQrDialog() override { qrOpen = false; }
    void setProgressStep(std::optional<int> s) override;
    void showDialogError(const QString& message) override { errors << message; }
    void showDialogErrorThenMenu(const QString& message) override
    {
        errors << message;
        menuOnceClosed = message;
    }
    void showToast(const QString& message) override { toasts << message; }
    void showCustomer(const znt::Customer& c) override { shown = c; }
    void showKeptTradeIn(const std::optional<znt::Customer>& c, bool mayBeRecorded) override
    {
        kept = c;
        keptMayBeRecorded = mayBeRecorded;
    }
    void openMenu() override { ++menus; }
    QCoro::Task<bool> replacePaidContract(znt::Contract older) override;
    bool anyOverlay() const { return loadingOpen > 0 || qrOpen || step.has_value(); }
};

} // namespace testing_support
