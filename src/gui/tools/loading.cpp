#include "gui/tools/loading.h"

#include "gui/tools/spinner.h"
#include "util/global_values.h"

namespace znt::gui {

OverlayHandle Loading(const QWidget* context)
{
    auto* spinner = new Spinner(nullptr, QColor::fromRgba(colors::firstColor), 40);
    spinner->setObjectName(QStringLiteral("loadingSpinner"));
    Overlay::Options o;
    o.dismissible = false;
    return new Overlay(const_cast<QWidget*>(context), spinner, o);
}

} // namespace znt::gui
