#include "gui/tools/main_window.h"

#include "gui/tools/leave_question.h"
#include "gui/tools/navigator.h"

#include <QCloseEvent>
#include <QPointer>

namespace znt::gui {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), navigator_(new Navigator(this))
{
    setWindowTitle(QStringLiteral("ZNT Tools"));
    setCentralWidget(navigator_);
    resize(1280, 800);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    const std::optional<QString> unsettled = closeConfirmed_ ? std::nullopt : unsettledSendingOfRoute(navigator_);
    if (!unsettled) {
        QMainWindow::closeEvent(event);
        return;
    }
    event->ignore();
    if (closeQuestion_ && closeQuestion_->isOpen())
        return; // asked already
    QPointer<MainWindow> self(this);
    closeQuestion_ = askBeforeLeaving(navigator_, QStringLiteral("Quitter l'application ?"),
                     QStringLiteral("Voulez-vous vraiment quitter l'application ?"), *unsettled, [self] {
                         if (!self)
                             return;
                         self->closeConfirmed_ = true;
                         self->close();
                     });
}

} // namespace znt::gui
