#include "gui/tools/main_window.h"

#include "gui/tools/navigator.h"

namespace znt::gui {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), navigator_(new Navigator(this))
{
    setWindowTitle(QStringLiteral("ZNT Tools"));
    setCentralWidget(navigator_);
    resize(1280, 800);
}

} // namespace znt::gui
