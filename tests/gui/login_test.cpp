/*
 * GUI tests of the sign-in flow, run against a standin backend whose database, identity service,
 * clock and network time the tests control. The SignIn fixture seeds three accounts and shows a
 * main window. Its helpers start a fresh root page and read the account records back from the
 * standin. They also type into the form, press the button, and wait for either the menu or a modal
 * message. The standin database, the secure store reached through the cloud instance and the
 * global network watcher are shared by all of them. Each test or case replaces the navigator's
 * page so that the previous page is gone before the next one starts.
 */
#include "auth/auth.h"
#include "auth/password_hash.h"
#include "cloud/identity_client.h"
#include "gui/authentication/login_page.h"
#include "gui/authentication/root_page.h"
#include "gui/menu/drawer_page.h"
#include "gui/menu/menu_page.h"
#include "gui/tools/app_exit.h"
#include "gui/tools/connectivity_wrapper.h"
#include "gui/tools/dialogs.h"
#include "gui/tools/main_window.h"
#include "gui/tools/navigator.h"
#include "gui/tools/update_checker.h"
#include "json/json_value.h"
#include "settings/secure_store.h"
#include "support/gui_helpers.h"
#include "support/standin_fixture.h"
#include "util/global_values.h"
#include "util/network_watcher.h"
#include "standin/sntp_server.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

using namespace znt::gui;
using testing_support::run;
namespace bj = boost::json;

// Message text that every refused attempt is expected to show, whatever the cause.
const QString& kFailure = testing_support::kSignInFailure;

class SignIn : public testing_support::StandinTest {
protected:
    void SetUp() override
    {
        StandinTest::SetUp();
        // Every test starts online; NetworkStateAndWindowSizeInTheGlobalValues checks that this
        // state has reached the global values.
        znt::NetworkWatcher::instance().setState(znt::Connectivity::Wifi);
        // The hash of "Bon-Mot-1" is put in place of each "HASH" token below. That gives "ines"
        // and the deactivated "marc" (state -1) a hashed password, while "nora" keeps the clear
        // text "Clair-5".
        hash = znt::hashPassword(QStringLiteral("Bon-Mot-1"));
        setAccounts(R"("ines":{"userID":"old-uid","username":"ines","password":"HASH","firstname":"Inès",
            "lastname":"Dubois","type":"Réparateur","state":0,"last_connection":"2024-02-28 08:02:55.000"},
            "nora":{"username":"nora","password":"Clair-5","firstname":"Nora","lastname":"Willems","type":"Analyste"},
            "marc":{"userID":"m","username":"marc","password":"HASH","type":"Réparateur","state":-1,
            "last_connection":"2023-11-17 11:20:00.000"})");
        // The window must be exposed before focus and key tests can rely on it.
        window.resize(1000, 700);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override
    {
        // Drops the handler set by LeaveDialogOnTheBackKey, whose lambda captures a counter local
        // to that test.
        setAppCloseHandler(nullptr);
        // Replacing the page and turning the event loop once lets the sign-in pages and their
        // pending work go before the standin is torn down.
        window.navigator()->replace(new QWidget);
        QTest::qWait(1);
        StandinTest::TearDown();
    }

    // Wraps the given account entries into the zntools/users section of the standin database,
    // after putting the hash in place of each "HASH".
    void setAccounts(std::string users)
    {
        for (size_t at; (at = users.find("HASH")) != std::string::npos;)
            users.replace(at, 4, hash.toStdString());
        setDatabase(("{\"zntools\":{\"users\":{" + users + "}}}").c_str());
    }
    // Fails the test at once when the secure-store write does not succeed.
    void store(const char* key, const QString& value) { ASSERT_TRUE(run(cloud->secureStore().write(QString::fromUtf8(key), value))); }
    // An absent key gives an empty optional, which the tests check with EXPECT_FALSE.
    std::optional<QString> stored(const char* key) { return run(cloud->secureStore().read(QString::fromUtf8(key))); }
    bj::object account(const char* name)
    {
        // Reads the standin's current database, so it shows what the app wrote; at() throws when
        // the account or a level is missing.
        return standin->section("database").at("zntools").at("users").at(name).as_object();
    }
    QString field(const char* name, const char* key) { return znt::json::valueAsText(account(name).at(key)); }

    RootPage* startRoot()
    {
        // A new Auth for each page, so no sign-in state carries over from a previous root page.
        auto* root = new RootPage(std::make_shared<znt::Auth>(standin::Standin::defaultWebApiKey()));
        window.navigator()->replace(root);
        // EXPECT rather than ASSERT: after a 3 s timeout the page is still returned, with its
        // status left as NOT_DETERMINED.
        EXPECT_TRUE(QTest::qWaitFor([&] { return root->authStatus() != RootPage::AuthStatus::NOT_DETERMINED; }, 3000));
        return root;
    }
    // The form of the sign-in page, once the root page shows it.
    LoginPage* startForm()
    {
        RootPage* root = startRoot();
        EXPECT_EQ(root->authStatus(), RootPage::AuthStatus::NOT_SIGNED_IN);
        return root->loginPage();
    }
    // Finds the field by object name; gives null when no child has that name.
    static QLineEdit* edit(LoginPage* page, const char* name) { return page->findChild<QLineEdit*>(QString::fromUtf8(name)); }
    // Both fields are cleared first, so text left by an earlier case does not merge with the new
    // input; keyClicks types one key at a time, like a user.
    void type(LoginPage* page, const QString& username, const QString& password)
    {
        edit(page, "usernameField")->clear();
        edit(page, "passwordField")->clear();
        QTest::keyClicks(edit(page, "usernameField"), username);
        QTest::keyClicks(edit(page, "passwordField"), password);
    }
    static void press(LoginPage* page) { page->findChild<QPushButton*>(QStringLiteral("loginButton"))->click(); }

    // Waits up to 5 s for either the menu becoming the current page or any modal overlay. Gives
    // null when a message came first or on timeout, which is why callers print dialogText() on
    // failure.
    MenuPage* waitForMenu()
    {
        (void)QTest::qWaitFor([&] { return qobject_cast<MenuPage*>(window.navigator()->current()) || errorDialog(); }, 5000);
        return qobject_cast<MenuPage*>(window.navigator()->current());
    }
    // Any topmost modal overlay counts, including the update notice and the leave dialog, not only
    // error messages.
    Overlay* errorDialog() { return window.navigator()->topModalOverlay(); }
    QString dialogText()
    {
        Overlay* d = errorDialog();
        // Empty text when there is no overlay or it has no label named dialogMessage.
        auto* label = d ? d->findChild<QLabel*>(QStringLiteral("dialogMessage")) : nullptr;
        return label ? label->text() : QString();
    }
    // True once a message text appears within 5 s.
    bool waitForFailure() { return QTest::qWaitFor([&] { return !dialogText().isEmpty(); }, 5000); }

    MainWindow window;
    QString hash;
};

// A case ends SIGNED_IN only with both stored values and an object record holding userID and
// last_connection. A state of -1 blocks it, while a missing or non-numeric state ("abc") does not.
TEST_F(SignIn, RootPageDecision)
{
    using S = RootPage::AuthStatus;
    struct Case {
        const char* what;
        const char* record; // the account "ines"; nullptr: none
        bool storedUsername;
        bool storedPassword;
        S status;
    };
    const Case cases[] = {
        {"no stored login", R"({"userID":"u","last_connection":"2024-01-01 10:00:00.000","state":0})", false, false, S::NOT_SIGNED_IN},
        {"username without password", R"({"userID":"u","last_connection":"2024-01-01 10:00:00.000"})", true, false, S::NOT_SIGNED_IN},
        {"missing record", nullptr, true, true, S::NOT_SIGNED_IN},
        {"state 0", R"({"userID":"u","last_connection":"2024-01-01 10:00:00.000","state":0})", true, true, S::SIGNED_IN},
        {"state -1", R"({"userID":"u","last_connection":"2024-01-01 10:00:00.000","state":-1})", true, true, S::NOT_SIGNED_IN},
        {"no state", R"({"userID":"u","last_connection":"2024-01-01 10:00:00.000"})", true, true, S::SIGNED_IN},
        {"state abc", R"({"userID":"u","last_connection":"2024-01-01 10:00:00.000","state":"abc"})", true, true, S::SIGNED_IN},
        {"no last_connection", R"({"userID":"u","state":0})", true, true, S::NOT_SIGNED_IN},
        {"no userID", R"({"last_connection":"2024-01-01 10:00:00.000","state":0})", true, true, S::NOT_SIGNED_IN},
        {"record is a text", R"("ines")", true, true, S::NOT_SIGNED_IN},
    };
    for (const Case& c : cases) {
        // Both stored values are removed each round, so a value stored by an earlier case cannot
        // change this case's decision.
        run(cloud->secureStore().remove(QStringLiteral("username")));
        run(cloud->secureStore().remove(QStringLiteral("password")));
        if (c.storedUsername)
            store("username", QStringLiteral("ines"));
        if (c.storedPassword)
            store("password", QStringLiteral("wrong, so the automatic attempt is refused"));
        // Without a record the database is an empty object, so the account read finds nothing.
        setDatabase(c.record ? (std::string(R"({"zntools":{"users":{"ines":)") + c.record + "}}}").c_str() : "{}");
        RootPage* root = startRoot();
        // Comparing the text forms makes a failure name both statuses.
        EXPECT_EQ(RootPage::toString(root->authStatus()), RootPage::toString(c.status)) << c.what;
        ASSERT_TRUE(root->loginPage()) << c.what;
        if (c.status == S::NOT_SIGNED_IN) {
            EXPECT_EQ(root->currentUser(), znt::User::empty()) << c.what;
        }
        if (c.status == S::SIGNED_IN) {
            EXPECT_TRUE(waitForFailure()) << c.what; // the refused automatic attempt ends before the next case
        }
        // The page is replaced and one event-loop turn is allowed, so this root page is gone
        // before the next case builds another.
        window.navigator()->replace(new QWidget);
        QTest::qWait(1);
    }
}

TEST_F(SignIn, UnreachableDatabaseGivesTheFormAndAGoneRootPageIsLeftAlone)
{
    store("username", QStringLiteral("ines"));
    store("password", QStringLiteral("Bon-Mot-1"));
    // Every request under /zntools/users gets this dropping fault. The stored login cannot be
    // checked, so the root page must fall back to the form without an automatic attempt.
    standin->addFault(standin::Fault{.method = {}, .pathPrefix = QStringLiteral("/zntools/users"), .status = 0,
                                     .message = {}, .nonJson = false, .delayMs = 0, .drop = true});
    RootPage* root = startRoot();
    EXPECT_EQ(root->authStatus(), RootPage::AuthStatus::NOT_SIGNED_IN);
    EXPECT_FALSE(root->loginPage()->isAutoLogin());

    standin->clearFaults();
    // Now the account read only answers after 300 ms. The page is replaced 50 ms after it starts,
    // and the test waits 450 ms, past the delay, so the late answer arrives after the page is
    // gone.
    standin->addFault(standin::Fault{.method = {}, .pathPrefix = QStringLiteral("/zntools/users"), .status = 0,
                                     .message = {}, .nonJson = false, .delayMs = 300, .drop = false});
    QPointer<RootPage> second = new RootPage(std::make_shared<znt::Auth>(standin::Standin::defaultWebApiKey()));
    window.navigator()->replace(second);
    QTest::qWait(50);
    window.navigator()->replace(new QWidget); // the root page goes while its read runs
    QTest::qWait(450);
    // The QPointer is null only once the replaced root page has been deleted; no overlay must come
    // from the late answer.
    EXPECT_FALSE(second);
    EXPECT_TRUE(window.navigator()->overlays().isEmpty());
}

TEST_F(SignIn, TypedSignInWithSpacesRecordsTheSignInAndKeepsTheLogin)
{
    // The standin clock is fixed so the written last_connection can be checked against a known
    // instant.
    const qint64 epochMs = 1714990272345;
    standin->setClockFixed(epochMs);
    LoginPage* page = startForm();
    // The spaces inside and around the name are dropped before sign-in, since the attempt succeeds
    // as "ines".
    type(page, QStringLiteral(" in es "), QStringLiteral("Bon-Mot-1"));
    press(page);
    press(page); // a second press while the attempt runs starts nothing more
    MenuPage* menu = waitForMenu();
    ASSERT_TRUE(menu) << dialogText().toStdString();

    const auto* shown = qobject_cast<DrawerPage*>(menu->page());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->drawerIndex(), 3); // home of "Réparateur"
    ASSERT_TRUE(znt::desktopFirebaseAuth());
    EXPECT_EQ(field("ines", "userID"), znt::desktopFirebaseAuth()->userId().value_or(QString()));
    // The identity service's user id replaces the old one in the record.
    EXPECT_NE(field("ines", "userID"), QStringLiteral("old-uid"));
    const std::optional<znt::DateTime> at = znt::DateTime::parse(field("ines", "last_connection"));
    ASSERT_TRUE(at);
    EXPECT_FALSE(at->isUtc());
    // Allows up to a second between the fixed clock and the time read back from the record, which
    // is stored in local time, not UTC.
    EXPECT_LT(std::abs(at->toEpochMilliseconds() - epochMs), 1000);
    EXPECT_EQ(field("ines", "password"), hash); // a hash stays as it is
    // The menu got the account read again after the update.
    EXPECT_EQ(shown->user().userID, field("ines", "userID"));
    EXPECT_EQ(shown->user().last_connection, at);

    // The stored login holds the cleaned name, while the keep_ values hold the typed text as
    // typed, wrapped in double quotes.
    EXPECT_EQ(stored("username"), QStringLiteral("ines"));
    EXPECT_EQ(stored("password"), QStringLiteral("Bon-Mot-1"));
    EXPECT_EQ(stored("keep_username"), QStringLiteral("\" in es \""));
    EXPECT_EQ(stored("keep_password"), QStringLiteral("\"Bon-Mot-1\""));
    // A single identity request, which also shows that the second press started nothing.
    EXPECT_EQ(standin->requestsTo(QStringLiteral("/v1/accounts:signUp")).size(), 1);
    int writes = 0;
    for (const auto& r : standin->requestsTo(QStringLiteral("/zntools/users/ines")))
        writes += r.method == "PATCH";
    // The record is written with exactly one PATCH.
    EXPECT_EQ(writes, 1);
    // Depth 1: the menu replaced the root page instead of being pushed above it.
    EXPECT_EQ(window.navigator()->depth(), 1);
}

TEST_F(SignIn, AClearTextPasswordIsReplacedByItsHashAtTheFirstSignIn)
{
    LoginPage* page = startForm();
    type(page, QStringLiteral("nora"), QStringLiteral("Clair-5"));
    press(page);
    ASSERT_TRUE(waitForMenu()) << dialogText().toStdString();
    // The clear-text password was read back after sign-in; it must now be a hash that still
    // verifies against the typed text.
    const QString stored = field("nora", "password");
    EXPECT_TRUE(znt::isPasswordHash(stored)) << stored.toStdString();
    EXPECT_TRUE(znt::verifyPassword(stored, QStringLiteral("Clair-5")));
    const auto writes = standin->requestsTo(QStringLiteral("/zntools/users/nora"));
    QList<QByteArray> patchBodies;
    for (const auto& r : writes)
        if (r.method == "PATCH")
            patchBodies << r.body;
    ASSERT_EQ(patchBodies.size(), 1); // the same update as userID and last_connection
    for (const char* key : {"\"userID\"", "\"last_connection\"", "\"password\""})
        EXPECT_TRUE(patchBodies[0].contains(key)) << key;
    // The clear text must not travel in the update body.
    EXPECT_FALSE(patchBodies[0].contains("Clair-5"));
}

TEST_F(SignIn, RefusedAttemptsShowTheMessageAndKeepTheSubmittedValues)
{
    struct Case {
        QString username;
        QString password;
        // Whether the attempt sends any request at all to the standin; checked through its log.
        bool reachesIdentity;
    };
    const Case cases[] = {
        {QStringLiteral("ines"), QStringLiteral("mauvais"), true},
        {QStringLiteral("Ines"), QStringLiteral("Bon-Mot-1"), true},  // letter case of the name counts
        {QStringLiteral("marc"), QStringLiteral("Bon-Mot-1"), true},  // deactivated
        {QStringLiteral("   "), QStringLiteral("Bon-Mot-1"), false},  // nothing left of the name: no request
        {QStringLiteral("in/es"), QStringLiteral("Bon-Mot-1"), false},
    };
    LoginPage* page = startForm();
    for (const Case& c : cases) {
        // Clearing the log each round makes the log check below reflect only this attempt.
        standin->clearLog();
        type(page, c.username, c.password);
        press(page);
        ASSERT_TRUE(waitForFailure()) << c.username.toStdString();
        EXPECT_EQ(dialogText(), kFailure);
        EXPECT_FALSE(page->isLoading());
        EXPECT_EQ(page->findChild<QPushButton*>(QStringLiteral("loginButton"))->text(), QStringLiteral("Se connecter"));
        EXPECT_EQ(edit(page, "usernameField")->text(), c.username); // the form stays as it was
        // The typed values are remembered even when the attempt is refused.
        EXPECT_EQ(stored("keep_username"), QStringLiteral("\"%1\"").arg(c.username));
        EXPECT_EQ(stored("keep_password"), QStringLiteral("\"%1\"").arg(c.password));
        EXPECT_EQ(standin->log().isEmpty(), !c.reachesIdentity) << c.username.toStdString();
        // Return on the focused widget closes the message; the short wait lets the overlay go
        // before the check.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); // closes the message
        QTest::qWait(10);
        EXPECT_TRUE(dialogText().isEmpty());
    }
    // No attempt succeeded, so no login was stored.
    EXPECT_FALSE(stored("username"));
    // The same form stays on the root page through every refused attempt.
    EXPECT_EQ(qobject_cast<RootPage*>(window.navigator()->current())->loginPage(), page);
}

// The start-up notice of a newer release, closed with Enter, leaves the keyboard to the sign-in
// form's username field, whether the form showed before the notice or under it.
TEST_F(SignIn, AfterTheUpdateNoticeTheUsernameFieldTakesWhatIsTyped)
{
    // A release newer than the version given to the checker below, so a notice is shown.
    standin->section("update_feed") = znt::json::parse(std::string_view(
        R"({"releases":[{"version":"1.4.0","title":"1.4.0","url":"https://dl.example/Tools-1.4.0.zip"}]})"));
    for (const bool formFirst : {true, false}) {
        // Each round starts from a blank page, so the form of the first round is gone in the
        // second.
        window.navigator()->replace(new QWidget);
        LoginPage* form = formFirst ? startForm() : nullptr;
        UpdateChecker checker(window.navigator(), cloud->http(), cloud->settings().updateFeedUrl, QStringLiteral("1.3.2"));
        checker.start(std::chrono::hours(1));
        ASSERT_TRUE(QTest::qWaitFor([&] { return errorDialog() != nullptr; }, 3000)) << formFirst;
        if (!formFirst)
            form = startForm();
        ASSERT_TRUE(form);
        Overlay* notice = errorDialog();
        // The notice holds the keyboard focus while it is shown, in both orders.
        ASSERT_TRUE(notice && notice->isAncestorOf(QApplication::focusWidget())) << formFirst;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return errorDialog() == nullptr; }, 2000));
        // Typed into whatever has focus once the notice has closed; it must land in the username
        // field.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ines"));
        EXPECT_EQ(edit(form, "usernameField")->text(), QStringLiteral("ines")) << formFirst;
    }
}

TEST_F(SignIn, FieldChecksAndRememberedValues)
{
    // Nothing typed and nothing remembered: both messages, no attempt. Enter in the username
    // goes on to the password; Enter in the password only leaves it.
    LoginPage* page = startForm();
    standin->clearLog();
    edit(page, "usernameField")->setFocus();
    QTest::keyClick(edit(page, "usernameField"), Qt::Key_Return);
    EXPECT_TRUE(edit(page, "passwordField")->hasFocus());
    QTest::keyClick(edit(page, "passwordField"), Qt::Key_Return);
    EXPECT_FALSE(edit(page, "passwordField")->hasFocus());
    // The error labels stay hidden until a submit.
    EXPECT_FALSE(page->findChild<QLabel*>(QStringLiteral("usernameError"))->isVisible()); // nothing submitted
    press(page);
    EXPECT_TRUE(page->findChild<QLabel*>(QStringLiteral("usernameError"))->isVisible());
    EXPECT_TRUE(page->findChild<QLabel*>(QStringLiteral("passwordError"))->isVisible());
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("usernameError"))->text(), QStringLiteral("Veuillez entrer votre identifiant"));
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("passwordError"))->text(), QStringLiteral("Veuillez entrer votre mot de passe"));
    // After a short wait the standin log is still empty: the empty form sent no request.
    QTest::qWait(20);
    EXPECT_TRUE(standin->log().isEmpty());
    // An empty submit remembers nothing.
    EXPECT_FALSE(stored("keep_username"));

    // Remembered values label the fields (one bullet per character) and are submitted for empty fields.
    store("keep_username", QStringLiteral("\"ines\""));
    store("keep_password", QStringLiteral("\"Bon-Mot-1\""));
    page = startForm();
    QTest::qWait(20);
    auto* passwordLabel = page->findChild<QLabel*>(QStringLiteral("passwordLabel"));
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("usernameLabel"))->text(), QStringLiteral("ines"));
    // Nine bullets, one per character of the nine-character remembered password. The toggle below
    // changes only the field's echo mode, not the label.
    EXPECT_EQ(passwordLabel->text(), QString(9, QChar(0x2022)));
    QLineEdit* password = edit(page, "passwordField");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    page->findChild<QAction*>(QStringLiteral("togglePasswordVisibility"))->trigger();
    EXPECT_EQ(password->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(passwordLabel->text(), QString(9, QChar(0x2022)));
    // With both fields empty, the press submits the remembered values, and the sign-in reaches the
    // menu.
    press(page);
    EXPECT_TRUE(waitForMenu()) << dialogText().toStdString();
}

TEST_F(SignIn, AutomaticSignInAtTheNextStartAndItsFallbackToTheForm)
{
    store("username", QStringLiteral("ines"));
    store("password", QStringLiteral("Bon-Mot-1"));
    RootPage* root = startRoot();
    // The stored login and the active record decide SIGNED_IN before the attempt itself runs.
    EXPECT_EQ(root->authStatus(), RootPage::AuthStatus::SIGNED_IN);
    MenuPage* menu = waitForMenu();
    ASSERT_TRUE(menu) << dialogText().toStdString();
    const auto* shown = qobject_cast<DrawerPage*>(menu->page());
    // The record gets the new id; the menu's user keeps the one it was read with, and the new time.
    EXPECT_NE(field("ines", "userID"), QStringLiteral("old-uid"));
    EXPECT_EQ(shown->user().userID, QStringLiteral("old-uid"));
    EXPECT_EQ(shown->user().last_connection, znt::DateTime::parse(field("ines", "last_connection")));

    // An administrator changed the password: the automatic attempt is refused, the form shows
    // for good, and the typed values sign in.
    setAccounts(R"("ines":{"userID":"u","username":"ines","password":"Nouveau-2","type":"Réparateur",
        "last_connection":"2024-02-28 08:02:55.000"})");
    root = startRoot();
    // Still SIGNED_IN: the status reflects the decision from the stored values, even though the
    // attempt that follows is refused.
    EXPECT_EQ(root->authStatus(), RootPage::AuthStatus::SIGNED_IN);
    ASSERT_TRUE(waitForFailure());
    EXPECT_EQ(dialogText(), kFailure);
    LoginPage* page = root->loginPage();
    EXPECT_FALSE(page->isAutoLogin());
    EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("loginForm"))->isVisible());
    errorDialog()->close();
    type(page, QStringLiteral("ines"), QStringLiteral("Nouveau-2"));
    press(page);
    ASSERT_TRUE(waitForMenu()) << dialogText().toStdString();
    // A successful typed sign-in overwrites the stored password.
    EXPECT_EQ(stored("password"), QStringLiteral("Nouveau-2"));
}

TEST_F(SignIn, AnUnansweredNetworkTimeEndsTheAttemptWithTheMessage)
{
    // A second cloud is built from the standin settings with a 200 ms network-time timeout. The
    // fixture cloud's secure store is detached before the second cloud opens one in the temporary
    // directory.
    bj::object settings = testing_support::standinSettingsJson(*standin);
    settings["ntp_timeout_ms"] = 200;
    cloud->setSecureStore(nullptr);
    auto quick = std::make_unique<znt::Cloud>(znt::Settings::fromJson(settings, QStringLiteral("test")));
    quick->setSecureStore(znt::SecureStore::openFile(tempDir.path()));
    znt::Cloud::setInstance(quick.get());
    // The SNTP server stays silent, so the time query runs into the timeout, and that must end the
    // attempt with the usual message and the loading state off.
    standin->sntp().setSilent(true);
    LoginPage* page = startForm();
    type(page, QStringLiteral("ines"), QStringLiteral("Bon-Mot-1"));
    press(page);
    ASSERT_TRUE(waitForFailure());
    EXPECT_EQ(dialogText(), kFailure);
    EXPECT_FALSE(page->isLoading());
    // Cleanup order: the page goes first, then the shared identity client is reset and the fixture
    // cloud restored, all before the second cloud is destroyed at the end of scope.
    window.navigator()->replace(new QWidget);
    QTest::qWait(1);
    znt::desktopFirebaseAuth().reset();
    znt::Cloud::setInstance(cloud.get());
}

TEST_F(SignIn, LeaveDialogOnTheBackKey)
{
    int closeRequests = 0;
    // The handler counts close requests instead of closing the application.
    setAppCloseHandler([&] { ++closeRequests; });
    LoginPage* page = startForm();
    QTest::keyClick(page, Qt::Key_Back);
    Overlay* dialog = errorDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(), QStringLiteral("Quitter l'application"));
    EXPECT_EQ(dialogText(), QStringLiteral("Etes-vous sûr de vouloir quitter l'application ?"));
    // Cancelling closes the dialog without any close request.
    dialogButton(dialog, QStringLiteral("Annuler"))->click();
    QTest::qWait(1);
    EXPECT_FALSE(errorDialog());
    EXPECT_EQ(closeRequests, 0);
    QTest::keyClick(page, Qt::Key_Back);
    dialogButton(errorDialog(), QStringLiteral("Quitter"))->click();
    // The count is checked at once, with no wait, so the close request must come from the click
    // itself.
    EXPECT_EQ(closeRequests, 1);
}

TEST_F(SignIn, NetworkStateAndWindowSizeInTheGlobalValues)
{
    LoginPage* page = startForm();
    auto* wrapper = page->findChild<MyConnectivityWidgetWrapper*>();
    EXPECT_EQ(znt::globals().connectivityStatus, znt::Connectivity::Wifi);
    EXPECT_FALSE(wrapper->bannerShown());
    // A change goes to the global value at once; the banner follows at the next build of the
    // page, not before.
    znt::NetworkWatcher::instance().setState(znt::Connectivity::None);
    EXPECT_EQ(znt::globals().connectivityStatus, znt::Connectivity::None);
    EXPECT_FALSE(wrapper->bannerShown());
    // The window's new size rebuilds the root page, and the sign-in page in it.
    window.resize(900, 650);
    QTest::qWait(10);
    EXPECT_EQ(znt::globals().connectivityStatus, znt::Connectivity::None);
    // The rebuild caused by the resize writes the navigator's width to the global values.
    EXPECT_EQ(znt::globals().screenWidth, window.navigator()->width());
    // The sign-in page stays usable while offline: banner, no dimming.
    EXPECT_TRUE(wrapper->bannerShown());
    EXPECT_FALSE(wrapper->interactionBlocked());
    // Back online: the banner stays until the page is built again, here by a tap on the eye.
    znt::NetworkWatcher::instance().setState(znt::Connectivity::Wifi);
    EXPECT_TRUE(wrapper->bannerShown());
    page->findChild<QAction*>(QStringLiteral("togglePasswordVisibility"))->trigger();
    EXPECT_FALSE(wrapper->bannerShown());
    type(page, QStringLiteral("ines"), QStringLiteral("Bon-Mot-1"));
    press(page);
    ASSERT_TRUE(waitForMenu());
    // After the sign-in nothing writes the size any more.
    const auto width = znt::globals().screenWidth;
    window.resize(700, 500);
    QTest::qWait(10);
    // Unchanged width, although the window shrank.
    EXPECT_EQ(znt::globals().screenWidth, width);
}

} // namespace
