#pragma once

#include "gui/menu/drawer_page.h"
#include "gui/tools/leave_question.h"
#include "gui/tools/table/custom_table.h"
#include "models/stock/in_out_device.h"
#include "stock/stock_history.h"

#include <QCoroTask>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace znt::gui {

class ScannedDevicesGrid;
class Spinner;

// The stock movement being recorded, reached from the menu (index 3; home of "Réparateur"):
// type, person and task, then scanned codes looked up in NSYS and checked against the
// history; "Valider" stores the movement and opens a fresh page. Below, the history and the
// missing balances per person, loaded once after the first frame.
class OperationsInOutPage : public DrawerPage, public HoldsUnsettledSending {
    Q_OBJECT
public:
    OperationsInOutPage(User user, std::shared_ptr<Auth> auth, QWidget* parent = nullptr);

    std::optional<QString> unsettledSending() const override;

    // Processes one submitted code, trimmed: looks it up, decides and lists it; a blank code
    // does nothing. "validate" saves. While the movement saves, a code is held apart instead
    // (see saveInfos) and "validate" does nothing.
    QCoro::Task<void> addIMEI(QString code);
    // Checks the form, waits for the look-ups in flight and stores the movement. The codes
    // scanned meanwhile join neither: refused, the save submits them here as usual; done, the
    // fresh page names them and asks to scan them again. After a sending whose outcome is
    // unknown, the next one is the same movement (its id and date) with the type, person, task
    // and list then on screen, until one is known to be recorded or refused.
    QCoro::Task<void> saveInfos();

    // How often the save looks whether the look-ups in flight have ended.
    static inline int lookupPollMs = 500;

    QLineEdit* typeField() const { return typeField_; }
    QLineEdit* personField() const { return personField_; }
    QLineEdit* taskField() const { return taskField_; }
    QLineEdit* imeiField() const { return imeiField_; }
    QPushButton* addButton() const { return addButton_; }
    QPushButton* validateButton() const { return validateButton_; }
    QLabel* countLabel() const { return count_; }
    ScannedDevicesGrid* grid() const { return grid_; }
    Spinner* lookupIndicator() const { return lookupIndicator_; }
    const InOutDeviceList& scannedDevices() const { return scanned_; }
    const stock::StockHistory& history() const { return history_; }
    int lookupsInFlight() const { return lookups_; }
    CustomTable<InOutOperation>* historyTable() const { return historyTable_; }
    CustomTable<stock::PersonBalance>* balancesTable() const { return balancesTable_; }

private:
    QWidget* buildFormCard();
    QWidget* buildScannedCard();
    QWidget* buildHistoryCard();
    QWidget* buildBalancesCard();
    QCoro::Task<void> load();
    void showHistory();
    void scannedChanged();
    void lookupStarted();
    void lookupEnded();
    // The save has ended: the codes held apart during it.
    QStringList endSaving();
    QCoro::Task<void> tapHistory(std::shared_ptr<InOutOperation> operation, int column);
    QCoro::Task<void> tapBalance(std::shared_ptr<stock::PersonBalance> balance, int column);

    QLineEdit* typeField_;
    QLineEdit* personField_;
    QLineEdit* taskField_;
    QLineEdit* imeiField_;
    QPushButton* addButton_;
    QPushButton* validateButton_;
    QLabel* count_;
    QStackedWidget* scannedStack_;
    ScannedDevicesGrid* grid_;
    Spinner* lookupIndicator_;
    QStackedWidget* historyStack_;
    QStackedWidget* balancesStack_;
    CustomTable<InOutOperation>* historyTable_ = nullptr;
    CustomTable<stock::PersonBalance>* balancesTable_ = nullptr;

    std::optional<QString> typedType_;
    std::optional<QString> typedPerson_;
    std::optional<QString> typedTask_;
    InOutDeviceList scanned_;
    stock::StockHistory history_;
    int lookups_ = 0;
    bool saving_ = false; // from the spinner of "Valider" on until the save ends
    QStringList held_;    // the codes scanned meanwhile
    // The movement of a sending whose outcome is unknown: it may have landed, or land later;
    // with the mark of the last sending that may have written it.
    std::optional<InOutOperation> unsettled_;
    std::optional<QString> lastSendingMark_;
};

} // namespace znt::gui
