#include "gui/authentication/root_page.h"

#include "auth/auth.h"
#include "cloud/cloud.h"
#include "error.h"
#include "gui/authentication/login_page.h"
#include "gui/tools/navigator.h"
#include "gui/tools/spinner.h"
#include "settings/secure_store.h"
#include "util/console.h"
#include "util/network_watcher.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace znt::gui {

QString RootPage::toString(AuthStatus status)
{
    switch (status) {
    case AuthStatus::NOT_DETERMINED: return QStringLiteral("AuthStatus.NOT_DETERMINED");
    case AuthStatus::NOT_SIGNED_IN: return QStringLiteral("AuthStatus.NOT_SIGNED_IN");
    case AuthStatus::SIGNED_IN: return QStringLiteral("AuthStatus.SIGNED_IN");
    }
    return {};
}

RootPage::RootPage(std::shared_ptr<Auth> auth, QWidget* parent) : QWidget(parent), auth_(std::move(auth))
{
    setObjectName(QStringLiteral("rootPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    spinnerArea_ = new QWidget(this);
    spinnerArea_->setObjectName(QStringLiteral("rootSpinner"));
    spinnerArea_->setAutoFillBackground(true);
    QPalette p = spinnerArea_->palette();
    p.setColor(QPalette::Window, Qt::white);
    spinnerArea_->setPalette(p);
    auto* center = new QGridLayout(spinnerArea_);
    center->addWidget(new Spinner(spinnerArea_, QColor::fromRgba(colors::firstColor)), 0, 0, Qt::AlignCenter);
    layout->addWidget(spinnerArea_);
}

RootPage::~RootPage()
{
    QObject::disconnect(connectivitySubscription_);
}

void RootPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
    if (started_)
        return;
    started_ = true;
    // The start work runs after the first frame, so the spinner shows first.
    QTimer::singleShot(0, this, [this] { startWork(); });
}

void RootPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    refresh();
}

QCoro::Task<void> RootPage::startWork()
{
    QPointer<RootPage> self(this);
    globals().appVersion = QCoreApplication::applicationVersion();
    refresh();
    NetworkWatcher& watcher = NetworkWatcher::instance();
    // Each change is the latest state: it goes to the global value at once.
    connectivitySubscription_ = connect(&watcher, &NetworkWatcher::changed, this, [this](Connectivity state) {
        latestConnectivity_ = state;
        globals().connectivityStatus = state;
    });
    initialConnectivity_ = watcher.current();
    latestConnectivity_ = initialConnectivity_;
    co_await getUserInformations();
}

QCoro::Task<void> RootPage::getUserInformations()
{
    QPointer<RootPage> self(this);
    std::shared_ptr<Auth> auth = auth_;
    User user;
    bool signedIn = false;
    try {
        SecureStore& store = Cloud::instance().secureStore();
        const std::optional<QString> username = co_await store.read(QStringLiteral("username"));
        if (!self)
            co_return;
        const std::optional<QString> password = co_await store.read(QStringLiteral("password"));
        if (!self)
            co_return;
        if (username && password) {
            // The account is read under the session an earlier start kept, as the database's
            // rules want a signed-in client; without one the read is refused and the form shows.
            const bool resumed = co_await auth->resumeSession();
            (void)resumed;
            if (!self)
                co_return;
            User account = co_await auth->getUserInfos(*username);
            if (!self)
                co_return;
            if (account.userID && account.last_connection && !account.isDeactivated()) {
                user = std::move(account);
                signedIn = true;
            }
        }
    } catch (const std::exception& e) {
        printLine(errorText(e)); // an unreadable account gives the form
        if (!self)
            co_return;
    }
    currentUser_ = signedIn ? user : User::empty();
    authStatus_ = signedIn ? AuthStatus::SIGNED_IN : AuthStatus::NOT_SIGNED_IN;
    refresh();
}

void RootPage::refresh()
{
    globals().screenWidth = width();
    globals().screenHeight = height();
    // The latest state known, not the start-up one again.
    globals().connectivityStatus = latestConnectivity_;
    if (login_) {
        login_->refresh();
        return;
    }
    if (authStatus_ == AuthStatus::NOT_DETERMINED)
        return;
    login_ = new LoginPage(currentUser_, auth_, authStatus_ == AuthStatus::SIGNED_IN, this);
    spinnerArea_->hide();
    layout()->addWidget(login_);
    login_->show();
    // The form's username field takes the keyboard, unless a dialog of the window holds it.
    if (Navigator* nav = Navigator::of(this))
        nav->focusTop();
}

} // namespace znt::gui
