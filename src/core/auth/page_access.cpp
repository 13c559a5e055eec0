#include "auth/page_access.h"

namespace znt {

namespace {
bool isAdmin(const std::optional<QString>& role) { return role == roles::Administrateur; }
bool isAnalyst(const std::optional<QString>& role) { return role == roles::Analyste; }
} // namespace

bool roleSeesTab(const std::optional<QString>& role, int index)
{
    switch (index) {
    case pages::Users: return isAdmin(role);
    case pages::Contrats:
    case pages::Dhl:
    case pages::AnalyseInOut: return isAdmin(role) || isAnalyst(role);
    case pages::OperationsInOut: return true;
    default: return false;
    }
}

std::optional<int> homePage(const std::optional<QString>& role)
{
    if (isAdmin(role))
        return pages::Contrats;
    if (isAnalyst(role))
        return pages::Dhl;
    if (role == roles::Reparateur)
        return pages::OperationsInOut;
    return std::nullopt;
}

std::optional<int> menuPage(const std::optional<QString>& role, std::optional<int> requested)
{
    if (requested && roleSeesTab(role, *requested))
        return requested;
    return homePage(role);
}

} // namespace znt
