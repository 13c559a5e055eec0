#include "auth/staff_list.h"

#include <gtest/gtest.h>

namespace {

using namespace znt;

User account(const char* username, std::optional<QString> type, std::optional<qint64> state)
{
    User u;
    u.username = QString::fromUtf8(username);
    u.type = std::move(type);
    u.state = state;
    return u;
}

QStringList usernames(const QList<User>& users)
{
    QStringList out;
    for (const User& u : users)
        out << u.username.value_or("<none>");
    return out;
}

TEST(StaffList, OrderByStateThenRoleThenUsernameInLowerCase)
{
    const QList<User> accounts = {account("bob", "Analyste", 0), account("Alice", "Analyste", 0),
                                  account("carl", "Administrateur", -1), account("dora", "Administrateur", 0)};
    // The same order whatever order the database gives.
    for (int rotation = 0; rotation < accounts.size(); ++rotation) {
        QList<User> users = accounts.mid(rotation) + accounts.mid(0, rotation);
        sortStaffList(users);
        EXPECT_EQ(usernames(users), (QStringList{"dora", "Alice", "bob", "carl"}));
    }
    // No numeric state counts as active; roles compare in lower case code units.
    QList<User> users = {account("zed", "réparateur", std::nullopt), account("ann", "Réparateur", -1),
                         account("max", "Analyste", 2), account("eve", "analyste", 0)};
    sortStaffList(users);
    EXPECT_EQ(usernames(users), (QStringList{"max", "eve", "zed", "ann"}));
}

TEST(StaffList, Texts)
{
    EXPECT_EQ(staffCountText(0), QString("0 utilisateurs affichés"));
    EXPECT_EQ(staffCountText(1), QString("1 utilisateur affiché"));
    EXPECT_EQ(staffCountText(2), QString("2 utilisateurs affichés"));
    User u = account("dora", "Administrateur", 0);
    EXPECT_EQ(staffLastConnectionText(u), QString("Pas de dernière connexion"));
    u.last_connection = DateTime::local(2024, 3, 5, 9, 7, 45, 123000);
    EXPECT_EQ(staffLastConnectionText(u), QString("Dernière connexion le 05/03/2024 à 09:07"));
    u.firstname = "Dora";
    u.lastname = "Lange";
    EXPECT_EQ(staffNameLine(u), QString("Dora Lange (dora)"));
}

} // namespace
