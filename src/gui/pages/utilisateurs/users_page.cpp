#include "gui/pages/utilisateurs/users_page.h"

#include "auth/page_access.h"

namespace znt::gui {

UsersPage::UsersPage(User user, std::shared_ptr<Auth> auth, QWidget* parent)
    : DrawerPage(QStringLiteral("Utilisateurs"), std::move(user), std::move(auth), pages::Users, parent)
{
}

} // namespace znt::gui
