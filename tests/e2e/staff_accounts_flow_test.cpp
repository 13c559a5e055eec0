/*
 * End-to-end test of the administrator's user management, walking one new account through
 * creation, its own sign-in, deactivation and deletion. The fixture's helpers sign in as the
 * administrator and open the users list from the drawer's first tab. They also open a user's form
 * by clicking its row, wait for the list to come back after an action, confirm dialogs by title
 * and button text, and trigger the form's menu actions by object name. Before each step the
 * standin's log is cleared, so databaseWrites holds only that step's write; the test checks both
 * that request and the resulting record.
 */
#include "app_fixture.h"
#include "support/gui_helpers.h"

#include "auth/password_hash.h"
#include "gui/menu/lateral_menu_page.h"
#include "gui/menu/menu_page.h"
#include "gui/menu/onglet.h"
#include "gui/pages/utilisateurs/create_user_page.h"
#include "gui/pages/utilisateurs/users_page.h"
#include "gui/tools/dialogs.h"
#include "gui/tools/navigator.h"
#include "gui/tools/overlay.h"
#include "json/json_value.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

using namespace znt::gui;
using testing_support::AppTest;
namespace bj = boost::json;

using testing_support::kSignInFailure;

class StaffAccountsFlow : public AppTest {
protected:
    // Signs in as the demo administrator and opens "Utilisateurs" from the drawer.
    UsersPage* openUsersAsAdministrator()
    {
        // On a failed sign-in, menu stays null, the helper returns null and the failure message
        // carries the dialog's text.
        typeSignIn(QStringLiteral("claire"), QStringLiteral("Admin-Demo-1"));
        MenuPage* menu = waitForMenu();
        EXPECT_TRUE(menu) << waitForDialogText().toStdString();
        LateralMenuPage* drawer = menu ? testing_support::openDrawer(menu) : nullptr;
        EXPECT_TRUE(drawer);
        if (!drawer)
            return nullptr;
        QTest::mouseClick(drawer->findChild<Onglet*>(QStringLiteral("onglet0")), Qt::LeftButton);
        UsersPage* users = nullptr;
        // Waits up to five seconds until the menu's page is a UsersPage that has finished loading,
        // so users() is filled before callers read it.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            auto* m = qobject_cast<MenuPage*>(current());
            users = m ? qobject_cast<UsersPage*>(m->page()) : nullptr;
            return users && !users->isLoading();
        }, 5000));
        return users;
    }
    // Clicks the row of `username` in the list and gives the form it opens.
    CreateUserPage* openRow(UsersPage* users, const QString& username)
    {
        // users() and rows() are indexed alike: the row clicked is the one at the username's
        // index. Returns null if no user has that name.
        for (int i = 0; i < users->users().size(); ++i)
            if (users->users()[i].username == username) {
                QTest::mouseClick(users->rows()[i], Qt::LeftButton);
                return qobject_cast<CreateUserPage*>(current());
            }
        return nullptr;
    }
    // Signs in as the administrator and opens the form of `username` from the list.
    CreateUserPage* openFormAsAdministrator(const QString& username)
    {
        UsersPage* users = openUsersAsAdministrator();
        return users ? openRow(users, username) : nullptr;
    }
    // Waits until the form is replaced by the list again.
    UsersPage* waitForList()
    {
        // The wait's result is ignored: a null return means it timed out, and callers assert on
        // it.
        UsersPage* users = nullptr;
        (void)QTest::qWaitFor([&] {
            auto* m = qobject_cast<MenuPage*>(current());
            users = m ? qobject_cast<UsersPage*>(m->page()) : nullptr;
            return users && !users->isLoading();
        }, 5000);
        return users;
    }
    // Clicks the button whose text is button in the open dialog titled title, and fails the test
    // if no such dialog is found.
    void confirm(const QString& title, const QString& button)
    {
        Overlay* dialog = openDialog(title);
        ASSERT_TRUE(dialog) << title.toStdString();
        QTest::mouseClick(dialogButton(dialog, button), Qt::LeftButton);
    }
    // Looks up the action by object name among the form's children, so it can be triggered without
    // opening the menu.
    static void trigger(CreateUserPage* form, const char* action)
    {
        auto* a = form->findChild<QAction*>(QString::fromUtf8(action)); // an item of the "more" menu
        ASSERT_TRUE(a) << action;
        a->trigger();
    }
};

TEST_F(StaffAccountsFlow, AnAdministratorCreatesAnAccountThatSignsInThenDeactivatesAndDeletesIt)
{
    startApp();
    UsersPage* users = openUsersAsAdministrator();
    ASSERT_TRUE(users);
    // The count is compared after creation, where it should be one more, and after deletion, where
    // it should be equal again.
    const qsizetype before = users->users().size();
    // Cleared so that the creation's write is the only one in databaseWrites.
    standin->clearLog();

    // Create: the username comes from the names, the password from the key button.
    QTest::mouseClick(users->findChild<QToolButton*>(QStringLiteral("addUserButton")), Qt::LeftButton);
    auto* form = qobject_cast<CreateUserPage*>(current());
    ASSERT_TRUE(form);
    typeText(form->firstnameField(), QStringLiteral("Léa"));
    typeText(form->lastnameField(), QStringLiteral("Verbeke"));
    const QString username = form->usernameField()->text();
    EXPECT_EQ(username, QStringLiteral("leaV")); // accents removed, initial of the last name
    QTest::mouseClick(form->keyButton(), Qt::LeftButton);
    const QString password = form->passwordField()->text();
    // The key button generates an eight-character password, which is read back from the field for
    // the later sign-in.
    ASSERT_EQ(password.size(), 8);
    // The role is picked by its visible text; "Analyste" leads to the analyst's home page checked
    // below.
    form->roleSelector()->setCurrentIndex(form->roleSelector()->findText(QStringLiteral("Analyste")));
    QTest::mouseClick(form->validateButton(), Qt::LeftButton);
    users = waitForList();
    ASSERT_TRUE(users) << waitForDialogText().toStdString();
    EXPECT_EQ(users->users().size(), before + 1);

    const QList<standin::LoggedRequest> created = databaseWrites();
    ASSERT_EQ(created.size(), 1);
    EXPECT_EQ(created[0].method, QByteArray("PUT")); // written only while the name is free
    EXPECT_EQ(created[0].path, QStringLiteral("/zntools/users/") + username + QStringLiteral(".json"));
    // The request body must not contain the clear password. The stored value must carry the
    // argon2id prefix checked here and verify against that password.
    EXPECT_FALSE(created[0].body.contains(password.toUtf8()));
    const QString hash = accountField(username, "password");
    EXPECT_TRUE(hash.startsWith(QStringLiteral("$argon2id$v=19$m=19456,t=2,p=1$"))) << hash.toStdString();
    EXPECT_TRUE(znt::verifyPassword(hash, password));
    EXPECT_EQ(accountField(username, "type"), QStringLiteral("Analyste"));
    // A new account is stored with state "0"; deactivation changes it to "-1" below.
    EXPECT_EQ(accountField(username, "state"), QStringLiteral("0"));

    // The new account signs in with the handed-over password and lands on its role's page.
    signOutFromDrawer(qobject_cast<MenuPage*>(current()));
    typeSignIn(username, password);
    MenuPage* menu = waitForMenu();
    ASSERT_TRUE(menu) << waitForDialogText().toStdString();
    EXPECT_EQ(std::string(menu->page()->metaObject()->className()), "znt::gui::DHLPage");
    EXPECT_FALSE(accountField(username, "userID").isEmpty());
    EXPECT_FALSE(accountField(username, "last_connection").isEmpty());
    EXPECT_EQ(accountField(username, "password"), hash); // a hash stays as it is
    signOutFromDrawer(menu);

    // Deactivated, it can no longer sign in.
    form = openFormAsAdministrator(username);
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->isEditMode());
    standin->clearLog();
    trigger(form, "deactivateAction");
    confirm(QStringLiteral("Désactiver un utilisateur"), QStringLiteral("Désactiver"));
    users = waitForList();
    ASSERT_TRUE(users) << waitForDialogText().toStdString();
    ASSERT_EQ(databaseWrites().size(), 1);
    EXPECT_EQ(databaseWrites()[0].method, QByteArray("PATCH"));
    // Deactivation is a PATCH whose body holds only the state field.
    EXPECT_EQ(znt::json::parse(databaseWrites()[0].body), bj::value(bj::object{{"state", -1}}));
    EXPECT_EQ(accountField(username, "state"), QStringLiteral("-1"));
    signOutFromDrawer(qobject_cast<MenuPage*>(current()));
    typeSignIn(username, password);
    // A deactivated account gets the same message as a wrong password.
    EXPECT_EQ(waitForDialogText(), kSignInFailure);
    closeDialogs();

    // Deleted, its record is gone and the others stay.
    form = openFormAsAdministrator(username);
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->isEditMode());
    standin->clearLog();
    trigger(form, "deleteAction");
    confirm(QStringLiteral("Supprimer un utilisateur"), QStringLiteral("Supprimer"));
    users = waitForList();
    ASSERT_TRUE(users) << waitForDialogText().toStdString();
    ASSERT_EQ(databaseWrites().size(), 1);
    EXPECT_EQ(databaseWrites()[0].method, QByteArray("DELETE"));
    // Deletion targets the same record path as the creation.
    EXPECT_EQ(databaseWrites()[0].path, QStringLiteral("/zntools/users/") + username + QStringLiteral(".json"));
    EXPECT_TRUE(account(username).is_null());
    EXPECT_EQ(users->users().size(), before);
    // The demo's other accounts all remain after the deletion.
    for (const char* kept : {"claire", "hugo", "ines", "marc", "nora"})
        EXPECT_TRUE(account(QString::fromUtf8(kept)).is_object()) << kept;
}

} // namespace
