#include "app_fixture.h"

#include "cloud/cloud.h"
#include "gui/authentication/login_page.h"
#include "gui/authentication/root_page.h"
#include "gui/menu/drawer_page.h"
#include "gui/menu/expandable_onglet.h"
#include "gui/menu/lateral_menu_page.h"
#include "gui/menu/menu_page.h"
#include "gui/menu/onglet.h"
#include "gui/tools/app_exit.h"
#include "gui/tools/dialogs.h"
#include "gui/tools/main_window.h"
#include "gui/tools/navigator.h"
#include "gui/tools/overlay.h"
#include "gui/tools/page_scaffold.h"
#include "json/json_value.h"
#include "settings/settings.h"
#include "standin/realtime_db.h"
#include "support/gui_helpers.h"
#include "support/standin_fixture.h"
#include "util/network_watcher.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace testing_support {

namespace bj = boost::json;
using namespace znt::gui;

void AppTest::SetUp()
{
    standin = std::make_unique<standin::Standin>();
    QString error;
    ASSERT_TRUE(standin->start({}, 0, &error)) << error.toStdString();
    QFile demo(QStringLiteral(ZNT_DEMO_DATA));
    ASSERT_TRUE(demo.open(QIODevice::ReadOnly)) << ZNT_DEMO_DATA;
    standin->setState(znt::json::parse(demo.readAll()).as_object()); // the whole demo state, addresses filled
    // The demo's newer release would put its notice over every flow: a test that wants it puts it back.
    demoUpdateFeed = standin->section("update_feed");
    standin->section("update_feed") = bj::object{};
    // As a real project's rules want: the database answers only a signed-in client.
    standin->database().setRequireSignIn(true);
    ASSERT_TRUE(dataDir.isValid() && keyDir.isValid());
    settings = standinSettingsJson(*standin);
    settings["service_account_key_file"] = provideTestServiceAccount(*standin, keyDir.path()).toStdString();
    // The watcher is set to Wifi before any app starts, so each start sees the same connectivity.
    znt::NetworkWatcher::instance().setState(znt::Connectivity::Wifi);
}

void AppTest::TearDown()
{
    stopApp();
    setAppCloseHandler(nullptr);
    standin.reset();
}

void AppTest::startApp()
{
    // A second call drops the running app, so each start is a new window over the same dataDir.
    stopApp();
    app = std::make_unique<Application>(znt::Settings::fromJson(settings, QStringLiteral("test settings")));
    app->start(dataDir.path());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app->window()));
    // The wait also ends when the current page is not a RootPage, so a route that skips the root
    // page does not time out.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        auto* root = qobject_cast<RootPage*>(current());
        return !root || root->authStatus() != RootPage::AuthStatus::NOT_DETERMINED;
    }, 5000));
}

void AppTest::stopApp()
{
    if (!app)
        return;
    app->window()->navigator()->replace(new QWidget); // the pages go while the Cloud is still there
    // The event loop runs once, so the replaced pages are gone before the Application itself is
    // destroyed.
    QTest::qWait(1);
    app.reset();
}

MainWindow& AppTest::window() const { return *app->window(); }
Navigator& AppTest::navigator() const { return *app->window()->navigator(); }
QWidget* AppTest::current() const { return app ? navigator().current() : nullptr; }

void AppTest::typeText(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        // ASCII goes through keyClick. Any other character, such as 'é', is sent as a text event
        // with Key_unknown.
        if (c.unicode() < 128)
            QTest::keyClick(widget, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

void AppTest::typeSignIn(const QString& username, const QString& password)
{
    ASSERT_TRUE(waitForForm());
    // The cast is valid because waitForForm just confirmed that current() is a RootPage.
    LoginPage* form = qobject_cast<RootPage*>(current())->loginPage();
    auto* user = form->findChild<QLineEdit*>(QStringLiteral("usernameField"));
    auto* pass = form->findChild<QLineEdit*>(QStringLiteral("passwordField"));
    // Both fields are cleared so that a second sign-in on the same form starts empty.
    user->clear();
    pass->clear();
    QTest::mouseClick(user, Qt::LeftButton);
    typeText(user, username);
    QTest::mouseClick(pass, Qt::LeftButton);
    typeText(pass, password);
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("loginButton")), Qt::LeftButton);
}

MenuPage* AppTest::waitForMenu()
{
    (void)QTest::qWaitFor([&] { return qobject_cast<MenuPage*>(current()) || navigator().topModalOverlay(); }, 8000);
    return qobject_cast<MenuPage*>(current());
}

bool AppTest::waitForForm()
{
    return QTest::qWaitFor([&] {
        auto* root = qobject_cast<RootPage*>(current());
        return root && root->authStatus() == RootPage::AuthStatus::NOT_SIGNED_IN && root->loginPage()
            && root->loginPage()->isVisible();
    }, 5000);
}

QString AppTest::waitForDialogText()
{
    QString text;
    (void)QTest::qWaitFor([&] {
        const QList<Overlay*> overlays = navigator().overlays();
        // Overlays are scanned from last to first, taking the message of the first open one that
        // has a dialogMessage label.
        for (auto it = overlays.crbegin(); it != overlays.crend() && text.isEmpty(); ++it)
            if ((*it)->isOpen())
                if (auto* label = (*it)->findChild<QLabel*>(QStringLiteral("dialogMessage")))
                    text = label->text();
        return !text.isEmpty();
    }, 5000);
    return text;
}

Overlay* AppTest::openDialog(const QString& title) const
{
    // Returns the first open overlay whose dialogTitle label matches exactly, or null.
    for (Overlay* o : navigator().overlays())
        if (auto* t = o->findChild<QLabel*>(QStringLiteral("dialogTitle")); t && t->text() == title && o->isOpen())
            return o;
    return nullptr;
}

void AppTest::closeDialogs()
{
    for (Overlay* o : navigator().overlays())
        o->close();
    QTest::qWait(1);
}

void AppTest::signOutFromDrawer(MenuPage* menu)
{
    LateralMenuPage* drawer = testing_support::openDrawer(menu);
    ASSERT_TRUE(drawer);
    QTest::mouseClick(drawer->findChild<QToolButton*>(QStringLiteral("signOutButton")), Qt::LeftButton);
    // The title and message must match the app's French texts character for character.
    Overlay* confirm = openDialog(QStringLiteral("Se déconnecter ?"));
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->findChild<QLabel*>(QStringLiteral("dialogMessage"))->text(),
              QStringLiteral("Voulez-vous vraiment vous déconnecter ?"));
    QTest::mouseClick(dialogButton(confirm, QStringLiteral("Se déconnecter")), Qt::LeftButton);
    ASSERT_TRUE(waitForForm());
}

bj::value AppTest::account(const QString& username)
{
    // The account is looked up at database/zntools/users/<username>. Any missing level yields a
    // null value.
    const bj::value* users = standin->section("database").as_object().if_contains("zntools");
    users = users ? users->as_object().if_contains("users") : nullptr;
    const bj::value* record = users ? users->as_object().if_contains(username.toStdString()) : nullptr;
    return record ? *record : bj::value();
}

QString AppTest::accountField(const QString& username, const char* key)
{
    const bj::value record = account(username);
    const bj::value* field = record.is_object() ? record.as_object().if_contains(key) : nullptr;
    // Returns an empty string when the account or the key is absent.
    return field ? znt::json::valueAsText(*field) : QString();
}

QList<standin::LoggedRequest> AppTest::databaseWrites() const
{
    QList<standin::LoggedRequest> out;
    for (const auto& r : standin->requestsTo(QStringLiteral("/zntools")))
        if (r.method != "GET")
            out << r;
    return out;
}

} // namespace testing_support
