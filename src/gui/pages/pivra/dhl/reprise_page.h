#pragma once

#include "gui/tools/leave_question.h"
#include "gui/tools/overlay.h"
#include "models/pivra/customer.h"
#include "models/pivra/worker/contract.h"
#include "models/user.h"
#include "tradein/save_chain.h"
#include "tradein/trade_in_pricing.h"

#include <QCoroTask>
#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace znt {
class Auth;
}

namespace znt::gui {

class PageScaffold;
class ProgressOverlay;
class RadioChoice;
class ToggleSwitch;

// The trade-in form of one parcel customer, opened by the DHL look-ups in place of the menu.
// It shows the customer's contact card and shipment, takes the operator's IMEI check, grades,
// account-lock check, supplement, notes and photos, recomputes the price banner on each price
// input, and on confirmation hands over to the save chain, whose spinner, QR dialog, progress
// and messages it shows. It writes nothing itself: leaving it drops every change, the
// customer's in-memory price included.
class ReprisePage : public QWidget, public SaveChainUi, public HoldsUnsettledSending {
    Q_OBJECT
public:
    // What "Confirmer" runs, given the form (gone when the form is).
    using SaveInfos = std::function<QCoro::Task<void>(QPointer<ReprisePage>)>;
    // Replaces the save chain (tests); an empty hook brings back the save chain.
    static void setSaveInfos(SaveInfos hook);
    // The save chain of the form's customer and grades, with `options`.
    static QCoro::Task<void> runSaveChain(QPointer<ReprisePage> page, SaveChain::Options options);

    ReprisePage(User user, std::shared_ptr<Auth> auth, Customer customer, QWidget* parent = nullptr);

    // What the save chain reads and drives.
    Customer& customer() { return customer_; }
    const TradeInForm& form() const { return form_; }
    const User& user() const { return user_; }
    const std::shared_ptr<Auth>& auth() const { return auth_; }
    void setProgressStep(std::optional<int> step) override; // of 15; nothing hides the progress
    std::optional<int> progressStep() const { return progressStep_; }

    // What the save chain shows.
    void showLoading() override;
    void closeLoading() override;
    void showQrDialog(const std::optional<QrModules>& code) override;
    std::optional<int> qrCaptureWidth() override;
    void closeQrDialog() override;
    void showDialogError(const QString& message) override;
    // The form is done with: the message over it, then the role's home page once it is closed.
    void showDialogErrorThenMenu(const QString& message) override;
    void showToast(const QString& message) override;
    void showCustomer(const Customer& customer) override;
    // While the form keeps a trade-in's writes for its next confirmation, it shows that trade-in
    // and locks its price inputs and grades, with a line that says why.
    void showKeptTradeIn(const std::optional<Customer>& kept, bool mayBeRecorded) override;
    // While its trade-in may be recorded without its mails: what leaving would leave undone.
    std::optional<QString> unsettledSending() const override;
    // The role's home page, once the trade-in is saved; the chain's messages that are still
    // open stay open over it.
    void openMenu() override;
    // The question "Afficher le contrat ?" (its dialog named "paidContractQuestion"): "Afficher"
    // opens the older contract's PDF and leaves the question open, "Remplacer" answers true,
    // "Annuler" or closing it otherwise false (so does the form going away).
    QCoro::Task<bool> replacePaidContract(Contract older) override;
    // The QR dialog while it is open (tests).
    Overlay* qrDialog() const { return qrDialog_; }

    // What the operator typed and attached (kept while the form is open).
    const std::optional<QString>& message() const { return message_; }
    const QStringList& photos() const { return photos_; }

    // The form's operations.
    void checkForm();                 // the check-mark: a message, or the confirmation
    QCoro::Task<void> saveInfos();    // "Confirmer": the save chain; the check-mark waits for it
    bool isSaving() const { return saving_; }
    void addPhotos();                 // the picker, at most 10 photos
    void removePhoto(const QString& path);
    void openTracking(const std::optional<QString>& number);
    void openLabel();
    void showDialogBack();            // the back arrow and the back key

    PageScaffold* scaffold() const { return scaffold_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildBanner();
    QWidget* buildContactCard();
    QWidget* buildDhlCard();
    QWidget* buildFormCard();
    QWidget* buildNotesCard();
    QWidget* buildPhotosCard();
    // One label and value row that copies its value when tapped. A code's value (`code`) stays on
    // one line, smaller down to kSmallestCodeSize, then cut, whole in its tooltip.
    QWidget* line(const QString& label, const QString& value, std::optional<QRgb> color = {}, bool divider = true,
                  int fontSize = 16, bool code = false);
    QWidget* gradeRow(const QString& title, std::optional<bool> TradeInForm::*field, const QString& name);

    // The price inputs: the field is set, then the price follows (once both grades are set).
    void priceInputChanged();
    void refreshGrades();
    void refreshBanner();
    void refreshPhotos();
    void showDialogConfirmation();
    void leaveToMenu();
    // The older contract's PDF, fetched into the form's own folder, in the platform's viewer.
    QCoro::Task<void> showOlderContract(Contract older);

    User user_;
    std::shared_ptr<Auth> auth_;
    // What a confirmation left unsettled, sent again by the next one.
    std::shared_ptr<SaveChain::Resend> resend_ = std::make_shared<SaveChain::Resend>();
    Customer customer_;
    TradeInForm form_;
    std::optional<QString> message_;
    QStringList photos_;
    QHash<QString, QPixmap> thumbnails_;
    std::optional<int> progressStep_;
    bool saving_ = false;

    PageScaffold* scaffold_ = nullptr;
    QLabel* bannerDevice_ = nullptr;
    QLabel* bannerBase_ = nullptr;
    QLabel* bannerBonus_ = nullptr;
    QLabel* bannerSupplement_ = nullptr;
    QLabel* bannerTotal_ = nullptr;
    ToggleSwitch* imeiSwitch_ = nullptr;
    ToggleSwitch* lockSwitch_ = nullptr;
    struct GradeChoice {
        RadioChoice* choice;
        std::optional<bool> TradeInForm::*field;
    };
    QList<GradeChoice> choices_;
    QLineEdit* supplement_ = nullptr;
    QLabel* keptNotice_ = nullptr;
    QPlainTextEdit* notes_ = nullptr;
    QLabel* notesCounter_ = nullptr;
    QLabel* photoCount_ = nullptr;
    QWidget* photoStrip_ = nullptr;
    QWidget* photoRow_ = nullptr;
    ProgressOverlay* progress_ = nullptr;
    OverlayHandle loading_;
    OverlayHandle qrDialog_;
    QPointer<QWidget> qrBoundary_;
    struct ChainMessage {
        OverlayHandle dialog;
        QString text;
    };
    QList<ChainMessage> chainMessages_; // shown by the save chain, in order
    std::unique_ptr<QTemporaryDir> contractFolder_; // the older contracts shown
};

} // namespace znt::gui
