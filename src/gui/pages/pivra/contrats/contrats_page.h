#pragma once

#include "gui/menu/drawer_page.h"

namespace znt::gui {

// The contracts of all sales points, reached from the menu (index 1; home of "Administrateur").
class ContratsPage : public DrawerPage {
    Q_OBJECT
public:
    ContratsPage(User user, std::shared_ptr<Auth> auth, QWidget* parent = nullptr);
    QPushButton* importOdooButton() const { return importOdoo_; }

private:
    QPushButton* importOdoo_;
};

} // namespace znt::gui
