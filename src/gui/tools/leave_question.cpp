#include "gui/tools/leave_question.h"

#include "gui/tools/dialogs.h"
#include "gui/tools/navigator.h"
#include "util/global_values.h"

#include <QWidget>
#include <memory>

namespace znt::gui {

namespace {

std::optional<QString> unsettledIn(const QWidget* widget)
{
    if (auto* holder = dynamic_cast<const HoldsUnsettledSending*>(widget))
        return holder->unsettledSending();
    return std::nullopt;
}

} // namespace

std::optional<QString> unsettledSendingOfRoute(const QWidget* context)
{
    Navigator* nav = Navigator::of(context);
    const QWidget* route = nav ? nav->current() : nullptr;
    if (!route)
        return std::nullopt;
    if (std::optional<QString> words = unsettledIn(route))
        return words;
    for (const QWidget* w : route->findChildren<QWidget*>())
        if (std::optional<QString> words = unsettledIn(w))
            return words;
    return std::nullopt;
}

void leaveAskingFirst(QWidget* context, std::function<void()> leave)
{
    const std::optional<QString> unsettled = unsettledSendingOfRoute(context);
    if (!unsettled) {
        leave();
        return;
    }
    auto handle = std::make_shared<OverlayHandle>();
    DialogSpec spec;
    spec.title = QStringLiteral("Quitter la page ?");
    spec.message = *unsettled + QStringLiteral("\n\nVoulez-vous vraiment quitter la page ?");
    spec.buttons = {cancelButton(handle),
                    DialogButton{QStringLiteral("Quitter"), QColor::fromRgba(colors::firstColor),
                                 QColor::fromRgba(colors::whiteColor),
                                 [handle, leave = std::move(leave)] {
                                     if (*handle)
                                         (*handle)->close();
                                     leave();
                                 },
                                 QStringLiteral("confirmLeaveButton")}};
    *handle = showDialog(context, spec);
}

} // namespace znt::gui
