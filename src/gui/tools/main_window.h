#pragma once

#include "gui/tools/overlay.h"

#include <QMainWindow>

namespace znt::gui {

class Navigator;

// The application's one window; its central widget is the route stack.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    Navigator* navigator() const { return navigator_; }

protected:
    // Closing the application leaves its page: while the page holds a sending whose outcome is
    // unknown, the window asks first and closes only on "Quitter".
    void closeEvent(QCloseEvent* event) override;

private:
    Navigator* navigator_;
    bool closeConfirmed_ = false;
    OverlayHandle closeQuestion_; // asked, not yet answered
};

} // namespace znt::gui
