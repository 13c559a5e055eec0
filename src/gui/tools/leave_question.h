#pragma once

#include "gui/tools/overlay.h"

#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace znt::gui {

// A page that may hold a sending whose outcome is unknown (a movement, an account that may be
// recorded), which leaving the page would forget: the next sending of the same list or form
// would then be a second record beside the first.
class HoldsUnsettledSending {
public:
    virtual ~HoldsUnsettledSending() = default;
    // What leaving would forget, in the user's words; nothing while every sending is settled.
    virtual std::optional<QString> unsettledSending() const = 0;
};

// What the current route of the navigator of `context` would forget by leaving: the words of
// the first of its widgets (the route included) that holds an unsettled sending.
std::optional<QString> unsettledSendingOfRoute(const QWidget* context);

// Asks over the current route of the navigator of `context`, under `title`, whether to go on
// with `leave` although the route holds the unsettled sending whose words are `unsettled`:
// "Annuler" keeps everything, "Quitter" closes the question and calls `leave`.
OverlayHandle askBeforeLeaving(QWidget* context, const QString& title, const QString& question, const QString& unsettled,
                               std::function<void()> leave);

// Leaves the current route with `leave`, at once when it holds no unsettled sending; else
// first asks whether to leave the page, saying what it holds.
void leaveAskingFirst(QWidget* context, std::function<void()> leave);

} // namespace znt::gui
