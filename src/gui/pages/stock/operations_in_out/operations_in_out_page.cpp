/*
 * Builds the page that creates an IN/OUT movement: a form for type, person and task, an IMEI field
 * that a scanner types into, a grid of the scanned devices, and, once the history has loaded, a
 * table of movements beside a table of missing balances per person. Each submitted code is looked
 * up on NSYS while the field is already free for the next code, then stock::decideScan decides it
 * against the scanned list and the unmatched history rows. saveInfos checks the typed fields,
 * waits for the running look-ups, records the movement and replaces the route with a fresh menu
 * page. Codes scanned during a save are held in held_; they are submitted again after a refusal,
 * or reported on the fresh page after a success. A save whose outcome is unknown leaves unsettled_
 * set, so the next press writes the same movement id and creation date.
 */
#include "gui/pages/stock/operations_in_out/operations_in_out_page.h"

#include "auth/auth.h"
#include "auth/page_access.h"
#include "cloud/cloud.h"
#include "cloud/nsys.h"
#include "cloud/own_record.h"
#include "error.h"
#include "gui/menu/menu_page.h"
#include "gui/pages/stock/operations_in_out/scanned_devices_grid.h"
#include "gui/pages/stock/stock_dialogs.h"
#include "gui/pages/stock/stock_tables.h"
#include "gui/tools/centered_button.h"
#include "gui/tools/connectivity_wrapper.h"
#include "gui/tools/dialogs.h"
#include "gui/tools/icons.h"
#include "gui/tools/loading.h"
#include "gui/tools/navigator.h"
#include "gui/tools/section_title.h"
#include "gui/tools/spinner.h"
#include "gui/tools/toast.h"
#include "stock/scan_decision.h"
#include "stock/stock_columns.h"
#include "stock/stock_writes.h"
#include "util/console.h"
#include "util/global_values.h"
#include "util/uuid.h"

#include <qcoro/qcorotimer.h>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

namespace znt::gui {

namespace {

// #RRGGBB text; QColor::name() without a format drops the alpha channel.
QString rgb(QRgb c) { return QColor::fromRgba(c).name(); }

// A white card with rounded corners around `content`.
QFrame* card(QWidget* content)
{
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("stockCard"));
    // The ID selector keeps the white background and border on this frame and off the content
    // inside it.
    frame->setStyleSheet(QStringLiteral("QFrame#stockCard { background: white; border-radius: 10px; border: 1px solid #E0E0E0; }"));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(8, 0, 8, 8);
    layout->addWidget(content);
    return frame;
}

QWidget* titled(const QString& title, QWidget* content)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(sectionTitle(title));
    layout->addWidget(content, 1);
    return box;
}

// A text field under its label, in the first colour; the hint in the first colour, lighter.
QWidget* labelledField(const QString& label, const QString& hint, const QString& name, QLineEdit*& field)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* caption = new QLabel(label);
    caption->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(rgb(colors::firstColor)));
    // The field is created here and handed back through the reference, so the caller's member
    // points at it.
    field = new QLineEdit;
    field->setObjectName(name);
    field->setPlaceholderText(hint);
    field->setInputMethodHints(Qt::ImhPreferUppercase);
    field->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid #BDBDBD; border-radius: 6px; padding: 6px;"
                                        " font-size: 15px; background: white; color: black; }"
                                        " QLineEdit:focus { border: 2px solid %1; }")
                             .arg(rgb(colors::firstColor)));
    QPalette p = field->palette();
    QColor hintColour = QColor::fromRgba(colors::firstColor);
    hintColour.setAlphaF(0.3);
    p.setColor(QPalette::PlaceholderText, hintColour);
    field->setPalette(p);
    caption->setBuddy(field);
    layout->addWidget(caption);
    layout->addWidget(field);
    return box;
}

// The typed text of a field: absent until its first change, then trimmed.
void trackTrimmed(QLineEdit* field, std::optional<QString>& typed)
{
    // textChanged also fires on programmatic changes such as clear(), so the typed value follows
    // every change. It is captured by reference, so the optional must outlive the field; the
    // callers pass members of the page.
    QObject::connect(field, &QLineEdit::textChanged, field, [&typed](const QString& text) { typed = text.trimmed(); });
}

// Absent means the field was never changed, and that counts as blank. A field of only spaces is
// also blank, since the typed value is trimmed to "".
bool isBlank(const std::optional<QString>& v) { return !v || v->isEmpty() || *v == QLatin1String(" "); }

// Still on screen: not deleted, and still inside one of its window's routes (the menu that
// holds it, or the page itself). A replaced route is deleted later, but belongs to no route at once.
bool stillShown(const QPointer<OperationsInOutPage>& page)
{
    // The page has been deleted.
    if (!page)
        return false;
    Navigator* nav = Navigator::of(page);
    // A page replaced by Navigator::replace no longer belongs to any route at once, so the work in
    // flight stops touching it even though it is deleted later.
    return nav && nav->routeOf(page) != nullptr;
}

} // namespace

OperationsInOutPage::OperationsInOutPage(User user, std::shared_ptr<Auth> auth, QWidget* parent)
    : DrawerPage(QStringLiteral("Opérations IN/OUT"), std::move(user), std::move(auth), pages::OperationsInOut, parent)
{
    body()->setAttribute(Qt::WA_StyledBackground);
    body()->setStyleSheet(QStringLiteral("QWidget#pageBody { background: %1; }").arg(rgb(colors::greyLightColor)));
    auto* layout = new QVBoxLayout(body());
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);
    auto* upper = new QHBoxLayout;
    upper->setSpacing(8);
    // The form and the scanned devices share the upper row equally. Below, the history is twice as
    // wide as the balances, and the lower row takes twice the upper row's height.
    upper->addWidget(card(buildFormCard()), 1);
    upper->addWidget(card(buildScannedCard()), 1);
    auto* lower = new QHBoxLayout;
    lower->setSpacing(8);
    lower->addWidget(card(buildHistoryCard()), 2);
    lower->addWidget(card(buildBalancesCard()), 1);
    layout->addLayout(upper, 1);
    layout->addLayout(lower, 2);
    // Starts on a count of "0" and the empty-list message.
    scannedChanged();
    connectivity()->rebuild(); // offline, the cover keeps the IMEI field for the scanner
    // The history is loaded only once the page is first shown.
    loadWhenFirstShown([this] { load(); });
    // The type field is the page's first input: the navigator gives it the keyboard.
}

QWidget* OperationsInOutPage::buildFormCard()
{
    auto* form = new QWidget;
    auto* grid = new QVBoxLayout(form);
    grid->setContentsMargins(8, 0, 8, 0);
    grid->setSpacing(10);
    auto* first = new QHBoxLayout;
    first->setSpacing(12);
    first->addWidget(labelledField(QStringLiteral("Type d'opération"), QStringLiteral("IN ou OUT"),
                                   QStringLiteral("typeField"), typeField_), 1);
    first->addWidget(labelledField(QStringLiteral("Nom de l'utilisateur"), QStringLiteral("johnD"),
                                   QStringLiteral("personField"), personField_), 1);
    auto* second = new QHBoxLayout;
    second->setSpacing(12);
    second->addWidget(labelledField(QStringLiteral("Tâche/But de l'opération"), QStringLiteral("NSYS control"),
                                    QStringLiteral("taskField"), taskField_), 1);
    auto* imeiRow = new QHBoxLayout;
    imeiRow->setSpacing(6);
    imeiRow->addWidget(labelledField(QStringLiteral("N° IMEI"), QStringLiteral("301019870360712"),
                                     QStringLiteral("imeiField"), imeiField_), 1);
    addButton_ = new QPushButton;
    addButton_->setObjectName(QStringLiteral("addImeiButton"));
    addButton_->setIcon(icon(IconName::Add, Qt::white, 22));
    addButton_->setIconSize(QSize(22, 22));
    addButton_->setToolTip(QStringLiteral("Ajouter l'appareil"));
    addButton_->setCursor(Qt::PointingHandCursor);
    // A click on the add button leaves the keyboard in the IMEI field, so the next scan lands
    // there.
    addButton_->setFocusPolicy(Qt::NoFocus);
    addButton_->setFixedSize(38, 38);
    addButton_->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: 6px; }")
                                  .arg(rgb(colors::firstColor)));
    imeiRow->addWidget(addButton_, 0, Qt::AlignBottom);
    second->addLayout(imeiRow, 1);
    grid->addLayout(first);
    grid->addLayout(second);
    auto* validate = new CenteredButton(QColor::fromRgba(colors::firstColor), [this] { saveInfos(); },
                                        QColor::fromRgba(colors::whiteColor), QColor::fromRgba(colors::whiteColor));
    validateButton_ = validate->button();
    validateButton_->setObjectName(QStringLiteral("validateButton"));
    // Reached by Tab, but a click leaves the keyboard in the field a scanner types into.
    validateButton_->setFocusPolicy(Qt::TabFocus);
    grid->addWidget(validate, 0, Qt::AlignHCenter);
    grid->addStretch();

    // The typed values stay absent until a field first changes, which isBlank then relies on.
    trackTrimmed(typeField_, typedType_);
    trackTrimmed(personField_, typedPerson_);
    trackTrimmed(taskField_, typedTask_);
    // Enter moves along type, then person, then task, then IMEI; Enter in the IMEI field submits
    // the code.
    connect(typeField_, &QLineEdit::returnPressed, this, [this] { personField_->setFocus(); });
    connect(personField_, &QLineEdit::returnPressed, this, [this] { taskField_->setFocus(); });
    connect(taskField_, &QLineEdit::returnPressed, this, [this] { imeiField_->setFocus(); });
    // The text is read at each call, so Enter, the add button and the scanner all submit what the
    // field holds at that moment.
    auto submit = [this] { addIMEI(imeiField_->text()); };
    connect(imeiField_, &QLineEdit::returnPressed, this, submit);
    // The scanner's codes reach it over any window, and so does the command printed for "Valider".
    Navigator::markScannerInput(imeiField_, submit, {QStringLiteral("validate")});
    connect(addButton_, &QPushButton::clicked, this, submit);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area takes no focus, so a click beside the fields leaves the keyboard in them.
    scroll->setFocusPolicy(Qt::NoFocus); // a click beside the fields leaves the keyboard in them
    scroll->setWidget(form);
    scroll->viewport()->setStyleSheet(QStringLiteral("background: white;"));
    form->setStyleSheet(QStringLiteral("background: white;"));
    return titled(QStringLiteral("Créer une opération"), scroll);
}

QWidget* OperationsInOutPage::buildScannedCard()
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, 0);
    auto* title = sectionTitle(QStringLiteral("Appareils scannés"));
    lookupIndicator_ = new Spinner(box, QColor::fromRgba(colors::redColor), 20);
    lookupIndicator_->setObjectName(QStringLiteral("lookupIndicator"));
    QSizePolicy keepPlace = lookupIndicator_->sizePolicy();
    // The hidden indicator keeps its space, so showing it never shifts the title.
    keepPlace.setRetainSizeWhenHidden(true);
    lookupIndicator_->setSizePolicy(keepPlace);
    lookupIndicator_->hide();
    // A space as wide as the indicator on the left keeps the title centred.
    auto* balance = new QWidget;
    // Sized from the indicator so that the space on the left matches the indicator on the right.
    balance->setFixedSize(lookupIndicator_->sizeHint());
    titleRow->addWidget(balance);
    titleRow->addWidget(title, 1);
    titleRow->addWidget(lookupIndicator_);
    layout->addLayout(titleRow);

    auto* content = new QHBoxLayout;
    count_ = new QLabel(QStringLiteral("0"));
    count_->setObjectName(QStringLiteral("scannedCount"));
    count_->setAlignment(Qt::AlignCenter);
    count_->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 50px; color: %1;").arg(rgb(colors::firstColor)));
    auto* divider = new QFrame;
    divider->setFixedWidth(2);
    divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(rgb(colors::greyLightColor)));
    scannedStack_ = new QStackedWidget;
    auto* empty = new QLabel(QStringLiteral("Scannez des appareils pour les afficher ici."));
    empty->setObjectName(QStringLiteral("scannedEmpty"));
    empty->setAlignment(Qt::AlignCenter);
    empty->setWordWrap(true);
    empty->setStyleSheet(QStringLiteral("color: %1; font-size: 15px;").arg(rgb(colors::grey600)));
    grid_ = new ScannedDevicesGrid;
    // Index 0 is the empty message and index 1 the grid; scannedChanged picks one by whether the
    // list is empty.
    scannedStack_->addWidget(empty);
    scannedStack_->addWidget(grid_);
    content->addWidget(count_, 1);
    content->addWidget(divider);
    content->addWidget(scannedStack_, 10);
    layout->addLayout(content, 1);

    connect(grid_, &ScannedDevicesGrid::removeRequested, this, [this](int index) {
        // An index from the grid outside the list is ignored.
        if (index < 0 || index >= int(scanned_.size()))
            return;
        scanned_.erase(scanned_.begin() + index);
        scannedChanged();
    });
    connect(grid_, &ScannedDevicesGrid::moveRequested, this, [this](int from, int to) {
        if (from < 0 || to < 0 || from >= int(scanned_.size()) || to >= int(scanned_.size()))
            return;
        // The moved device is taken before the erase, and `to` indexes the shortened list. For
        // example, [A,B,C] from 0 to 2 erases to [B,C], then inserts at 2 to give [B,C,A].
        InOutDevicePtr moved = scanned_[std::size_t(from)];
        scanned_.erase(scanned_.begin() + from);
        scanned_.insert(scanned_.begin() + to, std::move(moved));
        scannedChanged();
    });
    return box;
}

QWidget* OperationsInOutPage::buildHistoryCard()
{
    historyStack_ = new QStackedWidget;
    historyStack_->setObjectName(QStringLiteral("historyStack"));
    // The spinner is index 0; showHistory adds the table and makes it current. After a failed load
    // the spinner stays.
    historyStack_->addWidget(spinnerBox());
    return titled(QStringLiteral("Historique des opérations"), historyStack_);
}

QWidget* OperationsInOutPage::buildBalancesCard()
{
    balancesStack_ = new QStackedWidget;
    balancesStack_->setObjectName(QStringLiteral("balancesStack"));
    balancesStack_->addWidget(spinnerBox());
    return titled(QStringLiteral("Équilibres manquants"), balancesStack_);
}

QCoro::Task<void> OperationsInOutPage::load()
{
    QPointer<OperationsInOutPage> self(this);
    // The Auth is copied into the coroutine so that it lives across the await even if the page
    // goes.
    std::shared_ptr<Auth> auth = this->auth();
    try {
        std::vector<InOutOperationPtr> loaded = co_await auth->getAllInOutOperations();
        if (!self)
            co_return;
        // stock::applyLoad fills history_ with the movements and their unmatched device rows, and
        // showHistory builds both tables from it.
        stock::applyLoad(self->history_, std::move(loaded));
        self->showHistory();
    } catch (const std::exception& e) {
        // The history cards keep their spinners; scanning and saving still work.
        printLine(QStringLiteral("ERROR : ") + errorText(e));
    }
}

void OperationsInOutPage::showHistory()
{
    CustomTableConfig<InOutOperation> h = movementTableConfig(history_.inOutOperations);
    QPointer<OperationsInOutPage> self(this);
    // The tap callbacks hold a QPointer and do nothing once the page is deleted.
    h.onTapText = [self](std::shared_ptr<InOutOperation> op, int column) -> QCoro::Task<void> {
        if (self)
            co_await self->tapHistory(std::move(op), column);
    };
    historyTable_ = new CustomTable<InOutOperation>(std::move(h));
    historyTable_->setObjectName(QStringLiteral("historyTable"));
    historyStack_->addWidget(historyTable_);
    historyStack_->setCurrentWidget(historyTable_);

    CustomTableConfig<stock::PersonBalance> b;
    b.sortFunctions = stock::personBalanceComparators;
    // One balance for each person, built from the device rows still unmatched in the history.
    for (stock::PersonBalance& g : stock::missingBalancesPerPerson(history_.unmatchedDeviceOperations))
        b.items.push_back(std::make_shared<stock::PersonBalance>(std::move(g)));
    b.cellTexts = stock::personBalanceCells;
    // The scroll label is the person's name, or empty when there is none.
    b.scrollLabel = [](const stock::PersonBalance& g) { return g.user.value_or(QString()); };
    // Sorted on column 2, in descending order.
    b.sortAscending = false;
    b.sortColumn = 2;
    b.titles = stock::personBalanceTitles();
    b.onTapText = [self](std::shared_ptr<stock::PersonBalance> g, int column) -> QCoro::Task<void> {
        if (self)
            co_await self->tapBalance(std::move(g), column);
    };
    balancesTable_ = new CustomTable<stock::PersonBalance>(std::move(b));
    balancesTable_->setObjectName(QStringLiteral("balancesTable"));
    balancesStack_->addWidget(balancesTable_);
    balancesStack_->setCurrentWidget(balancesTable_);
}

QCoro::Task<void> OperationsInOutPage::tapHistory(std::shared_ptr<InOutOperation> op, int column)
{
    // Column 5 opens the movement's devices. Any other column copies its text: the cells are
    // indexed from column - 1, and QList::value gives an empty string for an index out of range.
    if (column == 5)
        showDialogInOutDevices(this, *op);
    else
        copyCellText(this, stock::operationCells(*op).value(column - 1));
    co_return;
}

QCoro::Task<void> OperationsInOutPage::tapBalance(std::shared_ptr<stock::PersonBalance> balance, int)
{
    // A tap on any column shows the same thing: the person's unmatched rows.
    showDialogDevicesOperationCounters(this, balance->rows);
    co_return;
}

void OperationsInOutPage::scannedChanged()
{
    // The count, the grid and the choice between the message and the grid all follow scanned_.
    count_->setText(QString::number(scanned_.size()));
    grid_->setDevices(scanned_);
    scannedStack_->setCurrentIndex(scanned_.empty() ? 0 : 1);
}

void OperationsInOutPage::lookupStarted()
{
    // lookups_ counts the NSYS look-ups still running; saveInfos waits for it to reach zero.
    ++lookups_;
    lookupIndicator_->setVisible(true);
}

void OperationsInOutPage::lookupEnded()
{
    // Clamped at zero, so an extra end can never make the count negative.
    lookups_ = std::max(0, lookups_ - 1);
    lookupIndicator_->setVisible(lookups_ > 0);
}

QStringList OperationsInOutPage::endSaving()
{
    // Clears the saving flag and hands back the held codes, leaving held_ empty.
    saving_ = false;
    return std::exchange(held_, {});
}

QCoro::Task<void> OperationsInOutPage::addIMEI(QString submitted)
{
    // A code is trimmed; a blank one is no code.
    submitted = submitted.trimmed();
    if (submitted.isEmpty())
        co_return;
    // While a save runs, codes are held rather than looked up. "validate" is dropped, since a save
    // is already running.
    if (saving_) {
        // Scanned while the movement saves: kept apart from it (its list and the look-ups it
        // waits for), decided once the save has ended.
        if (submitted != QLatin1String("validate"))
            held_.append(submitted);
        imeiField_->clear();
        co_return;
    }
    // The "validate" command, typed or scanned, runs the save instead of adding a device.
    if (submitted == QLatin1String("validate")) {
        co_await saveInfos();
        co_return;
    }
    QPointer<OperationsInOutPage> self(this);
    // The field is free for the next code at once; this one is decided when its look-up ends.
    // A window open over the page keeps the keyboard (a code scanned over it came from there),
    // and so does another field being typed in (a name interrupted by a scan).
    imeiField_->clear();
    // The keyboard goes back to the IMEI field unless a modal overlay is open or another field is
    // being typed in. Without a navigator it always goes back.
    if (Navigator* nav = Navigator::of(this);
        !nav || (!nav->topModalOverlay() && !nav->isTypingIn(nav->window()->focusWidget())))
        imeiField_->setFocus();
    // Counted before the await. The matching end only runs while the page is still shown, since a
    // replaced page has no indicator left to update.
    lookupStarted();
    // stock::scanCode tells an IMEI from a serial number, and the look-up sends whichever one it
    // is.
    const stock::ScanCode scan = stock::scanCode(submitted);
    std::optional<DeviceFacts> facts;
    try {
        std::optional<QString> imei;
        std::optional<QString> serialNumber;
        if (scan.isImei)
            imei = scan.code;
        else
            serialNumber = scan.code;
        Nsys nsys = Nsys::fromSettings();
        std::optional<boost::json::value> answer = co_await nsys.getDeviceInfo(std::move(imei), std::move(serialNumber));
        // Missing facts, whether from a failed answer or a thrown error, lead to the toast below,
        // yet the code is still decided.
        facts = deviceFacts(answer);
    } catch (const std::exception& e) {
        printLine(QStringLiteral("ERROR : ") + errorText(e));
    }
    // The look-up awaited the network, so the page may have been deleted or replaced meanwhile.
    if (!stillShown(self))
        co_return;
    self->lookupEnded();
    if (!facts)
        showToast(self, QStringLiteral("Erreur lors de la récupération des informations de l'appareil sur NSYS"));
    // Decided against the list as it stands now, which may have grown during the look-up, together
    // with the unmatched history rows and the typed type.
    const stock::ScanDecision decision =
        stock::decideScan(scan.code, self->scanned_, self->history_.unmatchedDeviceOperations, self->typedType_);
    switch (decision.kind) {
    case stock::ScanDecision::Duplicate:
        showToast(self, QStringLiteral("Cet IMEI a déjà été scanné !"));
        break;
    case stock::ScanDecision::SameType:
        showDialogErrorDeviceAlreadyOperationType(self, decision.row);
        break;
    case stock::ScanDecision::Invalid:
        showToast(self, QStringLiteral("L'IMEI indiqué est invalide !"));
        break;
    case stock::ScanDecision::Add: {
        auto device = std::make_shared<InOutDevice>();
        // Each scanned device gets an id of its own. Without facts, its brand and model are empty.
        device->deviceID = uuidV1();
        device->imei = scan.code;
        device->brand = facts ? facts->brand : QString();
        device->model = facts ? facts->model : QString();
        self->scanned_.push_back(std::move(device));
        self->scannedChanged();
        break;
    }
    }
}

QCoro::Task<void> OperationsInOutPage::saveInfos()
{
    static const QString emptyList = QStringLiteral("La liste d'IMEIs ne peut pas être vide.");
    const char* refusal = nullptr;
    // The first blank field, in form order, gives the refusal; the others are not checked.
    if (isBlank(typedType_))
        refusal = "Le type d'opération ne peut pas être vide.";
    else if (isBlank(typedPerson_))
        refusal = "Le nom de l'utilisateur ne peut pas être vide.";
    else if (isBlank(typedTask_))
        refusal = "La tâche/but de l'opération ne peut pas être vide.";
    if (refusal) {
        showDialogError(this, QString::fromUtf8(refusal));
        co_return;
    }
    // A code whose look-up is still running may yet join the list: the list is checked once
    // every code submitted before the save has been decided.
    if (scanned_.empty() && lookups_ == 0) {
        showDialogError(this, emptyList);
        co_return;
    }
    QPointer<OperationsInOutPage> self(this);
    // The loading overlay stays open until a refusal or a success closes it.
    OverlayHandle spinner = Loading(this);
    // From here addIMEI holds new codes instead of deciding them.
    saving_ = true;
    // Whether an earlier sending's outcome was already unknown when this press began.
    const bool earlierUnsettled = unsettled_.has_value();
    // The mark of this sending. recordOperation gets it, and it is kept as lastSendingMark_ when
    // the outcome turns out unknown.
    const QString sending = uuidV1();
    // A refused save: the codes held apart meanwhile are submitted here as usual.
    auto refused = [&self, &spinner](const QString& message) {
        if (spinner)
            spinner->close();
        if (!stillShown(self))
            return;
        showDialogError(self, message);
        for (const QString& code : self->endSaving())
            self->addIMEI(code);
    };
    try {
        // Polls every lookupPollMs until every code submitted earlier has been decided, checking
        // the page on each round.
        while (self && self->lookups_ > 0)
            co_await QCoro::sleepFor(std::chrono::milliseconds(lookupPollMs));
        if (!stillShown(self))
            co_return;
        // Once the look-ups are done, the list may still be empty if none of them added a device.
        if (self->scanned_.empty()) {
            refused(emptyList);
            co_return;
        }
        // From a sending whose outcome is unknown, only what identifies its movement: the values
        // written are those on screen at this press.
        InOutOperation op;
        // After an unknown outcome, the same id and creation date are written again, so that a
        // second write does not make a second movement.
        if (self->unsettled_) {
            op.operationID = self->unsettled_->operationID;
            op.creationDate = self->unsettled_->creationDate;
        } else {
            // A new movement is dated by the network time, not the machine's clock.
            DateTime now = co_await Cloud::instance().time().nowUtc();
            if (!stillShown(self))
                co_return;
            op.operationID = uuidV1();
            op.creationDate = now;
        }
        op.type = self->typedType_;
        op.user = self->typedPerson_;
        op.task = self->typedTask_;
        // The vector of device pointers is copied, so scans after this point do not change the
        // list being sent.
        op.devices = std::make_shared<InOutDeviceList>(self->scanned_);
        // Set before the write, so that if the outcome is unknown the next press reuses this
        // movement's id and date.
        self->unsettled_ = op;
        // The previous sending's mark is passed only when an earlier outcome was unknown before
        // this press.
        std::optional<QString> lastUnsettled = earlierUnsettled ? self->lastSendingMark_ : std::nullopt;
        co_await stock::recordOperation(op, sending, std::move(lastUnsettled));
        if (!stillShown(self))
            co_return;
        if (spinner)
            spinner->close();
        // The held codes are taken before the page is replaced.
        const QStringList held = self->endSaving();
        showToast(self, QStringLiteral("Opération ajoutée !"));
        if (Navigator* nav = Navigator::of(self)) {
            // The fresh page takes this route; from then on stillShown is false for this page.
            auto* fresh = new MenuPage(self->user(), self->auth(), pages::OperationsInOut);
            nav->replace(fresh);
            // The fresh page has no type nor history yet to decide them.
            if (!held.isEmpty())
                showDialogError(fresh, stock::heldScansMessage(held));
        }
    } catch (const std::exception& e) {
        // Unknown, this sending is the last that may have written the movement. Known to have
        // written nothing: unless an earlier one is still unknown, the next is a movement of its
        // own.
        if (self && leftUnsettled(e))
            self->lastSendingMark_ = sending;
        else if (self && !earlierUnsettled)
            self->unsettled_.reset();
        // The message is shown through `refused`, which closes the spinner and submits the held
        // codes again.
        const QString text = errorText(e);
        printLine(QStringLiteral("ERROR : ") + text);
        QString message = QStringLiteral("L'erreur suivante est survenue :\n\n") + text;
        // When a movement may exist unseen, the message adds a note saying so.
        if (self && self->unsettled_)
            message += QStringLiteral("\n\n") + stock::unsettledOperationMessage();
        refused(message);
    }
}

// Gives a leave message while a sending's outcome is unknown, and nothing otherwise.
std::optional<QString> OperationsInOutPage::unsettledSending() const
{
    if (!unsettled_)
        return std::nullopt;
    return stock::unsettledOperationLeaveMessage();
}

} // namespace znt::gui
