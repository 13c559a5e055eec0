#pragma once

#include <QMainWindow>

namespace znt::gui {

class Navigator;

// The application's one window; its central widget is the route stack.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    Navigator* navigator() const { return navigator_; }

private:
    Navigator* navigator_;
};

} // namespace znt::gui
