/*
 * End-to-end tests that drive the whole application through its sign-in form against the standin
 * held by the AppTest fixture. Each test starts the application with startApp, types credentials
 * with typeSignIn, and waits for either a MenuPage or a dialog. It then checks the page shown, the
 * drawer's tabs, dialog texts, the requests the standin logged and the records it keeps. Clock
 * offsets, faults and the update_feed section are set on the standin before a startApp, so that
 * start sees them, and clearLog limits the request log to what follows. Several tests start the
 * application twice to see what a session kept by the first start does on the next one.
 */
#include "app_fixture.h"
#include "support/gui_helpers.h"

#include "cloud/identity_client.h"
#include "gui/authentication/login_page.h"
#include "gui/authentication/root_page.h"
#include "gui/menu/drawer_page.h"
#include "gui/menu/lateral_menu_page.h"
#include "gui/menu/menu_page.h"
#include "gui/tools/main_window.h"
#include "gui/tools/navigator.h"
#include "gui/tools/page_scaffold.h"
#include "json/json_writer.h"
#include "util/date_time.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLibraryInfo>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

using namespace znt::gui;
using testing_support::AppTest;

using testing_support::kSignInFailure;

using SignInFlow = AppTest;

TEST_F(SignInFlow, EachRoleLandsOnItsHomePageWithItsTabsAndSignsOut)
{
    // The network clock runs from this instant; the application reads it once and counts on.
    const qint64 epochMs = 1714990272345;
    // The offset is the wanted instant minus the local time now, so from here the standin's clock
    // reads epochMs and advances with real time; the bounds on last_connection below rely on this.
    standin->setClockOffsetMs(epochMs - QDateTime::currentMSecsSinceEpoch());
    // Measures how far the standin's clock can have moved since it was set, which gives the upper
    // bound checked for each record.
    QElapsedTimer sinceStart;
    sinceStart.start();
    // The drawer's tab titles in the order it shows them: the administrator sees all of them, the
    // second role all but the first.
    const QStringList all{QStringLiteral("Utilisateurs"), QStringLiteral("[Pivra]"), QStringLiteral("Contrats"),
                          QStringLiteral("Reprises DHL"), QStringLiteral("[Stock]"), QStringLiteral("Opérations IN/OUT"),
                          QStringLiteral("Analyse IN/OUT")};
    // One role per case: its credentials, the DrawerPage class its home page must be, that page's
    // drawerIndex and title, and the exact list of drawer tabs.
    struct Case {
        QString username;
        QString password;
        const char* page;
        int drawerIndex;
        QString title;
        QStringList tabs;
    };
    const Case cases[] = {
        {QStringLiteral("claire"), QStringLiteral("Admin-Demo-1"), "znt::gui::ContratsPage", 1, QStringLiteral("Contrats"), all},
        {QStringLiteral("hugo"), QStringLiteral("Analyste-Demo-2"), "znt::gui::DHLPage", 2, QStringLiteral("Reprises DHL"), all.mid(1)},
        {QStringLiteral("ines"), QStringLiteral("Reparateur-Demo-3"), "znt::gui::OperationsInOutPage", 3,
         QStringLiteral("Opérations IN/OUT"), {QStringLiteral("[Stock]"), QStringLiteral("Opérations IN/OUT")}},
    };
    // A single start serves all three cases, because each case ends with a sign-out that brings
    // back the form for the next one.
    startApp();
    for (const Case& c : cases) {
        const std::string who = c.username.toStdString();
        // Read before signing in, so the inequality below proves the sign-in wrote a new identity
        // rather than keeping the stored one.
        const QString oldUid = accountField(c.username, "userID");
        typeSignIn(c.username, c.password);
        MenuPage* menu = waitForMenu();
        // When no menu appears, the failure message carries the text of the dialog that was shown
        // instead.
        ASSERT_TRUE(menu) << who << ": " << waitForDialogText().toStdString();
        auto* page = qobject_cast<DrawerPage*>(menu->page());
        ASSERT_TRUE(page) << who;
        EXPECT_EQ(std::string(page->metaObject()->className()), c.page) << who;
        EXPECT_EQ(page->drawerIndex(), c.drawerIndex) << who;
        EXPECT_EQ(page->scaffold()->titleLabel()->text(), c.title) << who;
        LateralMenuPage* drawer = testing_support::openDrawer(menu);
        ASSERT_TRUE(drawer) << who;
        EXPECT_EQ(testing_support::drawerTabTitles(drawer), c.tabs) << who;
        // Closes the drawer, the last overlay opened, before the record checks and the sign-out.
        navigator().overlays().last()->close();

        // The record got the anonymous identity of this session and the network clock's time.
        ASSERT_TRUE(znt::desktopFirebaseAuth()) << who;
        // An empty string when the client holds no user id, which the next check rejects.
        const QString uid = znt::desktopFirebaseAuth()->userId().value_or(QString());
        EXPECT_FALSE(uid.isEmpty()) << who;
        EXPECT_EQ(accountField(c.username, "userID"), uid) << who;
        EXPECT_NE(uid, oldUid) << who;
        const std::optional<znt::DateTime> at = znt::DateTime::parse(accountField(c.username, "last_connection"));
        ASSERT_TRUE(at) << who;
        // last_connection must come from the standin's clock, allowing one second of slack on each
        // side. For example, with 4000 ms elapsed, anything between epochMs - 1000 and epochMs +
        // 5000 passes. A time taken from the local clock would fall far outside this range.
        EXPECT_GT(at->toEpochMilliseconds(), epochMs - 1000) << who;
        EXPECT_LT(at->toEpochMilliseconds(), epochMs + sinceStart.elapsed() + 1000) << who;

        // Leaves the form on screen for the next case.
        signOutFromDrawer(menu);
    }
    // Three sign-ups, one per case, show that each sign-in asked for a fresh anonymous session.
    EXPECT_EQ(standin->requestsTo(QStringLiteral("/v1/accounts:signUp")).size(), 3);
}

TEST_F(SignInFlow, ANewStartAfterATypedSignInSignsInAutomaticallyAndNotAfterSigningOut)
{
    startApp();
    typeSignIn(QStringLiteral("hugo"), QStringLiteral("Analyste-Demo-2"));
    ASSERT_TRUE(waitForMenu()) << waitForDialogText().toStdString();
    const QString firstConnection = accountField(QStringLiteral("hugo"), "last_connection");

    // The standin's clock now runs a minute ahead, so the second last_connection can be told apart
    // from the first. clearLog keeps only the second start's requests.
    standin->setClockOffsetMs(60'000); // the second start is a minute later
    standin->clearLog();
    // Nothing is typed: this start must reach the menu by itself from the kept session.
    startApp();
    MenuPage* menu = waitForMenu();
    ASSERT_TRUE(menu) << waitForDialogText().toStdString();
    // The database wants a signed-in client: the session kept by the first start is refreshed
    // before the account is read.
    const QList<standin::LoggedRequest>& sent = standin->log();
    // Position of the first logged request whose path starts with prefix, or the log's size if
    // there is none. If both prefixes are missing, the two positions are equal and the comparison
    // below fails.
    const auto firstTo = [&](const QString& prefix) {
        return std::find_if(sent.begin(), sent.end(), [&](const auto& r) { return r.path.startsWith(prefix); }) - sent.begin();
    };
    EXPECT_LT(firstTo(QStringLiteral("/v1/token")), firstTo(QStringLiteral("/zntools")));
    // Index 2 is the analyst's home page, as in the role cases of the first test.
    EXPECT_EQ(qobject_cast<DrawerPage*>(menu->page())->drawerIndex(), 2);
    EXPECT_EQ(qobject_cast<DrawerPage*>(menu->page())->user().username, QStringLiteral("hugo"));
    const std::optional<znt::DateTime> first = znt::DateTime::parse(firstConnection);
    const std::optional<znt::DateTime> second = znt::DateTime::parse(accountField(QStringLiteral("hugo"), "last_connection"));
    ASSERT_TRUE(first && second);
    // At least 59 seconds apart: the added minute less one second of slack.
    EXPECT_GE(second->toEpochMilliseconds() - first->toEpochMilliseconds(), 59'000);
    EXPECT_EQ(accountField(QStringLiteral("hugo"), "userID"), znt::desktopFirebaseAuth()->userId().value_or(QString()));

    // After an explicit sign-out, a third start must stop at the form instead of signing in again.
    signOutFromDrawer(menu);
    startApp();
    EXPECT_TRUE(waitForForm());
}

// A workstation is shared: after a sign-out the next person must type a password.
TEST_F(SignInFlow, AfterASignOutAnEmptyPasswordFieldSignsNobodyIn)
{
    startApp();
    typeSignIn(QStringLiteral("ines"), QStringLiteral("Reparateur-Demo-3"));
    MenuPage* menu = waitForMenu();
    ASSERT_TRUE(menu) << waitForDialogText().toStdString();
    signOutFromDrawer(menu);
    // After the sign-out the current page is a RootPage, and its login form is inspected directly.
    LoginPage* form = qobject_cast<RootPage*>(current())->loginPage();
    auto* usernameLabel = form->findChild<QLabel*>(QStringLiteral("usernameLabel"));
    // The remembered username still labels its field; the password field has no label.
    ASSERT_TRUE(QTest::qWaitFor([&] { return usernameLabel->isVisible(); }, 2000));
    EXPECT_EQ(usernameLabel->text(), QStringLiteral("ines"));
    auto* passwordLabel = form->findChild<QLabel*>(QStringLiteral("passwordLabel"));
    EXPECT_FALSE(passwordLabel->isVisible());
    EXPECT_TRUE(passwordLabel->text().isEmpty());

    // Cleared so that the empty-log checks below concern only this click.
    standin->clearLog();
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("loginButton")), Qt::LeftButton);
    auto* passwordError = form->findChild<QLabel*>(QStringLiteral("passwordError"));
    EXPECT_TRUE(passwordError->isVisible());
    EXPECT_EQ(passwordError->text(), QStringLiteral("Veuillez entrer votre mot de passe"));
    EXPECT_FALSE(form->findChild<QLabel*>(QStringLiteral("usernameError"))->isVisible());
    // Gives any sign-in that might have started 300 ms to move away from the RootPage before the
    // check that it is still current.
    QTest::qWait(300);
    EXPECT_TRUE(qobject_cast<RootPage*>(current()));
    // No sign-in attempt: no anonymous session asked for, no account read.
    EXPECT_TRUE(standin->requestsTo(QStringLiteral("/v1/accounts")).isEmpty());
    EXPECT_TRUE(standin->requestsTo(QStringLiteral("/zntools/users")).isEmpty());
}

TEST_F(SignInFlow, ANewerReleaseInTheFeedIsAnnouncedOverTheMenuOfAnAutomaticSignIn)
{
    startApp();
    typeSignIn(QStringLiteral("hugo"), QStringLiteral("Analyste-Demo-2"));
    ASSERT_TRUE(waitForMenu()) << waitForDialogText().toStdString();

    // The next start finds the demo's newer release while it signs in by itself: the notice
    // shown over the start page is still there over the menu.
    standin->section("update_feed") = demoUpdateFeed;
    // The feed is set only between the two starts, so only the second, automatic start finds the
    // newer release.
    startApp();
    ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<MenuPage*>(current()) != nullptr; }, 8000));
    const QString notice = waitForDialogText();
    // The notice must name the version of the release in the feed.
    EXPECT_TRUE(notice.contains(QStringLiteral("1.1.0"))) << notice.toStdString();
    // One feed request per start.
    EXPECT_EQ(standin->requestsTo(QStringLiteral("/appcast.xml")).size(), 2);
}

// A start whose kept session is refused (the demo's data started again) shows the form; once
// the update notice is closed, what is typed goes into the username field.
TEST_F(SignInFlow, AfterARefusedKeptSessionAndTheUpdateNoticeTheFormTakesWhatIsTyped)
{
    startApp();
    typeSignIn(QStringLiteral("hugo"), QStringLiteral("Analyste-Demo-2"));
    ASSERT_TRUE(waitForMenu()) << waitForDialogText().toStdString();

    standin->section("update_feed") = demoUpdateFeed;
    // A 400 answer with INVALID_REFRESH_TOKEN on the token path makes the refresh of the kept
    // session fail, so this start falls back to the form.
    standin::Fault refused;
    refused.pathPrefix = QStringLiteral("/v1/token");
    refused.status = 400;
    refused.message = QStringLiteral("INVALID_REFRESH_TOKEN");
    standin->addFault(refused);
    startApp();
    ASSERT_TRUE(waitForForm());
    ASSERT_TRUE(waitForDialogText().contains(QStringLiteral("1.1.0")));
    // Removed once the form is up, so that later requests are answered normally.
    standin->clearFaults();
    // Return on the focused widget closes the notice; the test then waits until no overlay
    // remains.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return navigator().overlays().isEmpty(); }, 2000));
    ASSERT_TRUE(QApplication::focusWidget());
    // Typed into whatever widget has focus; the check below proves that focus went back to the
    // username field.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ines"));
    EXPECT_EQ(current()->findChild<QLineEdit*>(QStringLiteral("usernameField"))->text(), QStringLiteral("ines"));
}

TEST_F(SignInFlow, TheToolkitsOwnTextsReadInFrenchWhileTheApplicationRuns)
{
    const QString translations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!QFile::exists(QDir(translations).filePath(QStringLiteral("qtbase_fr.qm"))))
        GTEST_SKIP() << "no qtbase_fr.qm in " << translations.toStdString() << " (package qt6-translations-l10n)";
    // Builds new widgets on each call, so their texts reflect the translators installed at that
    // moment. The file-name label exists only in the non-native dialog, hence the option and the
    // null guard.
    auto standardTexts = [] {
        QDialogButtonBox buttons(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
        QFileDialog files;
        files.setOption(QFileDialog::DontUseNativeDialog);
        QLabel* fileName = files.findChild<QLabel*>(QStringLiteral("fileNameLabel"));
        return QStringList{buttons.button(QDialogButtonBox::Save)->text(), buttons.button(QDialogButtonBox::Cancel)->text(),
                           fileName ? fileName->text() : QString()};
    };
    const QStringList english = standardTexts();
    startApp();
    const QStringList french = standardTexts();
    // Ampersands mark keyboard mnemonics and are removed before comparing.
    EXPECT_EQ(french.value(0).remove(u'&'), QStringLiteral("Enregistrer"));
    EXPECT_EQ(french.value(1).remove(u'&'), QStringLiteral("Annuler"));
    // Only compared with the English text, because its exact French wording is not fixed here.
    EXPECT_NE(french.value(2), english.value(2));
    stopApp();
    // After stopApp the same widgets read as they did before the start.
    EXPECT_EQ(standardTexts(), english); // the texts go with the application
}

TEST_F(SignInFlow, TheDrawersUpdateButtonDownloadsTheReleaseTheFeedAnnounces)
{
    // The documents folder of this test.
    QTemporaryDir home;
    // HOME points at a temporary folder and XDG_CONFIG_HOME is unset, so QStandardPaths derives
    // the documents folder inside it. The Restore destructor puts both variables back, even when
    // an assertion returns early.
    const QByteArray savedHome = qgetenv("HOME"), savedConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", home.path().toUtf8());
    qunsetenv("XDG_CONFIG_HOME");
    struct Restore {
        QByteArray home, config;
        ~Restore()
        {
            qputenv("HOME", home);
            // A null saved value means the variable was unset before, and it is left unset.
            if (!config.isNull())
                qputenv("XDG_CONFIG_HOME", config);
        }
    } restore{savedHome, savedConfig};
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Stops the test before a download could land in a documents folder outside the temporary
    // home.
    ASSERT_TRUE(documents.startsWith(home.path())) << documents.toStdString();

    // The demo publishes the release its feed announces, at the same address.
    const boost::json::value& published = standin->section("database").at("zntools").at("app_version");
    const boost::json::value& announced = demoUpdateFeed.at("releases").at(0);
    EXPECT_EQ(published.at("version"), announced.at("version"));
    EXPECT_EQ(published.at("url"), announced.at("url"));

    startApp();
    typeSignIn(QStringLiteral("hugo"), QStringLiteral("Analyste-Demo-2"));
    MenuPage* menu = waitForMenu();
    ASSERT_TRUE(menu) << waitForDialogText().toStdString();
    LateralMenuPage* drawer = testing_support::openDrawer(menu);
    ASSERT_TRUE(drawer);
    QTest::mouseClick(drawer->findChild<QToolButton*>(QStringLiteral("updateButton")), Qt::LeftButton);
    // The expected file name carries the announced version.
    const QString file = QDir(documents).filePath(QStringLiteral("Tools 1.1.0.zip"));
    std::optional<QString> toast;
    // Polls for up to 8 seconds. The first toast seen is kept, so a toast that closes before the
    // file appears still counts.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        if (!toast)
            toast = testing_support::shownToast(&navigator());
        return QFile::exists(file) && toast;
    }, 8000)) << toast.value_or(QString()).toStdString();
    EXPECT_EQ(toast, QStringLiteral("Mise à jour téléchargée dans ") + QDir::toNativeSeparators(documents) + QStringLiteral(" !"));
    QFile zip(file);
    ASSERT_TRUE(zip.open(QIODevice::ReadOnly));
    // The ZIP local-file signature shows the saved body is an archive.
    EXPECT_TRUE(zip.readAll().startsWith("PK\x03\x04"));
}

TEST_F(SignInFlow, ADeactivatedAccountAndAWrongPasswordAreRefusedWithTheMessage)
{
    // The database serialised before any attempt, compared at the end to prove the refused
    // attempts changed nothing.
    const std::string before = znt::json::toJson(standin->section("database"));
    startApp();
    const std::pair<QString, QString> attempts[] = {
        {QStringLiteral("marc"), QStringLiteral("Ancien-Demo-4")},  // deactivated
        {QStringLiteral("claire"), QStringLiteral("Admin-Demo-2")}, // wrong password
        {QStringLiteral("Claire"), QStringLiteral("Admin-Demo-1")}, // letter case of the name counts
    };
    for (const auto& [username, password] : attempts) {
        typeSignIn(username, password);
        EXPECT_EQ(waitForDialogText(), kSignInFailure) << username.toStdString();
        EXPECT_TRUE(qobject_cast<RootPage*>(current())) << username.toStdString();
        // Closes the failure dialog so the next attempt types into the form.
        closeDialogs();
    }
    EXPECT_TRUE(databaseWrites().isEmpty());
    EXPECT_EQ(znt::json::toJson(standin->section("database")), before);
}

} // namespace
