#include "gui/pages/pivra/dhl/dhl_page.h"

#include "auth/page_access.h"

namespace znt::gui {

DHLPage::DHLPage(User user, std::shared_ptr<Auth> auth, QWidget* parent)
    : DrawerPage(QStringLiteral("Reprises DHL"), std::move(user), std::move(auth), pages::Dhl, parent)
{
    addReprise_ = addTitleButton(QStringLiteral("Ajouter une reprise DHL"), QStringLiteral("addRepriseButton"));
}

} // namespace znt::gui
