#pragma once

#include "gui/menu/drawer_page.h"

namespace znt::gui {

// The staff accounts, reached from the menu (index 0, "Administrateur" only).
class UsersPage : public DrawerPage {
    Q_OBJECT
public:
    UsersPage(User user, std::shared_ptr<Auth> auth, QWidget* parent = nullptr);

};

} // namespace znt::gui
