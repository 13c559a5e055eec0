#pragma once

#include "gui/menu/drawer_page.h"

namespace znt::gui {

// The analysis of the stock movements, reached from the menu (index 4).
class AnalyseInOutPage : public DrawerPage {
    Q_OBJECT
public:
    AnalyseInOutPage(User user, std::shared_ptr<Auth> auth, QWidget* parent = nullptr);
    QCheckBox* showAllDevicesCheck() const { return showAll_; }

private:
    QCheckBox* showAll_;
};

} // namespace znt::gui
