#include "gui/pages/pivra/contrats/contrats_page.h"

#include "auth/page_access.h"

namespace znt::gui {

ContratsPage::ContratsPage(User user, std::shared_ptr<Auth> auth, QWidget* parent)
    : DrawerPage(QStringLiteral("Contrats"), std::move(user), std::move(auth), pages::Contrats, parent)
{
    importOdoo_ = addTitleButton(QStringLiteral("Import Odoo"), QStringLiteral("importOdooButton"));
}

} // namespace znt::gui
