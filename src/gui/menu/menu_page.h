#pragma once

#include "models/user.h"

#include <QWidget>
#include <memory>
#include <optional>

namespace znt {
class Auth;
}

namespace znt::gui {

class MyConnectivityWidgetWrapper;

// The shell of a signed-in staff member: one working page, chosen by the page index when the
// role's drawer offers that tab, else the role's home page; a role without a home page gets
// the drawer over an empty page. Always opened by replacing the current route. The back
// request closes the application.
class MenuPage : public QWidget {
    Q_OBJECT
public:
    MenuPage(User user, std::shared_ptr<Auth> auth, std::optional<int> pageIndex = std::nullopt,
             QWidget* parent = nullptr);

    // The working page shown (a DrawerPage).
    QWidget* page() const { return page_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* buildPage();

    User user_;
    std::shared_ptr<Auth> auth_;
    const std::optional<int> pageIndex_;
    QWidget* page_;
    MyConnectivityWidgetWrapper* connectivity_;
};

} // namespace znt::gui
