#pragma once

#include "gui/menu/drawer_page.h"
#include "gui/tools/overlay.h"
#include "stock/stock_history.h"
#include "stock/stock_writes.h"

#include <QCoroTask>
#include <functional>
#include <optional>
#include <set>

class QStackedWidget;

namespace znt::gui {

class CustomTableBase;
template <class Row>
class CustomTable;
template <class Row>
struct CustomTableConfig;
class EditMovementDialog;

// The device view's table without the page's own actions (the edit button and the taps): its
// columns, comparators, scroll label, search and export, with the arrow on "Date de création".
CustomTableConfig<DeviceOperation> analysisDeviceTableConfig(std::vector<DeviceOperationPtr> rows);

// The analysis of the stock movements, reached from the menu (index 4): the whole history by
// device row (the default) or by movement, chosen by the title bar's check box, each view a
// table made anew at every switch with search, sort and export. A tap on a person opens that
// person's missing balances, a tap on the device count the movement's devices, any other cell
// is copied. The hovered row's edit button opens the movement's or the device row's edit
// dialog, from which it can also be deleted (a mark, never a removal). Edits and deletions
// change the lists in memory; the page loads once. After a write whose outcome is unknown, the
// next edit of a row of that movement reads the movement again and opens on what is stored, so
// that it never writes back values it did not see.
class AnalyseInOutPage : public DrawerPage {
    Q_OBJECT
public:
    AnalyseInOutPage(User user, std::shared_ptr<Auth> auth, QWidget* parent = nullptr);
    ~AnalyseInOutPage() override;

    QCheckBox* showAllDevicesCheck() const { return showAll_; }
    bool isLoading() const { return history_.isLoading; }
    bool showAllDevices() const { return showAllDevices_; }
    // An edit button was pressed and the network time is awaited.
    bool isOpeningEdit() const { return openingEdit_; }
    const stock::StockHistory& history() const { return history_; }
    // The shown table, once the load has been applied.
    CustomTable<DeviceOperation>* deviceTable() const { return deviceTable_; }
    CustomTable<InOutOperation>* operationTable() const { return operationTable_; }
    CustomTableBase* table() const;
    // The open edit dialog's content, or nullptr.
    EditMovementDialog* editDialog() const;

    // The load of the history, run once after the first frame.
    QCoro::Task<void> getData();
    // The edit buttons' work: the network time, then the dialog.
    QCoro::Task<void> showDialogEditOperation(InOutOperationPtr operation);
    QCoro::Task<void> showDialogEditDeviceOperation(DeviceOperationPtr row);
    // The confirmations of the edit dialogs' delete buttons.
    void showDialogDeleteOperation(InOutOperationPtr operation);
    void showDialogDeleteDeviceOperation(DeviceOperationPtr row);

private:
    void setShowAllDevices(bool on);
    // The shown view made anew: empty search, the arrow on "Date de création", the list's order.
    void showView();
    // Rows changed in place: the shown table draws them again.
    void redrawTable();
    CustomTableConfig<DeviceOperation> deviceTableConfig();
    CustomTableConfig<InOutOperation> operationTableConfig();
    QWidget* editButton(std::function<void()> open);
    void tapDeviceRow(const DeviceOperation& row, int column);
    void tapOperation(const InOutOperation& operation, int column);
    void showPersonBalances(const std::optional<QString>& user);
    OverlayHandle openEditDialog(EditMovementDialog* content);
    // The values an edit dialog opens on.
    struct EditValues {
        stock::MovementValues movement;
        std::optional<stock::DeviceValues> device;
    };
    // What both edit buttons do: one opening at a time and none over an open dialog. The
    // movement read under `movementKey`, when a write of it may have landed unseen, is read
    // again first and the lists take what is stored (a failed reading opens nothing, saying
    // so). Then `current` gives the record's values, nothing when it has left the lists, which
    // `goneMessage` then says. Once the network time is known (none: the error printed,
    // nothing opens) the dialog of those values opens, its save and delete buttons running
    // `save` and `remove`.
    QCoro::Task<void> showEditDialog(std::optional<QString> movementKey, std::shared_ptr<InOutDeviceList> devices,
                                     std::function<std::optional<EditValues>()> current, QString goneMessage,
                                     std::function<void()> save, std::function<void()> remove);

    QCoro::Task<void> saveOperation(InOutOperationPtr operation);
    QCoro::Task<void> saveDeviceOperation(DeviceOperationPtr row);
    QCoro::Task<void> deleteOperation(InOutOperationPtr operation, OverlayHandle confirmation);
    QCoro::Task<void> deleteDeviceOperation(DeviceOperationPtr row, OverlayHandle confirmation);
    OverlayHandle showDeleteConfirmation(const QString& question, std::function<void(OverlayHandle)> confirmed);
    // Sends a deletion's writes to the movement read under `movementKey` (made inside, so a
    // refused id shows as a write error), then takes the records off the lists and finishes;
    // nothing while another write runs.
    QCoro::Task<void> sendDeletion(std::optional<QString> movementKey, std::function<std::vector<stock::StockWrite>()> makeWrites,
                                   std::function<void()> removeFromLists, QString toast, OverlayHandle confirmation);
    // After a deletion: the toast, the confirmation and the edit dialog closed, and the other
    // view shown for 100 ms before the page's own comes back, made anew.
    QCoro::Task<void> finishDeletion(QString toast, OverlayHandle confirmation);
    // A write to the movement read under `movementKey` failed: the error, and when its outcome
    // is unknown `unsettledNote`, the movement then read again before its next edit.
    void showWriteError(const std::exception& e, const std::optional<QString>& movementKey, const QString& unsettledNote);

    QCheckBox* showAll_;
    QStackedWidget* stack_;
    CustomTable<DeviceOperation>* deviceTable_ = nullptr;
    CustomTable<InOutOperation>* operationTable_ = nullptr;
    stock::StockHistory history_;
    bool showAllDevices_ = true;
    bool openingEdit_ = false; // the network time is awaited for an edit dialog
    bool writing_ = false;     // a save or a deletion runs
    OverlayHandle editDialog_;
    std::set<QString> unsettled_; // the keys of the movements a write of which may have landed unseen
};

} // namespace znt::gui
