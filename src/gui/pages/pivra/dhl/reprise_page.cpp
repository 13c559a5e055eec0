#include "gui/pages/pivra/dhl/reprise_page.h"

#include "gui/tools/page_scaffold.h"

#include <QVBoxLayout>

namespace znt::gui {

ReprisePage::ReprisePage(User user, std::shared_ptr<Auth> auth, Customer customer, QWidget* parent)
    : QWidget(parent), user_(std::move(user)), auth_(std::move(auth)), customer_(std::move(customer))
{
    setObjectName(QStringLiteral("reprisePage"));
    scaffold_ = new PageScaffold(QStringLiteral("Effectuer une reprise"), new QWidget, this);
    scaffold_->setSubtitle(customer_.imei.value_or(QString()));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold_);
}

} // namespace znt::gui
