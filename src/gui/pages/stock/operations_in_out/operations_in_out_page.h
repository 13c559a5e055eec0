#pragma once

#include "gui/menu/drawer_page.h"

namespace znt::gui {

// The stock movements being recorded, reached from the menu (index 3; home of "Réparateur").
class OperationsInOutPage : public DrawerPage {
    Q_OBJECT
public:
    OperationsInOutPage(User user, std::shared_ptr<Auth> auth, QWidget* parent = nullptr);

};

} // namespace znt::gui
