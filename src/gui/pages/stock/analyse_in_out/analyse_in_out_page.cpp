/*
 * Shows the stored in/out stock movements as one of two tables, one row per movement or one row
 * per device, and lets the operator switch between them, tap cells, edit rows and delete rows.
 * Data flows from one load into `history_`, and the table is always rebuilt from that history;
 * edits and deletions send stock writes first and change the history only after they succeed. The
 * `writing_` flag keeps any two writes from overlapping, and `openingEdit_` keeps two edit dialogs
 * from opening at once. When a write fails in a way that may have partly landed, the movement's
 * key goes into `unsettled_`, and the next edit of it first reads the stored movement back.
 */
#include "gui/pages/stock/analyse_in_out/analyse_in_out_page.h"

#include "auth/auth.h"
#include "auth/page_access.h"
#include "cloud/cloud.h"
#include "cloud/database.h"
#include "error.h"
#include "gui/pages/stock/analyse_in_out/edit_movement_dialog.h"
#include "gui/pages/stock/stock_dialogs.h"
#include "gui/pages/stock/stock_tables.h"
#include "gui/tools/dialogs.h"
#include "gui/tools/icons.h"
#include "gui/tools/loading.h"
#include "gui/tools/spinner.h"
#include "gui/tools/table/custom_table.h"
#include "gui/tools/table/table_model.h"
#include "gui/tools/toast.h"
#include "stock/analysis_changes.h"
#include "stock/stock_columns.h"
#include "stock/stock_search.h"
#include "util/console.h"
#include "util/global_values.h"

#include <QCheckBox>
#include <QCoroTimer>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace znt::gui {

namespace {

// How long `finishDeletion` shows the other table before switching back to the one that was shown.
constexpr auto kFlipPause = std::chrono::milliseconds(100);

// Turns a colour into `#AARRGGBB` text for style sheets, because `HexArgb` keeps the alpha
// channel.
QString css(QRgb rgb) { return QColor::fromRgba(rgb).name(QColor::HexArgb); }

const QString& errorPrefix()
{
    // Built once on first use and shared by every error message of the page.
    static const QString text = QStringLiteral("L'erreur suivante est survenue :\n\n");
    return text;
}

// A table's tap, decided at once.
QCoro::Task<void> tapped(std::function<void()> action)
{
    // Runs the action right away, so the task is already finished when the table gets it; an empty
    // action does nothing.
    if (action)
        action();
    co_return;
}

stock::MovementValues valuesOf(const InOutOperation& o) { return {o.type, o.user, o.task, o.creationDate}; }
stock::MovementValues valuesOf(const DeviceOperation& r) { return {r.type, r.user, r.task, r.creationDate}; }

} // namespace

AnalyseInOutPage::AnalyseInOutPage(User user, std::shared_ptr<Auth> auth, QWidget* parent)
    : DrawerPage(QStringLiteral("Analyse IN/OUT"), std::move(user), std::move(auth), pages::AnalyseInOut, parent)
{
    // The check box and `showAllDevices_` are kept equal by `setShowAllDevices`, which also
    // handles changes that do not come from the box.
    showAll_ = addTitleCheckBox(QStringLiteral("Afficher tous les appareils"), QStringLiteral("showAllDevicesCheck"));
    showAll_->setChecked(showAllDevices_);
    showAll_->setMaximumWidth(250);
    connect(showAll_, &QCheckBox::toggled, this, [this](bool on) { setShowAllDevices(on); });

    stack_ = whiteLoadingStack(QStringLiteral("stockLoading"));
    // The load starts only when the page is first shown. Until then the stack keeps its loading
    // view, and `history_.isLoading` makes `setShowAllDevices` skip building a table.
    loadWhenFirstShown([this] { getData(); });
}

AnalyseInOutPage::~AnalyseInOutPage() = default;

CustomTableBase* AnalyseInOutPage::table() const
{
    // Only one of the two table pointers is set at a time, because `showView` clears both before
    // it creates the new table.
    if (deviceTable_)
        return deviceTable_;
    return operationTable_;
}

EditMovementDialog* AnalyseInOutPage::editDialog() const
{
    // Null while no edit dialog is open, so save handlers can bail out once the dialog has been
    // closed.
    return editDialog_ && editDialog_->isOpen() ? editDialog_->findChild<EditMovementDialog*>() : nullptr;
}

QCoro::Task<void> AnalyseInOutPage::getData()
{
    QPointer<AnalyseInOutPage> self(this);
    std::shared_ptr<Auth> auth = this->auth();
    try {
        // The page may be destroyed while this waits, which is why everything after the await goes
        // through the `QPointer`.
        std::vector<InOutOperationPtr> loaded = co_await auth->getAllInOutOperations();
        if (!self)
            co_return;
        stock::applyLoad(self->history_, std::move(loaded));
        stock::refreshSearchKeys(self->history_);
        // The first table appears only after a successful load.
        self->showView();
    } catch (const std::exception& e) {
        // No message of its own: the spinner stays, the title bar and the drawer stay usable.
        printLine(QStringLiteral("ERROR : ") + errorText(e));
    }
}

void AnalyseInOutPage::setShowAllDevices(bool on)
{
    showAllDevices_ = on;
    // Blocks the box's signal while setting it, so that its `toggled` handler does not call this
    // method a second time.
    if (showAll_->isChecked() != on) {
        const QSignalBlocker block(showAll_);
        showAll_->setChecked(on);
    }
    // Before the first load there is no history to show; the flag alone decides which table
    // `showView` builds later.
    if (!history_.isLoading)
        showView();
}

void AnalyseInOutPage::showView()
{
    // Builds a new table from the current history instead of refreshing the old one. The old table
    // stays in the stack until the new one is current, and is then deleted through the event loop
    // rather than at once.
    CustomTableBase* old = table();
    deviceTable_ = nullptr;
    operationTable_ = nullptr;
    CustomTableBase* shown = nullptr;
    if (showAllDevices_) {
        deviceTable_ = new CustomTable<DeviceOperation>(deviceTableConfig());
        deviceTable_->setObjectName(QStringLiteral("analysisDeviceTable"));
        shown = deviceTable_;
    } else {
        operationTable_ = new CustomTable<InOutOperation>(operationTableConfig());
        operationTable_->setObjectName(QStringLiteral("analysisOperationTable"));
        shown = operationTable_;
    }
    stack_->addWidget(shown);
    stack_->setCurrentWidget(shown);
    if (old) {
        stack_->removeWidget(old);
        old->deleteLater();
    }
}

void AnalyseInOutPage::redrawTable()
{
    // Re-reads the rows the model already holds. Rows added or removed from the history's lists
    // need `showView` instead.
    if (CustomTableBase* t = table())
        t->model()->refresh();
}

CustomTableConfig<DeviceOperation> analysisDeviceTableConfig(std::vector<DeviceOperationPtr> rows)
{
    CustomTableConfig<DeviceOperation> c = deviceRowTableConfig(std::move(rows));
    c.exportable = true;
    // The searcher sits behind a `shared_ptr`, so every copy of the filter function shares one
    // searcher.
    c.searchBarFilter = [search = std::make_shared<stock::StockSearch>()](const DeviceOperation& row, const QString& text) {
        return (*search)(row, text);
    };
    c.searchBarHintText =
        QStringLiteral("Rechercher un type d'opération, un utilisateur, une tâche, ou un appareil (IMEI, Marque ou Modèle)");
    return c;
}

CustomTableConfig<DeviceOperation> AnalyseInOutPage::deviceTableConfig()
{
    QPointer<AnalyseInOutPage> self(this);
    CustomTableConfig<DeviceOperation> c = analysisDeviceTableConfig(history_.deviceOperations);
    // Column 0 holds the edit button. The lambdas capture a `QPointer`, so buttons and taps that
    // outlive the page do nothing.
    c.leadingColumn = [self](int, DeviceOperationPtr row) -> QWidget* {
        if (!self)
            return nullptr;
        return self->editButton([self, row] {
            if (self)
                self->showDialogEditDeviceOperation(row);
        });
    };
    c.onTapText = [self](DeviceOperationPtr row, int column) {
        return tapped([self, row, column] {
            if (self)
                self->tapDeviceRow(*row, column);
        });
    };
    return c;
}

CustomTableConfig<InOutOperation> AnalyseInOutPage::operationTableConfig()
{
    QPointer<AnalyseInOutPage> self(this);
    CustomTableConfig<InOutOperation> c = movementTableConfig(history_.inOutOperations);
    c.exportable = true;
    c.leadingColumn = [self](int, InOutOperationPtr operation) -> QWidget* {
        if (!self)
            return nullptr;
        return self->editButton([self, operation] {
            if (self)
                self->showDialogEditOperation(operation);
        });
    };
    c.onTapText = [self](InOutOperationPtr operation, int column) {
        return tapped([self, operation, column] {
            if (self)
                self->tapOperation(*operation, column);
        });
    };
    c.searchBarFilter = [search = std::make_shared<stock::StockSearch>()](const InOutOperation& o, const QString& text) {
        return (*search)(o, text);
    };
    c.searchBarHintText = QStringLiteral("Rechercher un type d'opération, un utilisateur ou une tâche");
    return c;
}

// The button runs `open` only while the page exists, because the connection has the page as its
// context.
QWidget* AnalyseInOutPage::editButton(std::function<void()> open)
{
    auto* button = new QToolButton;
    button->setObjectName(QStringLiteral("editRowButton"));
    button->setIcon(icon(IconName::Edit, QColor::fromRgba(colors::firstColor), 20));
    button->setIconSize(QSize(20, 20));
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(QStringLiteral("Modifier"));
    button->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: 5px; padding: 4px; }"
                                         " QToolButton:hover { background: %2; }")
                              .arg(css(colors::greyLightColor), css(colors::grey300)));
    connect(button, &QToolButton::clicked, this, std::move(open));
    return button;
}

void AnalyseInOutPage::showPersonBalances(const std::optional<QString>& user)
{
    // Counts only the person's unmatched device operations; `user` may be empty, and
    // `rowsOfPerson` decides what that selects.
    showDialogDevicesOperationCounters(this, stock::rowsOfPerson(history_.unmatchedDeviceOperations, user), true);
}

void AnalyseInOutPage::tapDeviceRow(const DeviceOperation& row, int column)
{
    // Column 2 is the user column. The other columns copy the cell at `column - 1`, because column
    // 0 is the edit button; for example, column 3 copies cell 2. `value` gives an empty string for
    // an index out of range.
    if (column == 2) {
        showPersonBalances(row.user);
        return;
    }
    copyCellText(this, stock::deviceOperationCells(row).value(column - 1));
}

void AnalyseInOutPage::tapOperation(const InOutOperation& operation, int column)
{
    if (column == 2) {
        showPersonBalances(operation.user);
        return;
    }
    // Column 5 of a movement lists its devices instead of copying text.
    if (column == 5) {
        showDialogInOutDevices(this, operation);
        return;
    }
    copyCellText(this, stock::operationCells(operation).value(column - 1));
}

OverlayHandle AnalyseInOutPage::openEditDialog(EditMovementDialog* content)
{
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("editDialogScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: white; }"));
    scroll->setWidget(content);
    const QWidget* w = window();
    // Caps the dialog at the window height minus margins, with 200 as the floor. For example, an
    // 800-pixel window gives 680, so content with a hint of 500 gets 504, and content of 900 gets
    // 680 and scrolls. With no window, 800 × 1280 is assumed.
    const int available = (w ? w->height() : 800) - 40 - 80;
    scroll->setMinimumHeight(std::min(content->sizeHint().height() + 4, std::max(200, available)));
    scroll->setMinimumWidth(std::min(640, (w ? w->width() : 1280) - 40 - 60));
    DialogSpec spec;
    spec.content = scroll;
    spec.cornerRadius = 10;
    spec.maximumWidth = 760;
    QPointer<EditMovementDialog> dialog(content);
    // Enter in the dialog acts like saving. The `QPointer` makes it do nothing once the content is
    // gone.
    spec.onEnter = [dialog] {
        if (dialog)
            Q_EMIT dialog->saveRequested();
    };
    // Kept so that `editDialog()`, the save handlers and `finishDeletion` can find and close it.
    editDialog_ = showDialog(this, spec);
    content->setFocus();
    return editDialog_;
}

QCoro::Task<void> AnalyseInOutPage::showEditDialog(std::optional<QString> movementKey,
                                                   std::shared_ptr<InOutDeviceList> devices,
                                                   std::function<std::optional<EditValues>()> current, QString goneMessage,
                                                   std::function<void()> save, std::function<void()> remove)
{
    // Ignores a second open while one is loading or already showing. Every early return below
    // resets `openingEdit_`, except when the page is gone.
    if (openingEdit_ || editDialog())
        co_return;
    QPointer<AnalyseInOutPage> self(this);
    openingEdit_ = true;
    // A write to this movement failed earlier and may have partly landed. The stored movement is
    // read again and merged before editing, so the dialog shows what is really stored.
    if (movementKey && unsettled_.contains(*movementKey)) {
        std::shared_ptr<Auth> auth = this->auth();
        InOutOperationPtr stored;
        std::optional<QString> failure;
        try {
            stored = co_await auth->getInOutOperation(*movementKey);
        } catch (const std::exception& e) {
            failure = errorText(e);
        }
        if (!self)
            co_return;
        if (failure) {
            openingEdit_ = false;
            printLine(QStringLiteral("ERROR : ") + *failure);
            showDialogError(this, QStringLiteral("L'opération enregistrée n'a pas pu être relue :\n\n") + *failure +
                                      QStringLiteral("\n\nRéessayez d'ouvrir la ligne."));
            co_return;
        }
        // The key leaves `unsettled_` only after a successful read; a failed read keeps it, so the
        // next attempt reads again.
        unsettled_.erase(*movementKey);
        const std::size_t rows = history_.deviceOperations.size();
        const std::size_t movements = history_.inOutOperations.size();
        stock::applyStoredMovement(history_, devices, stored);
        // If the merge added or removed rows, the table must be rebuilt; otherwise refreshing the
        // existing rows is enough.
        if (rows != history_.deviceOperations.size() || movements != history_.inOutOperations.size())
            showView();
        else
            redrawTable();
    }
    // Asked only now, because the awaits above may have let a deletion remove the row.
    const std::optional<EditValues> values = current();
    if (!values) {
        openingEdit_ = false;
        showDialogError(this, goneMessage);
        co_return;
    }
    std::optional<DateTime> now;
    try {
        now = co_await Cloud::instance().time().now();
    } catch (const std::exception& e) {
        printLine(QStringLiteral("ERROR : ") + errorText(e));
    }
    if (!self)
        co_return;
    openingEdit_ = false;
    // Without the cloud time the dialog does not open. The failure is only printed, and a new tap
    // can try again because `openingEdit_` is already reset.
    if (!now)
        co_return;
    auto* content = new EditMovementDialog(values->movement, values->device, *now);
    connect(content, &EditMovementDialog::saveRequested, this, std::move(save));
    connect(content, &EditMovementDialog::deleteRequested, this, std::move(remove));
    openEditDialog(content);
}

QCoro::Task<void> AnalyseInOutPage::showDialogEditOperation(InOutOperationPtr operation)
{
    QPointer<AnalyseInOutPage> self(this);
    std::function<void()> save = [self, operation] {
        if (self)
            self->saveOperation(operation);
    };
    std::function<void()> remove = [self, operation] {
        if (self)
            self->showDialogDeleteOperation(operation);
    };
    std::function<std::optional<EditValues>()> current = [self, operation]() -> std::optional<EditValues> {
        // Finds the row by its shared pointer, not by its contents, so an equal row that replaced
        // it does not count.
        if (!self || std::find(self->history_.inOutOperations.begin(), self->history_.inOutOperations.end(), operation) ==
                         self->history_.inOutOperations.end())
            return std::nullopt;
        return EditValues{valuesOf(*operation), std::nullopt};
    };
    return showEditDialog(operation->storedKey, operation->devices, std::move(current),
                          QStringLiteral("Cette opération a été supprimée."), std::move(save), std::move(remove));
}

QCoro::Task<void> AnalyseInOutPage::showDialogEditDeviceOperation(DeviceOperationPtr row)
{
    QPointer<AnalyseInOutPage> self(this);
    std::function<void()> save = [self, row] {
        if (self)
            self->saveDeviceOperation(row);
    };
    std::function<void()> remove = [self, row] {
        if (self)
            self->showDialogDeleteDeviceOperation(row);
    };
    std::function<std::optional<EditValues>()> current = [self, row]() -> std::optional<EditValues> {
        if (!self || std::find(self->history_.deviceOperations.begin(), self->history_.deviceOperations.end(), row) ==
                         self->history_.deviceOperations.end())
            return std::nullopt;
        // A device row also edits its device fields; a movement row passes none.
        return EditValues{valuesOf(*row), stock::DeviceValues{row->imei, row->brand, row->model}};
    };
    return showEditDialog(row->operationKey, row->devices, std::move(current), QStringLiteral("Cet appareil a été supprimé."),
                          std::move(save), std::move(remove));
}

void AnalyseInOutPage::showWriteError(const std::exception& e, const std::optional<QString>& movementKey,
                                      const QString& unsettledNote)
{
    const QString text = errorText(e);
    printLine(QStringLiteral("ERROR : ") + text);
    // A failure that surely wrote nothing shows only the error. One that may have left things half
    // written marks the movement for a re-read and adds the caller's note.
    if (!leftUnsettled(e)) {
        showDialogError(this, errorPrefix() + text);
        return;
    }
    if (movementKey)
        unsettled_.insert(*movementKey);
    showDialogError(this, errorPrefix() + text + QStringLiteral("\n\n") + unsettledNote);
}

QCoro::Task<void> AnalyseInOutPage::saveOperation(InOutOperationPtr operation)
{
    EditMovementDialog* dialog = editDialog();
    // Returns if the dialog was closed (Enter may come late) or another write is still running.
    if (!dialog || writing_)
        co_return;
    const stock::MovementValues values = dialog->movementValues();
    if (std::optional<QString> refused = stock::movementValuesError(values)) {
        showDialogError(this, *refused);
        co_return;
    }
    QPointer<AnalyseInOutPage> self(this);
    writing_ = true;
    OverlayHandle spinner;
    try {
        std::vector<stock::StockWrite> writes{stock::editOperationWrite(*operation, values)};
        // The spinner appears only after the writes were built, so a failure while building them
        // finds no spinner to close.
        spinner = Loading(this);
        co_await stock::sendStockWrites(std::move(writes));
    } catch (const std::exception& e) {
        if (spinner)
            spinner->close();
        if (self) {
            self->writing_ = false;
            self->showWriteError(e, operation->storedKey, stock::unsettledEditMessage());
        }
        co_return;
    }
    if (spinner)
        spinner->close();
    if (!self)
        co_return;
    // The local history changes only after the server accepted the write, so a failure leaves the
    // table showing the old values.
    writing_ = false;
    stock::applyMovementValues(history_, *operation, values);
    redrawTable();
    showToast(this, QStringLiteral("Opération modifiée !"));
    if (editDialog_)
        editDialog_->close();
}

QCoro::Task<void> AnalyseInOutPage::saveDeviceOperation(DeviceOperationPtr row)
{
    EditMovementDialog* dialog = editDialog();
    if (!dialog || writing_)
        co_return;
    const stock::MovementValues movement = dialog->movementValues();
    // The dialog comes from `showDialogEditDeviceOperation`, which always gives device values.
    stock::DeviceValues device = *dialog->deviceValues();
    const std::optional<QString> refused = stock::deviceRowValuesError(movement, device);
    // The IMEI that was checked is passed back to the dialog, whether or not the values are
    // refused.
    dialog->setCheckedImei(device.imei);
    if (refused) {
        showDialogError(this, *refused);
        co_return;
    }
    QPointer<AnalyseInOutPage> self(this);
    writing_ = true;
    OverlayHandle spinner;
    bool movementWritten = false;
    try {
        std::vector<stock::StockWrite> writes = stock::editDeviceRowWrites(*row, movement, device);
        spinner = Loading(this);
        // The movement write is sent alone, then the device write. A failure between them is
        // therefore known to have stored the movement's new values but not the device's.
        std::vector<stock::StockWrite> first{std::move(writes[0])};
        co_await stock::sendStockWrites(std::move(first));
        movementWritten = true;
        std::vector<stock::StockWrite> second{std::move(writes[1])};
        co_await stock::sendStockWrites(std::move(second));
    } catch (const std::exception& e) {
        if (spinner)
            spinner->close();
        if (!self)
            co_return;
        self->writing_ = false;
        // The movement's values are stored: every row of it shows them, so that a later edit of
        // a sibling row does not write the old ones back.
        if (movementWritten) {
            stock::applyMovementValues(self->history_, *row, movement);
            self->redrawTable();
        }
        self->showWriteError(e, row->operationKey, stock::unsettledEditMessage());
        co_return;
    }
    if (spinner)
        spinner->close();
    if (!self)
        co_return;
    writing_ = false;
    stock::applyMovementValues(history_, *row, movement);
    stock::applyDeviceValues(history_, *row, device);
    redrawTable();
    showToast(this, QStringLiteral("Opération et appareil modifiés !"));
    if (editDialog_)
        editDialog_->close();
}

OverlayHandle AnalyseInOutPage::showDeleteConfirmation(const QString& question,
                                                       std::function<void(OverlayHandle)> confirmed)
{
    // The handle is shared so that `confirm`, which is built before the dialog exists, sees the
    // dialog once it is stored below.
    auto handle = std::make_shared<OverlayHandle>();
    auto confirm = [handle, confirmed] {
        // Confirms only while this dialog is still open, so a late Enter or click after it closed
        // does nothing.
        if (*handle && (*handle)->isOpen())
            confirmed(*handle);
    };
    auto* message = new QLabel(question);
    message->setObjectName(QStringLiteral("dialogMessage"));
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignCenter);
    message->setStyleSheet(QStringLiteral("color: black; font-weight: 700; font-size: 14px;"));
    DialogSpec spec;
    spec.content = message;
    spec.cornerRadius = 10;
    DialogButton remove{QStringLiteral("Supprimer"), QColor::fromRgba(colors::redColor),
                        QColor::fromRgba(colors::whiteColor), confirm};
    spec.buttons = {cancelButton(handle), remove};
    // Enter confirms just as "Supprimer" does.
    spec.onEnter = confirm;
    *handle = showDialog(this, spec);
    return *handle;
}

void AnalyseInOutPage::showDialogDeleteOperation(InOutOperationPtr operation)
{
    QPointer<AnalyseInOutPage> self(this);
    showDeleteConfirmation(QStringLiteral("Êtes-vous sûr de vouloir supprimer cette opération ?"),
                           [self, operation](OverlayHandle confirmation) {
                               if (self)
                                   self->deleteOperation(operation, confirmation);
                           });
}

void AnalyseInOutPage::showDialogDeleteDeviceOperation(DeviceOperationPtr row)
{
    QPointer<AnalyseInOutPage> self(this);
    showDeleteConfirmation(QStringLiteral("Êtes-vous sûr de vouloir supprimer cet appareil ?"),
                           [self, row](OverlayHandle confirmation) {
                               if (self)
                                   self->deleteDeviceOperation(row, confirmation);
                           });
}

QCoro::Task<void> AnalyseInOutPage::deleteOperation(InOutOperationPtr operation, OverlayHandle confirmation)
{
    // Built inside `sendDeletion`, after its `writing_` check, so a refused build is reported like
    // a failed write.
    std::function<std::vector<stock::StockWrite>()> writes = [operation] {
        // The movement's own mark first: once it stands, the movement is hidden whatever
        // becomes of its devices. A device whose id cannot be written is left as it is.
        InOutOperation mark;
        mark.operationID = operation->operationID;
        mark.storedKey = operation->storedKey;
        std::vector<stock::StockWrite> out = stock::deleteOperationWrites(mark);
        // Each of the movement's devices gets its own deletion write. A device whose write cannot
        // be built is logged with its id, or "null", and skipped, and the rest still go out.
        for (const InOutDevicePtr& d : *operation->devices) {
            try {
                out.push_back(stock::deleteDeviceWrite(DeviceOperation::of(*operation, *d)));
            } catch (const Error& refused) {
                printLine(QStringLiteral("ERROR : ") + refused.message() + QStringLiteral(" (") +
                          d->deviceID.value_or(QStringLiteral("null")) + QStringLiteral(")"));
            }
        }
        return out;
    };
    // Captures the raw `this`. `sendDeletion` calls it only after checking that the page still
    // exists.
    std::function<void()> remove = [this, operation] { stock::removeOperation(history_, *operation); };
    co_await sendDeletion(operation->storedKey, std::move(writes), std::move(remove), QStringLiteral("Opération supprimée !"),
                          std::move(confirmation));
}

QCoro::Task<void> AnalyseInOutPage::deleteDeviceOperation(DeviceOperationPtr row, OverlayHandle confirmation)
{
    std::function<std::vector<stock::StockWrite>()> writes = [row] {
        return std::vector<stock::StockWrite>{stock::deleteDeviceWrite(*row)};
    };
    std::function<void()> remove = [this, row] { stock::removeDeviceRow(history_, *row); };
    co_await sendDeletion(row->operationKey, std::move(writes), std::move(remove), QStringLiteral("Appareil supprimé !"),
                          std::move(confirmation));
}

QCoro::Task<void> AnalyseInOutPage::sendDeletion(std::optional<QString> movementKey,
                                                 std::function<std::vector<stock::StockWrite>()> makeWrites,
                                                 std::function<void()> removeFromLists, QString toast,
                                                 OverlayHandle confirmation)
{
    // Another write is running, so this deletion is dropped, and the confirmation dialog stays
    // open.
    if (writing_)
        co_return;
    QPointer<AnalyseInOutPage> self(this);
    writing_ = true;
    OverlayHandle spinner;
    try {
        std::vector<stock::StockWrite> writes = makeWrites();
        spinner = Loading(this);
        co_await stock::sendStockWrites(std::move(writes));
    } catch (const std::exception& e) {
        if (spinner)
            spinner->close();
        if (self) {
            self->writing_ = false;
            self->showWriteError(e, movementKey, stock::unsettledDeletionMessage());
        }
        co_return;
    }
    // The writes landed but the page is gone, so only the spinner is closed.
    if (!self) {
        if (spinner)
            spinner->close();
        co_return;
    }
    // The rows leave the history only after every write succeeded.
    removeFromLists();
    if (spinner)
        spinner->close();
    // `writing_` stays true here; `finishDeletion` releases it after the tables are rebuilt.
    co_await finishDeletion(std::move(toast), confirmation);
}

QCoro::Task<void> AnalyseInOutPage::finishDeletion(QString toast, OverlayHandle confirmation)
{
    QPointer<AnalyseInOutPage> self(this);
    showToast(this, toast);
    if (confirmation)
        confirmation->close();
    // Switches to the other table and, after `kFlipPause`, back again. Each switch rebuilds a
    // table from the updated history through `showView`, so the page ends on a fresh table of the
    // kind it started with, and the check box shows the other state during the pause.
    setShowAllDevices(!showAllDevices_);
    if (editDialog_)
        editDialog_->close();
    co_await QCoro::sleepFor(kFlipPause);
    if (!self)
        co_return;
    // Released only after the pause, so no new write can start while the other table is shown.
    writing_ = false;
    setShowAllDevices(!showAllDevices_);
}

} // namespace znt::gui
