/*
 * Runs the staff account pages, the create/edit form and the users list, inside a real main window
 * against the `standin` backend, whose database, request log and injected faults the fixture
 * controls. A test fills the form with simulated keys and clicks and presses "Valider". It then
 * waits with `settle` until the route leaves the form or no spinner turns, and checks the logged
 * non-GET requests and the stored record. Many tests then sign in through `Auth` to prove the
 * stored hash works. Injected faults (late writes, a 502 after an applied write, a request kept
 * until released) check that the form resends the same record and reads the account again after an
 * outcome it cannot know. Dialog, toast and list text is read back by object name from the
 * navigator's overlays and children.
 */
#include "auth/auth.h"
#include "auth/password_hash.h"
#include "auth/staff_form.h"
#include "gui/menu/menu_page.h"
#include "gui/pages/utilisateurs/create_user_page.h"
#include "gui/pages/utilisateurs/users_page.h"
#include "gui/tools/dialogs.h"
#include "gui/tools/main_window.h"
#include "gui/tools/navigator.h"
#include "gui/tools/page_scaffold.h"
#include "gui/tools/popup_menu.h"
#include "gui/tools/spinner.h"
#include "gui/tools/toast.h"
#include "json/json_value.h"
#include "json/json_writer.h"
#include "support/printers.h"
#include "support/standin_fixture.h"
#include "util/global_values.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

using namespace znt;
using namespace znt::gui;
namespace bj = boost::json;

// Fixture shared by every test here: one shown main window, one `Auth`, and the signed-in
// administrator `admin` that each page is built with.
class StaffPages : public testing_support::StandinTest {
protected:
    void SetUp() override
    {
        StandinTest::SetUp();
        // Set before any page is built and reset in `TearDown`, so this global value does not
        // carry over into other tests.
        globals().connectivityStatus = Connectivity::Wifi;
        // One `Auth` built from the backend's settings key is handed to every page and also used
        // by the tests' own sign-ins, so both go through the same accounts.
        auth = std::make_shared<Auth>(cloud->settings().webApiKey);
        // `admin` is the user the pages act as; the own-account test stores a copy of it to check
        // that it cannot deactivate or delete itself.
        admin.username = "dora";
        admin.firstname = "Dora";
        admin.lastname = "Lange";
        admin.type = "Administrateur";
        admin.state = 0;
        window.resize(1000, 760);
        window.show();
        // The window must be exposed before focus, clicks and the grabs of the menu test can reach
        // its widgets.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override
    {
        globals().connectivityStatus.reset();
        StandinTest::TearDown();
    }

    CreateUserPage* openForm(std::optional<User> edited)
    {
        // `std::nullopt` opens the form in create mode; a `User` opens it in edit mode, with that
        // account's username filled and not derived again.
        auto* page = new CreateUserPage(admin, auth, std::move(edited));
        window.navigator()->replace(page);
        // A short wait lets the page take its place and its focus; the create test asserts the
        // first-name field has the keyboard right after this.
        QTest::qWait(10);
        return page;
    }
    // Waits until the route is no longer `page`, or the spinner has gone.
    void settle(QWidget* page)
    {
        // At most 300 rounds of 10 ms, about 3 s, then it returns with no failure; callers assert
        // the route or the dialog themselves.
        for (int i = 0; i < 300; ++i) {
            QTest::qWait(10);
            // The route left the form: a save or a removal finished and navigated away.
            if (window.navigator()->current() != page)
                return;
            bool spinning = false;
            // A spinner inside any open overlay means a request is still running; when none turns,
            // the request has ended with a dialog or with nothing.
            for (Overlay* o : window.navigator()->overlays())
                spinning = spinning || (o->isOpen() && o->findChild<Spinner*>());
            if (!spinning)
                return;
        }
    }
    // The message of the topmost open dialog.
    QString dialogText() const
    {
        const QList<Overlay*> overlays = window.navigator()->overlays();
        // Walks the overlays from the last to the first, taking the last one as the topmost, and
        // returns the first open one's "dialogMessage" label; callers treat an empty result as "no
        // dialog yet".
        for (auto it = overlays.crbegin(); it != overlays.crend(); ++it)
            if (Overlay* o = *it; o->isOpen())
                if (auto* l = o->findChild<QLabel*>("dialogMessage"))
                    return l->text();
        return {};
    }
    Overlay* openDialog(const QString& title) const
    {
        // Matches on the "dialogTitle" label's text and on being open, so a closed dialog with the
        // same title is not returned; nullptr when none matches.
        for (Overlay* o : window.navigator()->overlays())
            if (auto* t = o->findChild<QLabel*>("dialogTitle"); t && t->text() == title && o->isOpen())
                return o;
        return nullptr;
    }
    QString toastText() const
    {
        // The first visible `Toast` under the navigator; an empty string when none is shown.
        for (Toast* t : window.navigator()->findChildren<Toast*>())
            if (t->isVisible())
                return t->text();
        return {};
    }
    // Jean Martin's new account sent, its write landing `lateMs` after the request time-out
    // of 1 s (at once with its answer that late, or `landsAfterResend`: held, then applied
    // with no answer); "Délai dépassé" shown and closed. `sinceFirst` starts at the press.
    CreateUserPage* newAccountWithItsAnswerLost(bool landsAfterResend, int lateMs, QElapsedTimer& sinceFirst)
    {
        // An empty database and a cleared log, so that `writes()` later sees only this account's
        // requests.
        setDatabase("{}");
        standin->clearLog();
        CreateUserPage* form = openForm(std::nullopt);
        QTest::keyClicks(form->firstnameField(), "Jean");
        QTest::keyClicks(form->lastnameField(), "Martin");
        QTest::keyClicks(form->passwordField(), "Remis-2024");
        form->roleSelector()->setCurrentIndex(form->roleSelector()->findText("Analyste"));
        // Both names give the username "jeanM": the first name in lower case plus the last name's
        // first letter in upper case, the same rule as "Jean Luc" with "martin" giving "jean_lucM"
        // below.
        standin->addFault(testing_support::lateWrite("PUT", "/zntools/users/jeanM", landsAfterResend, lateMs));
        // Started just before the press, so callers can check that their second press comes before
        // `lateMs` has passed.
        sinceFirst.start();
        QTest::mouseClick(form->validateButton(), Qt::LeftButton);
        // Up to 5 s for the error dialog, well above the 1 s request time-out the callers set.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialogText().isEmpty(); }, 5000));
        EXPECT_TRUE(dialogText().startsWith("L'erreur suivante est survenue :\n\nDélai dépassé")) << dialogText().toStdString();
        // Every overlay is closed so the next press is not blocked and `dialogText` reads only
        // newer dialogs.
        for (Overlay* o : window.navigator()->overlays())
            o->close();
        return form;
    }
    // Reads one account from the backend's database through a JSON pointer; Boost.JSON's
    // `at_pointer` throws when the path is missing, which makes the test fail.
    bj::value record(const char* username) { return standin->section("database").at_pointer(std::string("/zntools/users/") + username); }
    QList<standin::LoggedRequest> writes() const
    {
        QList<standin::LoggedRequest> out;
        // Only non-GET requests under the users' root count, so the reads the form makes before it
        // writes are left out.
        for (const auto& r : standin->requestsTo("/zntools"))
            if (r.method != "GET")
                out << r;
        return out;
    }
    static QStringList keysOf(const QByteArray& body)
    {
        QStringList keys;
        // Keys come back in the body's own order; the tests compare them as ordered lists, so the
        // order the form writes fields in matters.
        const bj::value parsed = json::parse(body);
        for (const auto& kv : parsed.as_object())
            keys << QString::fromStdString(std::string(kv.key()));
        return keys;
    }
    User account(const char* username, const QString& password)
    {
        User u;
        u.username = username;
        u.firstname = "Jean";
        u.lastname = "Martin";
        // The password is stored hashed the same way the form stores it, so the form's checks,
        // `verifyPassword` and the sign-in all work on this record.
        u.password = hashPassword(password);
        u.type = "Analyste";
        return u;
    }
    void storeAccount(const User& u)
    {
        // `emplace_object` replaces whatever was stored at each level with an empty object, so
        // each call leaves only this one account under users; the username must be set, since it
        // is dereferenced.
        standin->section("database").as_object()["zntools"].emplace_object()["users"].emplace_object()[u.username->toStdString()] = u.toJson();
    }

    MainWindow window;
    std::shared_ptr<Auth> auth;
    User admin;
};

TEST_F(StaffPages, CreatingAnAccountDerivesTheUsernameAndStoresTheHash)
{
    setDatabase("{}");
    CreateUserPage* form = openForm(std::nullopt);
    EXPECT_EQ(form->scaffold()->findChild<QLabel*>("pageSubtitle")->text(), QString("Créer un utilisateur"));
    // Create mode gives the first-name field the keyboard, so the keys typed next go straight into
    // it.
    ASSERT_EQ(QApplication::focusWidget(), form->firstnameField()); // the first field takes what is typed
    QTest::keyClicks(QApplication::focusWidget(), "Jean Luc");
    // The username is derived only once both names are present.
    EXPECT_TRUE(form->usernameField()->text().isEmpty()); // the first name alone derives nothing
    QTest::keyClicks(form->lastnameField(), "martin");
    EXPECT_EQ(form->usernameField()->text(), QString("jean_lucM"));
    form->lastnameField()->clear();
    // Clearing the last name keeps the last derived username instead of deriving one from the
    // first name alone.
    EXPECT_EQ(form->usernameField()->text(), QString("jean_lucM")); // the last one stays

    QTest::keyClicks(form->lastnameField(), "Martin");
    QTest::keyClicks(form->passwordField(), "tape");
    QGuiApplication::clipboard()->setText("avant");
    // Copying before a generation or a save attempt copies nothing, so the clipboard keeps the
    // text set just before.
    form->copyPassword(); // no generation nor save attempt yet: nothing
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString("avant"));

    // The key button fills the field with an 8-character password, still masked.
    QTest::mouseClick(form->keyButton(), Qt::LeftButton);
    const QString generated = form->passwordField()->text();
    EXPECT_EQ(generated.size(), 8);
    EXPECT_EQ(form->passwordField()->echoMode(), QLineEdit::Password);
    form->copyPassword();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), generated);
    // Copying the generated password puts it on the clipboard and shows a "Copié !" toast.
    EXPECT_EQ(toastText(), QString("Copié !"));

    // No role is chosen yet, so validation stops with a dialog before any request.
    QTest::mouseClick(form->validateButton(), Qt::LeftButton);
    QTest::qWait(20);
    EXPECT_EQ(dialogText(), QString("Le type d'utilisateur est invalide."));
    for (Overlay* o : window.navigator()->overlays())
        o->close();
    form->roleSelector()->setCurrentIndex(form->roleSelector()->findText("Analyste"));
    QTest::mouseClick(form->validateButton(), Qt::LeftButton);
    // With a role set the save goes through; `settle` returns once the route has left the form.
    settle(form);

    auto* menu = qobject_cast<MenuPage*>(window.navigator()->current());
    ASSERT_TRUE(menu);
    EXPECT_TRUE(qobject_cast<UsersPage*>(menu->page()));
    const auto written = writes();
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(written[0].method, QByteArray("PUT")); // written only while the name is free
    EXPECT_EQ(written[0].path, QString("/zntools/users/jean_lucM.json"));
    // The body lists the fields in this order and ends with "sendingID", the mark of this sending.
    EXPECT_EQ(keysOf(written[0].body), (QStringList{"username", "password", "firstname", "lastname", "type", "state", "sendingID"}));
    const bj::object stored = record("jean_lucM").as_object();
    const QString hash = QString::fromStdString(std::string(stored.at("password").as_string()));
    // What is stored is a hash, never the password itself, and it checks against the generated
    // password.
    EXPECT_NE(hash, generated);
    EXPECT_TRUE(isPasswordHash(hash));
    EXPECT_TRUE(verifyPassword(hash, generated));
    EXPECT_EQ(stored.at("firstname").as_string(), "Jean Luc");
    // A new account starts with state 0, the value the list shows as active.
    EXPECT_EQ(stored.at("state").as_int64(), 0);
    // The new account signs in with the handed-over password.
    EXPECT_TRUE(testing_support::run(auth->signInWithUsernameAndPassword("jean_lucM", generated)));
}

TEST_F(StaffPages, ANewAccountNeverOverwritesAnExistingOne)
{
    setDatabase("{}");
    storeAccount(account("jeanM", "ancien"));
    // A copy of the whole database, to prove below that the refused save changed nothing.
    const std::string before = databaseJson();
    CreateUserPage* form = openForm(std::nullopt);
    QTest::keyClicks(form->firstnameField(), "Jean");
    QTest::keyClicks(form->lastnameField(), "Martin");
    form->generateRandomPassword();
    // The first role in the selector is enough to pass validation, so the save reaches the check
    // for a taken username.
    form->roleSelector()->setCurrentIndex(0);
    QTest::mouseClick(form->validateButton(), Qt::LeftButton);
    settle(form);
    // The form stays, the dialog names the taken username, and neither a write nor a change of the
    // stored data happens.
    EXPECT_EQ(window.navigator()->current(), form);
    EXPECT_TRUE(dialogText().contains("jeanM"));
    EXPECT_TRUE(dialogText().startsWith("Un compte existe déjà"));
    EXPECT_TRUE(writes().isEmpty());
    EXPECT_EQ(databaseJson(), before);
}

// A press whose answer is lost (the account stored, its answer later than the time-out) or
// whose write lands only after the next press: "Valider" again sends the same record, salt
// included, and the account it finds is this one, not a name taken.
TEST_F(StaffPages, ASecondPressAfterALostAnswerIsTheAccountCreatedOnce)
{
    // A 1 s request time-out with a write that is 2.5 s late makes the first press end with "Délai
    // dépassé".
    useRequestTimeout(1000);
    constexpr int kLateMs = 2500;
    // Once with the first write applied while its answer is lost, once with it held and applied
    // only after the second press.
    for (const bool landsAfterResend : {false, true}) {
        SCOPED_TRACE(landsAfterResend ? "landing after the resend" : "landed, its answer too late");
        QElapsedTimer sinceFirst;
        CreateUserPage* form = newAccountWithItsAnswerLost(landsAfterResend, kLateMs, sinceFirst);
        ASSERT_FALSE(HasFailure());
        // The second press must come before the late copy; otherwise it would only find an account
        // that is already complete.
        ASSERT_LT(sinceFirst.elapsed(), kLateMs) << "the second press comes before the late copy";
        QTest::mouseClick(form->validateButton(), Qt::LeftButton);
        settle(form);
        ASSERT_NE(window.navigator()->current(), form) << dialogText().toStdString();
        auto* menu = qobject_cast<MenuPage*>(window.navigator()->current());
        ASSERT_TRUE(menu);
        EXPECT_TRUE(qobject_cast<UsersPage*>(menu->page()));
        // Waits until 500 ms after the late copy's time, so that copy has had its effect before
        // the checks; for example, 1300 ms elapsed gives a wait of 2500 + 500 − 1300 = 1700 ms.
        QTest::qWait(int(std::max<qint64>(0, kLateMs + 500 - sinceFirst.elapsed()))); // the late copy has come

        const QList<standin::LoggedRequest> sent = writes();
        ASSERT_FALSE(sent.isEmpty());
        // One record, its hash salted once; each sending marks it with its own id.
        auto unmarked = [](const QByteArray& body) {
            // Each sending carries its own "sendingID"; without it, all the bodies must match,
            // salt and hash included.
            bj::object o = json::parse(body).as_object();
            o.erase("sendingID");
            return o;
        };
        for (const standin::LoggedRequest& r : sent)
            EXPECT_EQ(unmarked(r.body), unmarked(sent[0].body));
        // When the first write landed, the second press finds this form's own record and writes
        // nothing more; when it lands later, the second press sends one more PUT.
        EXPECT_EQ(sent.size(), landsAfterResend ? 2 : 1);
        // The stored record is the last body sent, its "sendingID" included.
        EXPECT_EQ(record("jeanM"), json::parse(sent.back().body));
        EXPECT_TRUE(testing_support::run(auth->signInWithUsernameAndPassword("jeanM", "Remis-2024")));
    }
}

// The answer of a new account lost, the administrator corrects the last name before pressing
// again: the username, the account's key, stays the one first sent (it may be stored already),
// so that one account holds the form as it now stands, never a second one beside the first.
TEST_F(StaffPages, ANameCorrectedAfterALostAnswerKeepsTheAccountsUsername)
{
    useRequestTimeout(1000);
    constexpr int kLateMs = 2500;
    for (const bool landsAfterResend : {false, true}) {
        SCOPED_TRACE(landsAfterResend ? "landing after the resend" : "landed, its answer too late");
        QElapsedTimer sinceFirst;
        CreateUserPage* form = newAccountWithItsAnswerLost(landsAfterResend, kLateMs, sinceFirst);
        ASSERT_FALSE(HasFailure());
        form->lastnameField()->clear();
        QTest::keyClicks(form->lastnameField(), "Bernard");
        // In create mode, correcting the last name after a lost answer keeps "jeanM" instead of
        // deriving "jeanB", since that key may already be stored.
        EXPECT_EQ(form->usernameField()->text(), "jeanM");
        ASSERT_LT(sinceFirst.elapsed(), kLateMs) << "the second press comes before the late copy";
        QTest::mouseClick(form->validateButton(), Qt::LeftButton);
        settle(form);
        ASSERT_NE(window.navigator()->current(), form) << dialogText().toStdString();
        QTest::qWait(int(std::max<qint64>(0, kLateMs + 500 - sinceFirst.elapsed()))); // the late copy has come

        const bj::object users = standin->section("database").at_pointer("/zntools/users").as_object();
        // Exactly one account under users, holding the corrected last name: the resend updated the
        // first record instead of adding a second one.
        ASSERT_EQ(users.size(), 1u) << json::toJson(users);
        EXPECT_EQ(record("jeanM").at("lastname"), "Bernard");
        EXPECT_TRUE(testing_support::run(auth->signInWithUsernameAndPassword("jeanM", "Remis-2024")));
    }
}

// A gateway's 502 after the new account was written: the message says it may be created and
// what settles it; "Valider" again finds this form's own record, the account created once, no
// name taken. Leaving the form before that asks first, "Annuler" keeping it.
TEST_F(StaffPages, ANewAccountAnsweredWithAGatewaysErrorAfterItsWriteIsCreatedOnce)
{
    setDatabase("{}");
    CreateUserPage* form = openForm(std::nullopt);
    QTest::keyClicks(form->firstnameField(), "Jean");
    QTest::keyClicks(form->lastnameField(), "Martin");
    QTest::keyClicks(form->passwordField(), "Remis-2024");
    form->roleSelector()->setCurrentIndex(form->roleSelector()->findText("Analyste"));
    // The PUT is applied and then answered 502 once, so the form cannot tell whether the account
    // exists.
    standin->addFault(standin::Fault{.method = "PUT", .pathPrefix = "/zntools/users/jeanM", .status = 502, .applied = true,
                                     .message = "Bad Gateway", .remaining = 1});
    QTest::mouseClick(form->validateButton(), Qt::LeftButton);
    settle(form);
    // The error text is followed by the message on how to settle an account that may have been
    // created.
    EXPECT_EQ(dialogText(), QString("L'erreur suivante est survenue :\n\nBase de données : erreur 502 : Bad Gateway\n\n") +
                                staffAccountUnsettledMessage());
    for (Overlay* o : window.navigator()->overlays())
        o->close();

    // The page's leading button goes back; with the outcome unsettled it asks before leaving, and
    // "Annuler" keeps the form.
    form->scaffold()->findChild<QToolButton*>("leadingButton")->click(); // the way back
    QTest::qWait(10);
    Overlay* question = openDialog("Quitter la page ?");
    ASSERT_TRUE(question);
    EXPECT_EQ(dialogText(), staffAccountUnsettledLeaveMessage("jeanM") + "\n\nVoulez-vous vraiment quitter la page ?");
    QTest::mouseClick(dialogButton(question, "Annuler"), Qt::LeftButton);
    QTest::qWait(10);
    ASSERT_EQ(window.navigator()->current(), form);

    // The second press finds the record this form already wrote, so it reports no taken name and
    // the account exists once.
    QTest::mouseClick(form->validateButton(), Qt::LeftButton);
    settle(form);
    ASSERT_NE(window.navigator()->current(), form) << dialogText().toStdString();
    EXPECT_FALSE(dialogText().contains("existe déjà"));
    auto* menu = qobject_cast<MenuPage*>(window.navigator()->current());
    ASSERT_TRUE(menu);
    EXPECT_TRUE(qobject_cast<UsersPage*>(menu->page()));
    const bj::object users = standin->section("database").at_pointer("/zntools/users").as_object();
    EXPECT_EQ(users.size(), 1u) << json::toJson(users);
    EXPECT_TRUE(testing_support::run(auth->signInWithUsernameAndPassword("jeanM", "Remis-2024")));

    // Settled, the way back asks nothing.
    form = openForm(std::nullopt);
    form->scaffold()->findChild<QToolButton*>("leadingButton")->click();
    QTest::qWait(10);
    EXPECT_NE(window.navigator()->current(), form);
    EXPECT_FALSE(openDialog("Quitter la page ?"));
}

TEST_F(StaffPages, EditModeKeepsTheStoredPasswordUnlessANewOneIsGiven)
{
    setDatabase("{}");
    User edited = account("jeanM", "ancien");
    storeAccount(edited);
    CreateUserPage* form = openForm(edited);
    // Edit mode shows an empty password field; the stored hash never reaches the form.
    EXPECT_TRUE(form->passwordField()->text().isEmpty()); // the hash is never shown
    EXPECT_EQ(form->usernameField()->text(), QString("jeanM"));
    EXPECT_EQ(form->roleSelector()->currentText(), QString("Analyste"));
    QTest::keyClicks(form->firstnameField(), "-Paul");
    // In edit mode, typing into the names never re-derives the username.
    EXPECT_EQ(form->usernameField()->text(), QString("jeanM")); // never re-derived in edit mode

    // A password of a single space is rejected.
    QTest::keyClicks(form->passwordField(), " ");
    QTest::mouseClick(form->validateButton(), Qt::LeftButton);
    QTest::qWait(20);
    EXPECT_EQ(dialogText(), QString("Le mot de passe de l'utilisateur est invalide."));
    for (Overlay* o : window.navigator()->overlays())
        o->close();
    // An empty password in edit mode keeps the stored hash: the PATCH body lists no "password" and
    // no "sendingID".
    form->passwordField()->clear();
    QTest::mouseClick(form->validateButton(), Qt::LeftButton);
    settle(form);
    ASSERT_EQ(writes().size(), 1);
    EXPECT_EQ(keysOf(writes()[0].body), (QStringList{"username", "firstname", "lastname", "type", "state"}));
    // The stored hash is the one the account had before the edit.
    EXPECT_EQ(record("jeanM").at("password").as_string(), edited.password->toStdString());
    EXPECT_EQ(record("jeanM").at("firstname").as_string(), "Jean-Paul");
    EXPECT_EQ(record("jeanM").at("state").as_int64(), 0); // no stored state: 0

    // The key button asks first; "Annuler" leaves the field, "Changer" generates.
    form = openForm(edited);
    // With text already in the field, the key button asks before it replaces it.
    QTest::keyClicks(form->passwordField(), "garde");
    QTest::mouseClick(form->keyButton(), Qt::LeftButton);
    Overlay* ask = openDialog("Changer le mot de passe");
    ASSERT_TRUE(ask);
    QTest::mouseClick(dialogButton(ask, "Annuler"), Qt::LeftButton);
    // "Annuler" leaves the typed password as it was.
    EXPECT_EQ(form->passwordField()->text(), QString("garde"));
    QTest::mouseClick(form->keyButton(), Qt::LeftButton);
    QTest::mouseClick(dialogButton(openDialog("Changer le mot de passe"), "Changer"), Qt::LeftButton);
    const QString fresh = form->passwordField()->text();
    ASSERT_EQ(fresh.size(), 8);
    QTest::mouseClick(form->validateButton(), Qt::LeftButton);
    settle(form);
    // After "Changer" the new 8-character password is saved hashed and checks against the stored
    // hash.
    EXPECT_TRUE(verifyPassword(QString::fromStdString(std::string(record("jeanM").at("password").as_string())), fresh));
}

TEST_F(StaffPages, OwnAccountCannotBeDeactivatedOrDeletedAndNeitherCanOneWithoutUsername)
{
    setDatabase("{}");
    // The signed-in administrator's own account, stored and opened for editing.
    User self = admin;
    storeAccount(self);
    CreateUserPage* form = openForm(self);
    form->showDialogDeactivateUser();
    Overlay* dialog = openDialog("Désactiver un utilisateur");
    ASSERT_TRUE(dialog);
    QTest::mouseClick(dialogButton(dialog, "Désactiver"), Qt::LeftButton);
    // Deactivating or deleting oneself is refused with a toast, and the confirmation dialog stays
    // open.
    EXPECT_EQ(toastText(), QString("Vous ne pouvez pas vous désactiver !"));
    EXPECT_TRUE(dialog->isOpen());
    dialog->close();
    form->showDialogDeleteUser();
    dialog = openDialog("Supprimer un utilisateur");
    ASSERT_TRUE(dialog);
    QTest::mouseClick(dialogButton(dialog, "Supprimer"), Qt::LeftButton);
    EXPECT_EQ(toastText(), QString("Vous ne pouvez pas vous supprimer !"));
    EXPECT_TRUE(dialog->isOpen());
    dialog->close();

    User nameless = account("x", "y");
    // An account with no username at all: deleting it and saving it both stop at the same dialog,
    // and nothing is written.
    nameless.username.reset();
    form = openForm(nameless);
    form->showDialogDeleteUser();
    QTest::mouseClick(dialogButton(openDialog("Supprimer un utilisateur"), "Supprimer"), Qt::LeftButton);
    QTest::qWait(10);
    EXPECT_EQ(dialogText(), QString("L'identifiant de l'utilisateur est invalide."));
    for (Overlay* o : window.navigator()->overlays())
        o->close();
    QTest::mouseClick(form->validateButton(), Qt::LeftButton);
    QTest::qWait(10);
    EXPECT_EQ(dialogText(), QString("L'identifiant de l'utilisateur est invalide."));
    EXPECT_TRUE(writes().isEmpty());
}

TEST_F(StaffPages, DeactivationAndDeletionOfAnotherAccount)
{
    setDatabase("{}");
    User other = account("jeanM", "pw");
    storeAccount(other);
    // Signing in works before the deactivation, so the failed sign-in below is caused by the
    // deactivation itself.
    EXPECT_TRUE(testing_support::run(auth->signInWithUsernameAndPassword("jeanM", "pw")));
    // A failed write leaves the confirmation dialog and the form usable.
    standin->addFault(standin::Fault{.method = "PATCH", .pathPrefix = "/zntools/users", .status = 503,
                                     .message = "Service indisponible", .remaining = 1});
    CreateUserPage* form = openForm(other);
    form->showDialogDeactivateUser();
    // Kept as a handle so the same confirmation dialog can be checked and pressed again after the
    // error.
    OverlayHandle confirm = openDialog("Désactiver un utilisateur");
    QTest::mouseClick(dialogButton(confirm, "Désactiver"), Qt::LeftButton);
    settle(form);
    EXPECT_TRUE(dialogText().startsWith("L'erreur suivante est survenue :\n\n"));
    EXPECT_TRUE(confirm && confirm->isOpen());
    EXPECT_EQ(window.navigator()->current(), form);

    // Every overlay except the confirmation is closed, so its second press succeeds and reaches
    // the menu page.
    for (Overlay* o : window.navigator()->overlays())
        if (o != confirm.data())
            o->close();
    QTest::qWait(10);
    QTest::mouseClick(dialogButton(confirm, "Désactiver"), Qt::LeftButton);
    settle(form);
    EXPECT_TRUE(qobject_cast<MenuPage*>(window.navigator()->current()));
    // A deactivation sends only the state, set to -1.
    EXPECT_EQ(writes().back().body, QByteArray("{\"state\":-1}"));
    EXPECT_EQ(record("jeanM").at("state").as_int64(), -1);
    // A deactivated account can no longer sign in.
    EXPECT_FALSE(testing_support::run(auth->signInWithUsernameAndPassword("jeanM", "pw"))); // deactivated

    form = openForm(other);
    form->showDialogDeleteUser();
    QTest::mouseClick(dialogButton(openDialog("Supprimer un utilisateur"), "Supprimer"), Qt::LeftButton);
    settle(form);
    // Deleting sends a DELETE to the account's path, and the username disappears from the
    // database.
    EXPECT_EQ(writes().back().method, QByteArray("DELETE"));
    EXPECT_EQ(writes().back().path, QString("/zntools/users/jeanM.json"));
    EXPECT_EQ(databaseJson().find("jeanM"), std::string::npos);
}

// An edit, a deactivation or a deletion answered 502 after it was applied: the message says
// what it may have done and what settles it; the form's next write reads the account again, so
// that it never writes back a state it did not see, nor makes a deleted account again.
TEST_F(StaffPages, AfterAnUnknownOutcomeTheFormsNextWriteStartsFromTheStoredAccount)
{
    enum First { Edit, Deactivation, Deletion };
    struct Case {
        const char* name;
        First first;
        QString message;
        const char* method;
    };
    const Case cases[] = {
        {"an edit", Edit, staffEditUnsettledMessage(), "PATCH"},
        {"a deactivation", Deactivation, staffDeactivationUnsettledMessage(), "PATCH"},
        {"a deletion", Deletion, staffDeletionUnsettledMessage(), "DELETE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The database and the faults are reset for each case, so nothing carries over from the
        // previous case.
        setDatabase("{}");
        standin->clearFaults();
        const User other = account("jeanM", "pw");
        storeAccount(other);
        CreateUserPage* form = openForm(other);
        // The first write of each case is applied and then answered 502 once, so the form cannot
        // know whether it took effect.
        standin->addFault(standin::Fault{.method = c.method, .pathPrefix = "/zntools/users/jeanM", .status = 502,
                                         .applied = true, .message = "Bad Gateway", .remaining = 1});
        if (c.first == Edit) {
            form->lastnameField()->setText("Bernard");
            QTest::mouseClick(form->validateButton(), Qt::LeftButton);
        } else if (c.first == Deactivation) {
            form->showDialogDeactivateUser();
            QTest::mouseClick(dialogButton(openDialog("Désactiver un utilisateur"), "Désactiver"), Qt::LeftButton);
        } else {
            form->showDialogDeleteUser();
            QTest::mouseClick(dialogButton(openDialog("Supprimer un utilisateur"), "Supprimer"), Qt::LeftButton);
        }
        settle(form);
        EXPECT_EQ(dialogText(), "L'erreur suivante est survenue :\n\nBase de données : erreur 502 : Bad Gateway\n\n" + c.message);
        for (Overlay* o : window.navigator()->overlays())
            o->close();
        ASSERT_EQ(window.navigator()->current(), form);

        // The role corrected, "Valider".
        form->roleSelector()->setCurrentIndex(form->roleSelector()->findText("Réparateur"));
        QTest::mouseClick(form->validateButton(), Qt::LeftButton);
        settle(form);
        if (c.first == Deletion) {
            // After an unsettled deletion the form finds the account gone and says so, and it does
            // not create the account again.
            EXPECT_EQ(dialogText(), staffAccountGoneMessage("jeanM"));
            EXPECT_EQ(window.navigator()->current(), form);
            EXPECT_EQ(databaseJson().find("jeanM"), std::string::npos) << "no account made again";
            continue;
        }
        ASSERT_NE(window.navigator()->current(), form) << dialogText().toStdString();
        // The new role is saved on top of what the first write stored: the corrected last name
        // after an edit, state -1 after a deactivation, and the hash unchanged.
        EXPECT_EQ(record("jeanM").at("type"), "Réparateur");
        EXPECT_EQ(record("jeanM").at("lastname"), c.first == Edit ? "Bernard" : "Martin");
        EXPECT_EQ(record("jeanM").at("state").as_int64(), c.first == Deactivation ? -1 : 0);
        EXPECT_EQ(record("jeanM").at("password").as_string(), other.password->toStdString());
    }
}

// A new account whose first press landed with its answer lost, a second press with the role
// corrected kept on its way, then the role put back or corrected again and saved: the stored
// role is the one last reported saved, also once the copy kept on its way has come; the record
// carries the mark of the sending that wrote it.
TEST_F(StaffPages, ACopyKeptOnItsWayNeverLandsAfterTheAccountWasSaidCreated)
{
    // With a 300 ms time-out, the first PUT, delayed by 600 ms, ends with "Délai dépassé".
    useRequestTimeout(300);
    for (const char* last : {"Analyste", "Administrateur"}) {
        SCOPED_TRACE(last);
        setDatabase("{}");
        standin->clearFaults();
        standin->clearLog();
        CreateUserPage* form = openForm(std::nullopt);
        QTest::keyClicks(form->firstnameField(), "Jean");
        QTest::keyClicks(form->lastnameField(), "Martin");
        QTest::keyClicks(form->passwordField(), "Remis-2024");
        auto press = [&](const char* role) {
            form->roleSelector()->setCurrentIndex(form->roleSelector()->findText(role));
            QTest::mouseClick(form->validateButton(), Qt::LeftButton);
            settle(form);
        };
        standin->addFault({.method = "PUT", .pathPrefix = "/zntools/users/jeanM", .delayMs = 600, .remaining = 1});
        press("Analyste");
        EXPECT_TRUE(dialogText().startsWith("L'erreur suivante est survenue :\n\nDélai dépassé")) << dialogText().toStdString();
        for (Overlay* o : window.navigator()->overlays())
            o->close();
        // The second PUT is held by the backend until it is released, so the form reports an
        // unsettled account and one request waits on its way.
        standin->addFault({.method = "PUT", .pathPrefix = "/zntools/users/jeanM", .remaining = 1, .keepUntilReleased = true});
        press("Réparateur");
        EXPECT_TRUE(dialogText().endsWith(staffAccountUnsettledMessage())) << dialogText().toStdString();
        ASSERT_EQ(standin->keptRequests(), 1);
        for (Overlay* o : window.navigator()->overlays())
            o->close();
        // The third press either puts back the first role or picks another one, and its save is
        // reported as done.
        press(last);
        ASSERT_NE(window.navigator()->current(), form) << dialogText().toStdString();
        EXPECT_EQ(record("jeanM").at("type"), last);
        // Releasing the held copy does not change the stored role: it stays the one last reported
        // saved.
        standin->releaseKeptRequests();
        EXPECT_EQ(record("jeanM").at("type"), last);
        const QList<standin::LoggedRequest> sent = writes();
        EXPECT_EQ(record("jeanM"), json::parse(sent.back().body));
        // The stored record equals the last body sent, and that body ends with its "sendingID".
        EXPECT_EQ(keysOf(sent.back().body).last(), "sendingID");
        EXPECT_TRUE(testing_support::run(auth->signInWithUsernameAndPassword("jeanM", "Remis-2024")));
    }
}

// How many pixels of `image` are close to `color`.
int pixelsNear(const QImage& image, QColor color)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // A pixel counts when the sum of its red, green and blue distances is under 60, with
            // alpha ignored; for example, (200,100,0) against (220,90,10) gives 20+10+10=40 and
            // counts.
            n += std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) + std::abs(c.blue() - color.blue()) < 60;
        }
    return n;
}

TEST_F(StaffPages, TheMoreMenuReadsItsEntriesInTheirColoursInsideTheWindow)
{
    setDatabase("{}");
    User other = account("jeanM", "pw");
    storeAccount(other);
    CreateUserPage* form = openForm(other);
    EXPECT_EQ(form->moreButton()->toolTip(), QString("Plus d'actions"));
    QTest::mouseClick(form->moreButton(), Qt::LeftButton);
    PopupMenu* menu = form->moreMenu();
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 2000));
    // Under the button, at the right edge of the window, and inside it.
    EXPECT_TRUE(window.geometry().contains(menu->geometry())) << menu->geometry().x() << "," << menu->geometry().width();
    struct Entry {
        const char* name;
        const char* text;
        QRgb color;
        const char* dialog;
    };
    const Entry entries[] = {
        {"deactivateActionRow", "Désactiver l'utilisateur", colors::deepOrange, "Désactiver un utilisateur"},
        {"deleteActionRow", "Supprimer l'utilisateur", colors::redColor, "Supprimer un utilisateur"},
    };
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.name);
        auto* row = menu->findChild<QPushButton*>(e.name);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->text(), QString(e.text));
        EXPECT_TRUE(row->isVisible());
        // The text shows in the entry's colour (icon and letters), not white on white.
        const QImage shown = row->grab().toImage();
        // Looks only at the right two thirds of the row, from a third of its width to its end, and
        // needs more than 20 pixels near the entry's colour.
        EXPECT_GT(pixelsNear(shown.copy(shown.width() / 3, 0, shown.width() * 2 / 3, shown.height()), QColor::fromRgba(e.color)), 20);
        // The pointer over an entry highlights it.
        const QPoint beside(shown.width() - 4, shown.height() / 2);
        const QColor idle = shown.pixelColor(beside);
        QTest::mouseMove(row, beside);
        ASSERT_TRUE(QTest::qWaitFor([&] { return row->grab().toImage().pixelColor(beside) != idle; }, 1000));
        // Moves the pointer to the menu's corner so the next entry starts without a highlight.
        QTest::mouseMove(menu, QPoint(1, 1));
    }
    // Choosing an entry closes the menu and opens its dialog.
    QTest::mouseClick(menu->findChild<QPushButton*>("deleteActionRow"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return openDialog("Supprimer un utilisateur") != nullptr; }, 2000));
    // Clicking an entry closes the menu, and the entry's dialog opens.
    EXPECT_FALSE(menu->isVisible());
}

TEST_F(StaffPages, ListShowsTheAccountsInOrderWithTheDeactivatedDimmed)
{
    // Four accounts: two active analysts, one deactivated administrator, and the signed-in
    // administrator's own record.
    setDatabase(R"({"zntools":{"users":{
        "bob":{"username":"bob","firstname":"Bob","lastname":"B","type":"Analyste","state":0},
        "Alice":{"username":"Alice","firstname":"Alice","lastname":"A","type":"Analyste","state":0,
                 "last_connection":"2024-03-05 09:07:03.045"},
        "carl":{"username":"carl","firstname":"Carl","lastname":"C","type":"Administrateur","state":-1},
        "dora":{"username":"dora","firstname":"Dora","lastname":"Lange","type":"Administrateur","state":0}}}})");
    auto* page = new UsersPage(admin, auth);
    window.navigator()->replace(page);
    // The list starts loading, with a count of 0, before the accounts arrive.
    EXPECT_TRUE(page->isLoading());
    EXPECT_EQ(page->countLabel()->text(), QString("0 utilisateurs affichés"));
    // Waits at most 200 rounds of 10 ms for the loading to end.
    for (int i = 0; i < 200 && page->isLoading(); ++i)
        QTest::qWait(10);
    ASSERT_FALSE(page->isLoading());
    EXPECT_EQ(page->countLabel()->text(), QString("4 utilisateurs affichés"));
    const QList<QWidget*> rows = page->rows();
    ASSERT_EQ(rows.size(), 4);
    QStringList names, connections;
    QList<bool> dimmed;
    for (QWidget* row : rows) {
        names << row->findChild<QLabel*>("userName")->toolTip();
        connections << row->findChild<QLabel*>("lastConnection")->toolTip();
        dimmed << row->property("dimmed").toBool();
    }
    // The signed-in administrator's row comes first and the deactivated one last; each tooltip
    // reads as first name, last name and username in brackets.
    EXPECT_EQ(names, (QStringList{"Dora Lange (dora)", "Alice A (Alice)", "Bob B (bob)", "Carl C (carl)"}));
    // The stored timestamp is shown as day/month/year and hours:minutes, with seconds and
    // milliseconds dropped; an account with no last connection shows a fixed text instead.
    EXPECT_EQ(connections[1], QString("Dernière connexion le 05/03/2024 à 09:07"));
    EXPECT_EQ(connections[0], QString("Pas de dernière connexion"));
    EXPECT_EQ(dimmed, (QList<bool>{false, false, false, true}));

    // Each row is a button, and a deactivated account opens the edit form as well, its full name
    // as the page subtitle.
    QTest::mouseClick(static_cast<QPushButton*>(rows[3]), Qt::LeftButton); // a deactivated account opens too
    QTest::qWait(10);
    auto* form = qobject_cast<CreateUserPage*>(window.navigator()->current());
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->isEditMode());
    EXPECT_EQ(form->usernameField()->text(), QString("carl"));
    EXPECT_EQ(form->scaffold()->findChild<QLabel*>("pageSubtitle")->text(), QString("Carl C"));
}

} // namespace
