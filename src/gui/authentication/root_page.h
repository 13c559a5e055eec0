#pragma once

#include "models/user.h"
#include "util/global_values.h"

#include <QCoroTask>
#include <QMetaObject>
#include <QWidget>
#include <memory>
#include <optional>

namespace znt {
class Auth;
}

namespace znt::gui {

class LoginPage;

// The start page: a spinner, then the sign-in page, as a form or signing in at once with the
// stored login when its account was signed in before and is not deactivated. While it lives
// it keeps the window size, the version and the network state in the global values.
class RootPage : public QWidget {
    Q_OBJECT
public:
    enum class AuthStatus { NOT_DETERMINED, NOT_SIGNED_IN, SIGNED_IN };
    static QString toString(AuthStatus status); // "AuthStatus.NOT_SIGNED_IN"

    explicit RootPage(std::shared_ptr<Auth> auth, QWidget* parent = nullptr);
    ~RootPage() override;

    AuthStatus authStatus() const { return authStatus_; }
    const User& currentUser() const { return currentUser_; }
    LoginPage* loginPage() const { return login_; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<void> startWork();
    QCoro::Task<void> getUserInformations();
    void refresh();

    std::shared_ptr<Auth> auth_;
    AuthStatus authStatus_ = AuthStatus::NOT_DETERMINED;
    User currentUser_;
    std::optional<Connectivity> initialConnectivity_;
    std::optional<Connectivity> latestConnectivity_;
    QMetaObject::Connection connectivitySubscription_;
    bool started_ = false;
    QWidget* spinnerArea_;
    LoginPage* login_ = nullptr;
};

} // namespace znt::gui
