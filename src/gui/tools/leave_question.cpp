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

OverlayHandle askBeforeLeaving(QWidget* context, const QString& title, const QString& question, const QString& unsettled,
                               std::function<void()> leave)
{
    Navigator* nav = Navigator::of(context);
    QWidget* route = nav ? nav->current() : nullptr;
    auto handle = std::make_shared<OverlayHandle>();
    DialogSpec spec;
    spec.title = title;
    spec.message = unsettled + QStringLiteral("\n\n") + question;
    spec.buttons = {cancelButton(handle),
                    DialogButton{QStringLiteral("Quitter"), QColor::fromRgba(colors::firstColor),
                                 QColor::fromRgba(colors::whiteColor),
                                 [handle, leave = std::move(leave)] {
                                     if (*handle)
                                         (*handle)->close();
                                     leave();
                                 },
                                 QStringLiteral("confirmLeaveButton")}};
    *handle = showDialog(route ? route : context, spec);
    return *handle;
}

void leaveAskingFirst(QWidget* context, std::function<void()> leave)
{
    if (const std::optional<QString> unsettled = unsettledSendingOfRoute(context))
        askBeforeLeaving(context, QStringLiteral("Quitter la page ?"), QStringLiteral("Voulez-vous vraiment quitter la page ?"),
                         *unsettled, std::move(leave));
    else
        leave();
}

} // namespace znt::gui
