#include "gui/tools/app_exit.h"

#include <QApplication>
#include <QKeyEvent>

namespace znt::gui {

namespace {
std::function<void()>& handler()
{
    static std::function<void()> h;
    return h;
}
} // namespace

void requestAppClose()
{
    if (handler())
        handler()();
    else
        QApplication::closeAllWindows();
}

void setAppCloseHandler(std::function<void()> h) { handler() = std::move(h); }

bool isBackRequest(const QKeyEvent* event)
{
    return event->key() == Qt::Key_Back || event->matches(QKeySequence::Back);
}

} // namespace znt::gui
