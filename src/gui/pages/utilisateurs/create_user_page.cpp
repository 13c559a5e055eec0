/*
 * Builds the staff-account form and sends its writes to the cloud store. In create mode the
 * username follows the names and the key button generates a password. In edit mode the fields come
 * from the edited user, and a menu offers deactivation and deletion. saveInfos, deactivateAccount
 * and deleteAccount are coroutines: each keeps a QPointer to the page, shows a spinner, and
 * replaces the page with the staff list on success or reports the error on failure. unsettled_ and
 * unsettledEdit_ carry writes whose outcome is unknown across attempts, so a retry resends the
 * same records or first reads the account again.
 */
#include "gui/pages/utilisateurs/create_user_page.h"

#include "auth/page_access.h"
#include "auth/password_hash.h"
#include "auth/staff_form.h"
#include "cloud/cloud.h"
#include "cloud/own_record.h"
#include "error.h"
#include "gui/menu/menu_page.h"
#include "gui/tools/app_exit.h"
#include "gui/tools/centered_button.h"
#include "gui/tools/connectivity_wrapper.h"
#include "gui/tools/dialogs.h"
#include "gui/tools/icons.h"
#include "gui/tools/loading.h"
#include "gui/tools/navigator.h"
#include "gui/tools/page_scaffold.h"
#include "gui/tools/popup_menu.h"
#include "gui/tools/toast.h"
#include "util/console.h"
#include "util/global_values.h"
#include "util/uuid.h"

#include <QClipboard>
#include <QComboBox>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace znt::gui {

namespace {

// QColor::name() with no argument gives "#rrggbb" and drops the alpha channel; used only for
// opaque colours in style sheets.
QString css(QRgb rgb) { return QColor::fromRgba(rgb).name(); }

// A raised card holding a caption in the first colour and its field.
QFrame* card(const QString& caption, QWidget* field, QWidget* trailing = nullptr)
{
    // The object name scopes the style-sheet selector to this frame, so the caption and field
    // inside do not inherit the white background and rounded corners.
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("formCard"));
    frame->setStyleSheet(QStringLiteral("QFrame#formCard { background: white; border-radius: 6px; }"));
    // The effect is parented to the frame, and setGraphicsEffect gives the frame ownership of it.
    auto* shadow = new QGraphicsDropShadowEffect(frame);
    shadow->setBlurRadius(10);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 70));
    frame->setGraphicsEffect(shadow);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(14, 8, 8, 8);
    layout->setSpacing(2);
    auto* label = new QLabel(caption);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; font-weight: 600;").arg(css(colors::firstColor)));
    layout->addWidget(label);
    auto* row = new QHBoxLayout;
    // Stretch 1 gives the field the row's spare width; the optional trailing button stays at its
    // size hint.
    row->addWidget(field, 1);
    if (trailing)
        row->addWidget(trailing);
    layout->addLayout(row);
    return frame;
}

// A borderless, transparent line edit whose hint uses the first colour at alpha 110 of 255 and
// whose typed text is black. The style also sets the character shown in password echo mode.
QLineEdit* field(const QString& hint, const QString& objectName)
{
    auto* f = new QLineEdit;
    f->setObjectName(objectName);
    f->setPlaceholderText(hint);
    f->setFrame(false);
    QPalette p = f->palette();
    QColor pale = QColor::fromRgba(colors::firstColor);
    pale.setAlpha(110);
    p.setColor(QPalette::PlaceholderText, pale);
    p.setColor(QPalette::Text, Qt::black);
    f->setPalette(p);
    f->setStyleSheet(QStringLiteral("QLineEdit { border: none; background: transparent; font-size: 16px;"
                                    " lineedit-password-character: 8226; }"));
    return f;
}

// A dialog button with the given background and white text that runs `action` when pressed.
DialogButton actionButton(const QString& text, QRgb colour, std::function<void()> action)
{
    return DialogButton{text, QColor::fromRgba(colour), QColor::fromRgba(colors::whiteColor), std::move(action)};
}

} // namespace

// Whether `editedUser` holds a value decides the mode for the page's whole life; isEditMode just
// tests it.
CreateUserPage::CreateUserPage(User user, std::shared_ptr<Auth> auth, std::optional<User> editedUser, QWidget* parent)
    : QWidget(parent), user_(std::move(user)), auth_(std::move(auth)), editedUser_(std::move(editedUser))
{
    setObjectName(QStringLiteral("createUserPage"));
    // Lets the page hold keyboard focus, so keyPressEvent can see a back request.
    setFocusPolicy(Qt::StrongFocus);

    auto* column = new QWidget;
    column->setStyleSheet(QStringLiteral("background: white;"));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(18);

    firstname_ = field(QStringLiteral("John"), QStringLiteral("firstnameField"));
    lastname_ = field(QStringLiteral("Doe"), QStringLiteral("lastnameField"));
    auto* names = new QHBoxLayout;
    names->setSpacing(18);
    names->addWidget(card(QStringLiteral("Prénom"), firstname_), 1);
    names->addWidget(card(QStringLiteral("Nom de famille"), lastname_), 1);
    layout->addLayout(names);

    username_ = field(QStringLiteral("JohnD"), QStringLiteral("usernameField"));
    // The username is the record's key. In create mode reloadUsername fills it, and in edit mode
    // it must stay the edited account's key. With NoFocus, Tab and clicks never land on it.
    username_->setReadOnly(true);
    username_->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(card(QStringLiteral("Identifiant"), username_));

    password_ = field(QStringLiteral("azerty"), QStringLiteral("passwordField"));
    password_->setEchoMode(QLineEdit::Password);
    // The page watches the password field's mouse events to time a long press; see eventFilter.
    password_->installEventFilter(this);
    key_ = new QToolButton;
    key_->setObjectName(QStringLiteral("keyButton"));
    key_->setIcon(icon(IconName::Key, QColor::fromRgba(colors::firstColor), 24));
    key_->setIconSize(QSize(24, 24));
    key_->setAutoRaise(true);
    key_->setCursor(Qt::PointingHandCursor);
    layout->addWidget(card(QStringLiteral("Mot de passe"), password_, key_));

    role_ = new QComboBox;
    role_->setObjectName(QStringLiteral("roleSelector"));
    role_->addItems(staffRoles());
    // No role starts selected, so currentText() is empty until the user picks one.
    role_->setCurrentIndex(-1);
    role_->setStyleSheet(QStringLiteral("QComboBox { color: %1; font-size: 16px; border: none; background: transparent; }")
                             .arg(css(colors::firstColor)));
    layout->addWidget(card(QStringLiteral("Type d'utilisateur"), role_));

    validate_ = new CenteredButton(QColor::fromRgba(colors::firstColor), [this] { saveInfos(); },
                                   QColor::fromRgba(colors::whiteColor), QColor::fromRgba(colors::whiteColor));
    layout->addWidget(validate_, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(column);

    // The page content scrolls inside the scaffold, and the connectivity wrapper goes around the
    // whole scaffold.
    scaffold_ = new PageScaffold(QStringLiteral("Utilisateurs"), scroll);
    // The scaffold's back arrow goes through onWillPop, like the keyboard back request, so leaving
    // always asks first.
    scaffold_->setBackAction([this] { onWillPop(); });
    auto* wrapper = new MyConnectivityWidgetWrapper(scaffold_);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->addWidget(wrapper);

    if (editedUser_) {
        const User& e = *editedUser_;
        scaffold_->setSubtitle(e.firstname.value_or(QString()) + QStringLiteral(" ") + e.lastname.value_or(QString()));
        firstname_->setText(e.firstname.value_or(QString()));
        lastname_->setText(e.lastname.value_or(QString()));
        username_->setText(e.username.value_or(QString()));
        // The stored password is a hash: it is never shown; the field starts empty.
        const QString type = e.type.value_or(QString());
        // A stored type missing from staffRoles() is added as an item so findText finds it and a
        // save keeps it. An empty type makes findText return -1, so nothing is selected.
        if (!type.isEmpty() && role_->findText(type) < 0)
            role_->addItem(type);
        role_->setCurrentIndex(role_->findText(type));
        // The form has no state field, so the record's state is kept here and sent back unchanged
        // by saveInfos. A missing state reads as 0.
        state_ = e.state.value_or(0);

        more_ = new QToolButton;
        more_->setObjectName(QStringLiteral("moreButton"));
        more_->setIcon(icon(IconName::MoreVert, Qt::white, 24));
        more_->setIconSize(QSize(24, 24));
        more_->setToolTip(QStringLiteral("Plus d'actions"));
        more_->setAutoRaise(true);
        more_->setCursor(Qt::PointingHandCursor);
        more_->setStyleSheet(QStringLiteral("QToolButton { border: none; }"));
        // The menu is parented to the page, so it lives as long as the form.
        moreMenu_ = new PopupMenu(this);
        moreMenu_->setObjectName(QStringLiteral("moreMenu"));
        moreMenu_->addEntry(IconName::PersonOff, QStringLiteral("Désactiver l'utilisateur"), colors::deepOrange,
                            QStringLiteral("deactivateAction"), [this] { showDialogDeactivateUser(); });
        moreMenu_->addEntry(IconName::Delete, QStringLiteral("Supprimer l'utilisateur"), colors::redColor,
                            QStringLiteral("deleteAction"), [this] { showDialogDeleteUser(); });
        // The menu opens under the button on each click; its entries open the confirmation
        // dialogs.
        connect(more_, &QToolButton::clicked, moreMenu_, [this] { moreMenu_->popupUnder(more_); });
        scaffold_->addAction(more_);
        key_->setToolTip(QStringLiteral("Changer le mot de passe"));
        // In edit mode the key button first asks for confirmation. The new password is written
        // only when the form is saved.
        connect(key_, &QToolButton::clicked, this, &CreateUserPage::showDialogChangePassword);
    } else {
        scaffold_->setSubtitle(QStringLiteral("Créer un utilisateur"));
        // Only in create mode does the username follow the name fields.
        connect(firstname_, &QLineEdit::textChanged, this, &CreateUserPage::reloadUsername);
        connect(lastname_, &QLineEdit::textChanged, this, &CreateUserPage::reloadUsername);
        key_->setToolTip(QStringLiteral("Générer un mot de passe"));
        connect(key_, &QToolButton::clicked, this, &CreateUserPage::generateRandomPassword);
    }
    // Return in the first name moves to the last name; Return in the last name just drops focus
    // and does not submit.
    connect(firstname_, &QLineEdit::returnPressed, lastname_, [this] { lastname_->setFocus(); });
    connect(lastname_, &QLineEdit::returnPressed, lastname_, [this] { lastname_->clearFocus(); });

    // A one-shot timer of 500 ms. eventFilter starts it on a left press and stops it on release,
    // move or leave. Only a press held still for 500 ms reaches copyPassword.
    longPress_.setSingleShot(true);
    longPress_.setInterval(500);
    connect(&longPress_, &QTimer::timeout, this, &CreateUserPage::copyPassword);
}

// validate_ is stored as a QWidget*. The cast holds because the constructor always creates a
// CenteredButton.
QPushButton* CreateUserPage::validateButton() const { return static_cast<CenteredButton*>(validate_)->button(); }

// Builds the username from the current names. If deriveUsername returns nullopt, the field keeps
// its last text.
void CreateUserPage::reloadUsername()
{
    // The username is the new account's key: while a sending's outcome is unknown (its account
    // may be stored), a corrected name changes the record sent again, never its key.
    if (unsettled_)
        return;
    // A failure here is only printed, because this runs on every keystroke; the field keeps its
    // previous text.
    try {
        if (const std::optional<QString> name = deriveUsername(firstname_->text(), lastname_->text()))
            username_->setText(*name);
    } catch (const std::exception& e) {
        printLine(errorText(e));
    }
}

// Keeps the generated password in passwordValue_ so a long press can copy it. On failure an error
// dialog appears and the field is unchanged.
void CreateUserPage::generateRandomPassword()
{
    try {
        passwordValue_ = generateStaffPassword();
        password_->setText(*passwordValue_);
    } catch (const std::exception& e) {
        showDialogError(this, QStringLiteral("L'erreur suivante est survenue :\n\n") + errorText(e));
    }
}

void CreateUserPage::copyPassword()
{
    // Nothing is copied until a password is generated or a save records the typed one; an empty
    // value is skipped too.
    if (!passwordValue_ || passwordValue_->isEmpty())
        return;
    QGuiApplication::clipboard()->setText(*passwordValue_);
    showToast(this, QStringLiteral("Copié !"));
}

// Only the password field is watched. Returning the base result lets every event still reach the
// field.
bool CreateUserPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == password_) {
        // Any move or leave after the press cancels the copy, so a drag to select text does not
        // trigger it.
        if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            longPress_.start();
        else if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseMove
                 || event->type() == QEvent::Leave)
            longPress_.stop();
    }
    return QWidget::eventFilter(watched, event);
}

void CreateUserPage::showDialogChangePassword()
{
    // The handle is shared so the button closures can close the dialog. It is filled only after
    // showDialog returns, and the QPointer turns null if the overlay is already gone.
    auto handle = std::make_shared<QPointer<Overlay>>();
    DialogSpec spec;
    spec.title = QStringLiteral("Changer le mot de passe");
    spec.message = QStringLiteral("Voulez-vous vraiment changer le mot de passe de cet utilisateur ?");
    // "Changer" closes the dialog, then generates and shows a new password. Nothing is written
    // until the form is saved.
    spec.buttons = {cancelButton(handle), actionButton(QStringLiteral("Changer"), colors::firstColor, [this, handle] {
                        if (*handle)
                            (*handle)->close();
                        generateRandomPassword();
                    })};
    *handle = showDialog(this, spec);
}

// Reads the form, validates it and writes the account: a merge of the record in edit mode, a
// guarded creation in create mode. On success it opens the staff list; on failure it records which
// writes may have landed.
QCoro::Task<void> CreateUserPage::saveInfos()
{
    // Every later use of the page after a co_await goes through `self`, which turns null if the
    // page was destroyed while waiting.
    QPointer<CreateUserPage> self(this);
    StaffFormValues values{firstname_->text().trimmed(), lastname_->text().trimmed(), username_->text().trimmed(),
                           password_->text(), role_->currentText(), state_};
    // The password as typed, also when empty, becomes the value a long press copies.
    passwordValue_ = values.password;
    // The checks are told whether this is a creation. Any error is shown and nothing is sent.
    if (const std::optional<QString> error = staffFormError(values, !isEditMode())) {
        showDialogError(this, *error);
        co_return;
    }
    const QString path = *staffRecordPath(values.username); // the checks refused unusable keys
    const OverlayHandle spinner = Loading(this);
    // Taken before this attempt changes unsettled_, so the catch can tell whether an earlier
    // sending was still unknown.
    const bool earlierUnsettled = unsettled_.has_value();
    // A fresh mark for each attempt. It tags this sending's record and becomes lastSending if the
    // outcome stays unknown.
    const QString mark = uuidV1();
    try {
        std::optional<QString> hash;
        // Reusing the hash of an unknown sending with the same password makes the retried record
        // match what may already be stored. An empty password yields no hash, so the stored one is
        // kept.
        if (earlierUnsettled && unsettled_->password == values.password)
            hash = unsettled_->passwordHash; // the record of the sending whose outcome is unknown
        else if (!values.password.isEmpty())
            hash = hashPassword(values.password);
        if (isEditMode()) {
            // After a write of the account whose outcome is unknown, what the form does not show
            // (its state) is taken as stored, and an account deleted meanwhile is not made again.
            const bool stillStored = co_await self->readAgainIfUnsettled();
            // On a gone page or a gone account, the spinner closes and nothing is written.
            // readAgainIfUnsettled has already shown the dialog for the gone account.
            if (!self || !stillStored) {
                if (spinner)
                    spinner->close();
                co_return;
            }
            // The state may have just been refreshed from the store by the re-read.
            values.state = self->state_;
            co_await firebaseUpdateData(staffRecordUpdate(values, hash), path);
        } else {
            // The username is the record's key: an existing account is never overwritten, also
            // when another administrator creates it at the same moment. Until a sending's outcome
            // is known, the form's records are its own: found stored, the account is this one.
            UnsettledAccount sending = unsettled_.value_or(UnsettledAccount{});
            // The records of earlier unknown sendings stay, and this one is appended, so
            // createStaffRecord learns every record that may already be stored under the name.
            sending.password = values.password;
            sending.passwordHash = hash.value_or(QString());
            sending.records.push_back(markedBySending(staffRecordUpdate(values, hash), mark));
            // Copied because `sending` is moved into unsettled_ on the next lines.
            std::vector<boost::json::value> own = sending.records;
            std::optional<QString> lastUnsettled = sending.lastSending;
            // Stored before the await, so unsettledSending and the catch both see this sending
            // while it is in flight.
            unsettled_ = std::move(sending);
            const bool created = co_await createStaffRecord(values, hash, mark, std::move(lastUnsettled), std::move(own));
            // Found taken: none of the form's records landed. Clearing unsettled_ first lets
            // reloadUsername derive again from the names.
            if (self && !created) {
                self->unsettled_.reset(); // another account holds the name: none of these landed
                self->reloadUsername();
                if (spinner)
                    spinner->close();
                showDialogError(this, staffUsernameTakenMessage(values.username));
                co_return;
            }
        }
        // The page was destroyed during the write, so there is nothing left to navigate from.
        if (!self)
            co_return;
        openUsersList();
    } catch (const std::exception& e) {
        // Unknown, this sending is the last that may have written the account. Known to have
        // written nothing: unless an earlier one is still unknown, the next draws its own salt.
        QString afterwards;
        // Once an edit write is unknown, the flag stays set until readAgainIfUnsettled reads the
        // account again.
        if (self && self->isEditMode()) {
            self->unsettledEdit_ = self->unsettledEdit_ || leftUnsettled(e);
            if (leftUnsettled(e))
                afterwards = staffEditUnsettledMessage();
        } else if (self) {
            // For example, attempt 1 times out and keeps unsettled_ with lastSending = mark1.
            // Attempt 2 with the same password reuses the hash and then fails with a known
            // failure. Because earlierUnsettled is true, unsettled_ stays and the message is
            // added.
            if (leftUnsettled(e) && self->unsettled_)
                self->unsettled_->lastSending = mark;
            else if (!earlierUnsettled)
                self->unsettled_.reset();
            if (self->unsettled_)
                afterwards = staffAccountUnsettledMessage();
        }
        // The error is always printed; the dialog appears only while the page exists, with the
        // note on the unknown write after a blank line.
        reportWriteFailure(self, spinner, e, afterwards);
    }
}

// Called only in edit mode, so editedUser_ holds a value. Without an unknown write it returns true
// without reading.
QCoro::Task<bool> CreateUserPage::readAgainIfUnsettled()
{
    if (!unsettledEdit_)
        co_return true;
    QPointer<CreateUserPage> self(this);
    const QString username = editedUser_->username.value_or(QString());
    GetDataArgs args = GetDataArgs::atPath(*staffRecordPath(editedUser_->username));
    std::optional<boost::json::value> stored = co_await firebaseGetData(std::move(args));
    if (!self)
        co_return false;
    // A missing value or a non-object counts as deleted. The dialog names the account, and the
    // caller writes nothing.
    if (!stored || !stored->is_object()) {
        showDialogError(this, staffAccountGoneMessage(username));
        co_return false;
    }
    // The stored record is now known, so later writes skip the read until another outcome is
    // unknown.
    unsettledEdit_ = false;
    state_ = User::fromJson(stored->as_object()).state.value_or(0);
    editedUser_->state = state_;
    co_return true;
}

// Returns true when the action must not go ahead: a toast for the signed-in user's own account, or
// a dialog for an unusable username. Callers reach this only with editedUser_ set.
bool CreateUserPage::refuseOwnAccount(const QString& refusal)
{
    if (user_.username == editedUser_->username) {
        showToast(this, refusal);
        return true;
    }
    // This check is what lets deactivateAccount and deleteAccount dereference staffRecordPath
    // without testing it.
    if (!staffRecordPath(editedUser_->username)) {
        // Without a usable username the path would be the whole list of accounts.
        showDialogError(this, QStringLiteral("L'identifiant de l'utilisateur est invalide."));
        return true;
    }
    return false;
}

void CreateUserPage::showDialogDeactivateUser()
{
    // Only edit mode builds the menu that calls this; the check also guards direct callers.
    if (!editedUser_)
        return;
    auto handle = std::make_shared<QPointer<Overlay>>();
    DialogSpec spec;
    spec.title = QStringLiteral("Désactiver un utilisateur");
    spec.titleCentered = true;
    spec.message = QStringLiteral("En désactivant cet utilisateur, il ne pourra plus se connecter à l'application.");
    spec.buttons = {cancelButton(handle), actionButton(QStringLiteral("Désactiver"), colors::deepOrange, [this] {
                        if (!refuseOwnAccount(QStringLiteral("Vous ne pouvez pas vous désactiver !")))
                            deactivateAccount();
                    })};
    *handle = showDialog(this, spec);
}

void CreateUserPage::showDialogDeleteUser()
{
    if (!editedUser_)
        return;
    auto handle = std::make_shared<QPointer<Overlay>>();
    DialogSpec spec;
    spec.title = QStringLiteral("Supprimer un utilisateur");
    spec.titleCentered = true;
    spec.message = QStringLiteral(
        "Attention ! En supprimant cet utilisateur, vous ne pourrez plus jamais récupérer de données le concernant.\n"
        "Vérifiez qu'il ne reste aucune donnée le concernant dans l'application avant de le supprimer.");
    spec.buttons = {cancelButton(handle), actionButton(QStringLiteral("Supprimer"), colors::redColor, [this] {
                        if (!refuseOwnAccount(QStringLiteral("Vous ne pouvez pas vous supprimer !")))
                            deleteAccount();
                    })};
    *handle = showDialog(this, spec);
}

// Merges state -1 into the edited account and opens the staff list. It first reads the account
// again if an earlier write's outcome is unknown.
QCoro::Task<void> CreateUserPage::deactivateAccount()
{
    QPointer<CreateUserPage> self(this);
    const QString path = *staffRecordPath(editedUser_->username);
    const OverlayHandle spinner = Loading(this);
    try {
        // A merge into an account deleted meanwhile would make a record of it again.
        const bool stillStored = co_await readAgainIfUnsettled();
        if (!self || !stillStored) {
            if (spinner)
                spinner->close();
            co_return;
        }
        boost::json::object update;
        update["state"] = -1;
        co_await firebaseUpdateData(std::move(update), path);
        // The local copy follows the store, so it stays consistent while the page is still alive.
        if (self)
            self->editedUser_->state = -1;
        closeThenOpenUsersList(self, spinner);
    } catch (const std::exception& e) {
        if (self)
            self->unsettledEdit_ = self->unsettledEdit_ || leftUnsettled(e);
        reportWriteFailure(self, spinner, e, leftUnsettled(e) ? staffDeactivationUnsettledMessage() : QString());
    }
}

// Removes the edited account's record. Unlike deactivation, no re-read comes first, since a
// removal writes no record back.
QCoro::Task<void> CreateUserPage::deleteAccount()
{
    QPointer<CreateUserPage> self(this);
    const QString path = *staffRecordPath(editedUser_->username);
    const OverlayHandle spinner = Loading(this);
    try {
        co_await firebaseRemoveData(path);
        closeThenOpenUsersList(self, spinner);
    } catch (const std::exception& e) {
        if (self)
            self->unsettledEdit_ = self->unsettledEdit_ || leftUnsettled(e);
        reportWriteFailure(self, spinner, e, leftUnsettled(e) ? staffDeletionUnsettledMessage() : QString());
    }
}

// Does nothing once the page is gone. Otherwise it closes the spinner, then replaces the form with
// the staff list.
void CreateUserPage::closeThenOpenUsersList(const QPointer<CreateUserPage>& self, const OverlayHandle& spinner)
{
    if (!self)
        return;
    if (spinner)
        spinner->close();
    self->openUsersList();
}

void CreateUserPage::reportWriteFailure(const QPointer<CreateUserPage>& self, const OverlayHandle& spinner,
                                        const std::exception& e, const QString& afterwards)
{
    printLine(errorText(e));
    if (spinner)
        spinner->close();
    if (self)
        showDialogError(self, QStringLiteral("L'erreur suivante est survenue :\n\n") + errorText(e)
                                  + (afterwards.isEmpty() ? QString() : QStringLiteral("\n\n") + afterwards));
}

// While a creation's outcome is unknown, returns a message naming the username now in the field;
// otherwise nullopt.
std::optional<QString> CreateUserPage::unsettledSending() const
{
    if (!unsettled_)
        return std::nullopt;
    return staffAccountUnsettledLeaveMessage(username_->text().trimmed());
}

// replace() puts the staff list in the form's place on the navigator; a page with no navigator
// does nothing.
void CreateUserPage::openUsersList()
{
    if (Navigator* nav = Navigator::of(this))
        nav->replace(new MenuPage(user_, auth_, pages::Users));
}

void CreateUserPage::onWillPop()
{
    QPointer<CreateUserPage> self(this);
    // The answer may come after the page is destroyed, so the callback goes through the guarded
    // pointer.
    leaveAskingFirst(this, [self] {
        if (self)
            self->openUsersList();
    });
}

void CreateUserPage::keyPressEvent(QKeyEvent* event)
{
    // A back request takes the same path as the back arrow; other keys keep their default
    // handling.
    if (isBackRequest(event)) {
        onWillPop();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace znt::gui
