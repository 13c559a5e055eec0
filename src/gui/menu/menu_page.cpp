#include "gui/menu/menu_page.h"

#include "auth/page_access.h"
#include "gui/menu/drawer_page.h"
#include "gui/pages/pivra/contrats/contrats_page.h"
#include "gui/pages/pivra/dhl/dhl_page.h"
#include "gui/pages/stock/analyse_in_out/analyse_in_out_page.h"
#include "gui/pages/stock/operations_in_out/operations_in_out_page.h"
#include "gui/pages/utilisateurs/users_page.h"
#include "gui/tools/app_exit.h"
#include "gui/tools/connectivity_wrapper.h"

#include <QKeyEvent>
#include <QVBoxLayout>

namespace znt::gui {

MenuPage::MenuPage(User user, std::shared_ptr<Auth> auth, std::optional<int> pageIndex, QWidget* parent)
    : QWidget(parent), user_(std::move(user)), auth_(std::move(auth)), pageIndex_(pageIndex)
{
    setObjectName(QStringLiteral("menuPage"));
    // The keyboard is given to it only when its page has no input; a click on a part of the page
    // that takes none leaves the keyboard where it is (in the field a scanner types into).
    setFocusPolicy(Qt::NoFocus);
    page_ = buildPage();
    connectivity_ = new MyConnectivityWidgetWrapper(page_, true, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(connectivity_);
}

QWidget* MenuPage::buildPage()
{
    const std::optional<int> index = menuPage(user_.type, pageIndex_);
    if (!index) // a role of none of the three: the drawer alone, so the user can still sign out
        return new DrawerPage(QString(), user_, auth_, -1);
    switch (*index) {
    case pages::Users: return new UsersPage(user_, auth_);
    case pages::Contrats: return new ContratsPage(user_, auth_);
    case pages::Dhl: return new DHLPage(user_, auth_);
    case pages::AnalyseInOut: return new AnalyseInOutPage(user_, auth_);
    default: return new OperationsInOutPage(user_, auth_);
    }
}

void MenuPage::keyPressEvent(QKeyEvent* event)
{
    if (isBackRequest(event)) {
        requestAppClose(); // the window asks first when its page holds an unsettled sending
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace znt::gui
