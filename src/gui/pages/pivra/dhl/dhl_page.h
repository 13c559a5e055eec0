#pragma once

#include "gui/menu/drawer_page.h"

namespace znt::gui {

// The parcel trade-ins, reached from the menu (index 2; home of "Analyste").
class DHLPage : public DrawerPage {
    Q_OBJECT
public:
    DHLPage(User user, std::shared_ptr<Auth> auth, QWidget* parent = nullptr);
    QPushButton* addRepriseButton() const { return addReprise_; }

private:
    QPushButton* addReprise_;
};

} // namespace znt::gui
