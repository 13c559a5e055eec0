#include "gui/pages/stock/operations_in_out/operations_in_out_page.h"

#include "auth/page_access.h"

namespace znt::gui {

OperationsInOutPage::OperationsInOutPage(User user, std::shared_ptr<Auth> auth, QWidget* parent)
    : DrawerPage(QStringLiteral("Opérations IN/OUT"), std::move(user), std::move(auth), pages::OperationsInOut, parent)
{
}

} // namespace znt::gui
