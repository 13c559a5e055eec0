#pragma once

#include "models/user.h"

#include <QCoroTask>
#include <QWidget>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace znt {
class Auth;
}

namespace znt::gui {

class MyConnectivityWidgetWrapper;

// The sign-in page, shown inside the root page: a form (username, password, "Se connecter"),
// or, in automatic mode, the logo while it signs in with the stored login. A successful
// sign-in records the anonymous user id and the time on the account, keeps the login for the
// next start (typed sign-in) and replaces the route by the menu.
class LoginPage : public QWidget {
    Q_OBJECT
public:
    static const QString kFailureMessage;

    LoginPage(User user, std::shared_ptr<Auth> auth, bool autoLogin, QWidget* parent = nullptr);

    // One "•" per character; nothing for an absent or empty text.
    static std::optional<QString> obscureText(const std::optional<QString>& text);

    // Builds the page's view again from its state: the form or the logo, the texts, the
    // offline banner from the network state known now.
    void refresh();

    bool isAutoLogin() const { return autoLogin_; }
    bool isLoading() const { return isLoading_; }
    const User& user() const { return user_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QCoro::Task<void> getKeepUsernamePassword();
    QCoro::Task<void> login();
    void submit();
    bool checkFields();
    void showDialogLeave();
    void refused();

    User user_;
    std::shared_ptr<Auth> auth_;
    bool autoLogin_;
    bool isLoading_ = false;
    bool signedIn_ = false;
    bool passwordHidden_ = true;
    QString formUsername_;
    QString formPassword_;
    std::optional<QString> keepUsername_;
    std::optional<QString> keepPassword_;

    MyConnectivityWidgetWrapper* connectivity_;
    QStackedWidget* views_;
    QWidget* autoView_;
    QWidget* formView_;
    QLineEdit* username_;
    QLineEdit* password_;
    QLabel* usernameLabel_;
    QLabel* passwordLabel_;
    QLabel* usernameError_;
    QLabel* passwordError_;
    QAction* eye_;
    QPushButton* button_;
};

} // namespace znt::gui
