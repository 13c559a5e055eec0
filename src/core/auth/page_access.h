#pragma once

#include <QString>
#include <optional>

namespace znt {

// The working pages of the menu by index, and which role may open each. Roles are compared
// exactly, letter case included.
namespace pages {
inline constexpr int Users = 0;
inline constexpr int Contrats = 1;
inline constexpr int Dhl = 2;
inline constexpr int OperationsInOut = 3;
inline constexpr int AnalyseInOut = 4;
} // namespace pages

namespace roles {
inline const QString Administrateur = QStringLiteral("Administrateur");
inline const QString Analyste = QStringLiteral("Analyste");
inline const QString Reparateur = QStringLiteral("Réparateur");
} // namespace roles

// Whether the drawer of `role` offers the tab of page `index`.
bool roleSeesTab(const std::optional<QString>& role, int index);

// The home page of a role: Contrats for "Administrateur", DHL for "Analyste", Operations IN/OUT
// for "Réparateur"; nothing for any other role.
std::optional<int> homePage(const std::optional<QString>& role);

// The page the menu shows: `requested` when the role's drawer offers it, else the role's home
// page (nothing: no page, only the drawer).
std::optional<int> menuPage(const std::optional<QString>& role, std::optional<int> requested);

} // namespace znt
