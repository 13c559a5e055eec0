#pragma once

#include "gui/tools/overlay.h"

#include <QWidget>
#include <functional>

class QLabel;
class QHBoxLayout;
class QToolButton;

namespace znt::gui {

// A page frame: a title bar (title, an optional drawer button or back arrow at the left, action
// widgets at the right) above the body. The drawer is built anew at each opening and slides in
// from the left as a dismissible overlay.
class PageScaffold : public QWidget {
    Q_OBJECT
public:
    using DrawerFactory = std::function<QWidget*()>;

    PageScaffold(const QString& title, QWidget* body, QWidget* parent = nullptr);

    void setSubtitle(const QString& subtitle);
    void setTitleBarColor(const QColor& color);
    void setDrawer(DrawerFactory factory);        // shows the drawer button
    void setBackAction(std::function<void()> action); // shows the back arrow
    void addAction(QWidget* widget);              // at the right end of the title bar

    void openDrawer();
    OverlayHandle drawer() const { return drawer_; }
    QWidget* body() const { return body_; }
    QLabel* titleLabel() const { return title_; }

private:
    QWidget* bar_;
    QHBoxLayout* barLayout_;
    QHBoxLayout* actionsLayout_;
    QLabel* title_;
    QLabel* subtitle_;
    QToolButton* leading_;
    QWidget* body_;
    DrawerFactory drawerFactory_;
    std::function<void()> back_;
    OverlayHandle drawer_;
};

} // namespace znt::gui
