#include "gui/pages/stock/analyse_in_out/analyse_in_out_page.h"

#include "auth/page_access.h"

namespace znt::gui {

AnalyseInOutPage::AnalyseInOutPage(User user, std::shared_ptr<Auth> auth, QWidget* parent)
    : DrawerPage(QStringLiteral("Analyse IN/OUT"), std::move(user), std::move(auth), pages::AnalyseInOut, parent)
{
    showAll_ = addTitleCheckBox(QStringLiteral("Afficher tous les appareils"), QStringLiteral("showAllDevicesCheck"));
}

} // namespace znt::gui
