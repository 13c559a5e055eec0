#include "auth/staff_list.h"

#include "util/date_text.h"

#include <algorithm>

namespace znt {

void sortStaffList(QList<User>& users)
{
    std::stable_sort(users.begin(), users.end(), [](const User& a, const User& b) {
        const qint64 sa = a.state.value_or(0), sb = b.state.value_or(0);
        if (sa != sb)
            return sa > sb;
        const int byRole = QString::compare(a.type.value_or(QString()).toLower(), b.type.value_or(QString()).toLower());
        if (byRole != 0)
            return byRole < 0;
        return QString::compare(a.username.value_or(QString()).toLower(), b.username.value_or(QString()).toLower()) < 0;
    });
}

QString staffCountText(qsizetype count)
{
    return QStringLiteral("%1 %2").arg(count).arg(count == 1 ? QStringLiteral("utilisateur affiché")
                                                             : QStringLiteral("utilisateurs affichés"));
}

QString staffLastConnectionText(const User& user)
{
    if (!user.last_connection)
        return QStringLiteral("Pas de dernière connexion");
    return QStringLiteral("Dernière connexion le ") + ShowDate(*user.last_connection) + QStringLiteral(" à ")
        + ShowHour(*user.last_connection, QStringLiteral(":"), false, false);
}

QString staffNameLine(const User& user)
{
    return QStringLiteral("%1 %2 (%3)").arg(user.firstname.value_or(QString()), user.lastname.value_or(QString()),
                                             user.username.value_or(QString()));
}

} // namespace znt
