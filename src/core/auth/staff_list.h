#pragma once

#include "models/user.h"

#include <QList>
#include <QString>

namespace znt {

// The staff list's order: state highest first (an absent state counts as 0), then the role,
// then the username, both compared in lower case code unit by code unit. A missing role or
// username counts as an empty text.
void sortStaffList(QList<User>& users);

// "1 utilisateur affiché", otherwise "<n> utilisateurs affichés".
QString staffCountText(qsizetype count);

// "Pas de dernière connexion", or "Dernière connexion le 05/03/2024 à 09:07".
QString staffLastConnectionText(const User& user);

// "<firstname> <lastname> (<username>)", a missing part as an empty text.
QString staffNameLine(const User& user);

} // namespace znt
