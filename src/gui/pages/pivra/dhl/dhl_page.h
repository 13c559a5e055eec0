#pragma once

#include "gui/menu/drawer_page.h"
#include "gui/tools/overlay.h"

#include <QCoroTask>
#include <QList>
#include <chrono>
#include <optional>

class QLineEdit;
class QPushButton;

namespace znt::gui {

// The parcel trade-ins, reached from the menu (index 2; home of "Analyste"). It lists nothing:
// its one action opens the add dialog, where the operator finds the customer of a parcel by its
// waybill number or by the IMEI of the phone inside; the trade-in form then takes the route.
class DHLPage : public DrawerPage {
    Q_OBJECT
public:
    DHLPage(User user, std::shared_ptr<Auth> auth, QWidget* parent = nullptr);
    QPushButton* addRepriseButton() const { return addReprise_; }

    enum class Lookup { Waybill, Imei };

    // Opens the add dialog, built anew from the texts typed before.
    void showDialogAddReprise();
    OverlayHandle addDialog() const { return addDialog_; }
    const std::optional<QString>& trackingNumberText() const { return trackingNumberText_; }
    const std::optional<QString>& imeiLookupText() const { return imeiLookupText_; }

    // A look-up of the typed text; it opens the trade-in form or shows why it cannot.
    QCoro::Task<void> lookUp(Lookup kind, QString text);
    // Whether a look-up started from the dialog has not ended yet (the dialog starts no other by
    // hand; a code scanned meanwhile is held, see scanned).
    bool isLookingUp() const { return lookingUp_; }

    // How long a look-up may run before the connection message shows (it runs on after it).
    static std::chrono::milliseconds lookupTimeout();
    static void setLookupTimeout(std::chrono::milliseconds timeout); // tests shorten it

private:
    // The Enter key of the dialog: the waybill look-up, else the IMEI look-up, else closing (a
    // blank field counts as empty).
    void onDialogEnter();
    void startLookUp(Lookup kind);
    // A code scanned into the field of that look-up: looked up now, or, during a look-up, held
    // until it ends: looked up then when no form opened (its field showing it), else named on the
    // form that opens. The field being searched meanwhile keeps showing the code searched.
    void scanned(Lookup kind);
    void lookUpEnded();
    // The message of a failed look-up of `text`, over the dialog.
    void showLookUpFailure(Lookup kind, const QString& message, const QString& text);
    // The field of that look-up shows `text` (the text kept for it when the dialog is closed).
    void showInField(Lookup kind, const QString& text);
    // The open dialog's field of that look-up, or nullptr.
    QLineEdit* dialogField(Lookup kind) const;
    // The field of that look-up becomes the one a scanner types into (the field last looked up;
    // the waybill field before any look-up).
    void setScannerField(Lookup kind);

    QPushButton* addReprise_;
    OverlayHandle addDialog_;
    std::optional<QString> trackingNumberText_;
    std::optional<QString> imeiLookupText_;
    Lookup scannerField_ = Lookup::Waybill;
    bool lookingUp_ = false;
    struct HeldScan {
        Lookup kind;
        QString text;
    };
    HeldScan running_{Lookup::Waybill, {}}; // the look-up running, or the last one
    QList<HeldScan> heldScans_;
    OverlayHandle refusal_; // the last look-up's refusal, while it is open
};

} // namespace znt::gui
