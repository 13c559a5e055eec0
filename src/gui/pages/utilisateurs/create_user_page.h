#pragma once

#include "auth/staff_form.h"
#include "gui/tools/leave_question.h"
#include "gui/tools/overlay.h"
#include "models/user.h"

#include <QCoroTask>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace znt {
class Auth;
}

namespace znt::gui {

class PageScaffold;
class PopupMenu;

// The administrators' form of one staff account: empty to create an account (the username is
// derived from the names, a password generated), filled from `editedUser` to edit, deactivate
// or delete one. Passwords are written as salted hashes; in edit mode the field starts empty
// and an empty field keeps the stored password. Every completed action and the way back open
// the staff list (MenuPage with index 0) in place of the form.
class CreateUserPage : public QWidget, public HoldsUnsettledSending {
    Q_OBJECT
public:
    CreateUserPage(User user, std::shared_ptr<Auth> auth, std::optional<User> editedUser, QWidget* parent = nullptr);

    std::optional<QString> unsettledSending() const override;

    bool isEditMode() const { return editedUser_.has_value(); }

    // Parts of the form.
    QLineEdit* firstnameField() const { return firstname_; }
    QLineEdit* lastnameField() const { return lastname_; }
    QLineEdit* usernameField() const { return username_; }
    QLineEdit* passwordField() const { return password_; }
    QToolButton* keyButton() const { return key_; }
    QComboBox* roleSelector() const { return role_; }
    QPushButton* validateButton() const;
    QToolButton* moreButton() const { return more_; }
    PopupMenu* moreMenu() const { return moreMenu_; }
    PageScaffold* scaffold() const { return scaffold_; }
    const std::optional<QString>& passwordValue() const { return passwordValue_; }

    // The form's operations.
    void reloadUsername();
    void generateRandomPassword();
    void copyPassword(); // the long press on the password field
    void showDialogChangePassword();
    void showDialogDeactivateUser();
    void showDialogDeleteUser();
    QCoro::Task<void> saveInfos();
    void onWillPop();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QCoro::Task<void> deactivateAccount();
    QCoro::Task<void> deleteAccount();
    // After a write of the edited account whose outcome is unknown: reads it again and takes
    // its stored state; false, saying so, when it is no longer stored (nothing may be written).
    // True at once when every write is settled. Fails as a read fails.
    QCoro::Task<bool> readAgainIfUnsettled();
    // After a write: the spinner closes and the staff list opens; after a failure: the error is
    // printed and shown, and the form stays.
    static void closeThenOpenUsersList(const QPointer<CreateUserPage>& self, const OverlayHandle& spinner);
    static void reportWriteFailure(const QPointer<CreateUserPage>& self, const OverlayHandle& spinner,
                                   const std::exception& e, const QString& afterwards = {});
    bool refuseOwnAccount(const QString& refusal);
    void openUsersList();

    User user_;
    std::shared_ptr<Auth> auth_;
    std::optional<User> editedUser_;
    std::optional<QString> passwordValue_;
    // The new account's sendings whose outcome is unknown, until one is known.
    std::optional<UnsettledAccount> unsettled_;
    // An edit, deactivation or deletion of the edited account whose outcome is unknown: the
    // next write reads the account again first.
    bool unsettledEdit_ = false;
    qint64 state_ = 0;

    PageScaffold* scaffold_ = nullptr;
    QLineEdit* firstname_;
    QLineEdit* lastname_;
    QLineEdit* username_;
    QLineEdit* password_;
    QToolButton* key_;
    QComboBox* role_;
    QWidget* validate_;
    QToolButton* more_ = nullptr;
    PopupMenu* moreMenu_ = nullptr;
    QTimer longPress_;
};

} // namespace znt::gui
