#include "gui/tools/popup_menu.h"

#include "gui/tools/icons.h"

#include <QPushButton>
#include <QScreen>
#include <QWidgetAction>

namespace znt::gui {

PopupMenu::PopupMenu(QWidget* parent) : QMenu(parent)
{
    setStyleSheet(QStringLiteral("QMenu { background: white; border: 1px solid #E0E0E0; padding: 4px 0; }"));
}

QAction* PopupMenu::addEntry(IconName iconName, const QString& text, QRgb color, const QString& objectName,
                             std::function<void()> action)
{
    // A row of its own (not a plain menu item), so that each entry keeps its colour.
    auto* row = new QPushButton(gui::icon(iconName, QColor::fromRgba(color), 20), text, this);
    row->setObjectName(objectName + QStringLiteral("Row"));
    row->setIconSize(QSize(20, 20));
    row->setCursor(Qt::PointingHandCursor);
    row->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: white; border: none; text-align: left;"
                                      " padding: 10px 24px 10px 16px; font-size: 15px; }"
                                      " QPushButton:hover, QPushButton:focus { background: #EEEEEE; }"
                                      " QPushButton:pressed { background: #E0E0E0; }")
                           .arg(QColor::fromRgba(color).name()));
    auto* entry = new QWidgetAction(this);
    entry->setObjectName(objectName);
    entry->setText(text);
    entry->setDefaultWidget(row);
    connect(entry, &QAction::triggered, this, [action] {
        if (action)
            action();
    });
    connect(row, &QPushButton::clicked, this, [this, entry] {
        close();
        entry->trigger();
    });
    addAction(entry);
    return entry;
}

void PopupMenu::popupUnder(QWidget* anchor)
{
    ensurePolished();
    const QSize size = sizeHint();
    const QPoint corner = anchor->mapToGlobal(QPoint(anchor->width(), anchor->height()));
    QPoint at(corner.x() - size.width(), corner.y());
    // Inside the window: pushed left and up when the window ends first.
    const QRect window = anchor->window()->geometry();
    at.setX(std::clamp(at.x(), window.left(), std::max(window.left(), window.right() + 1 - size.width())));
    at.setY(std::clamp(at.y(), window.top(), std::max(window.top(), window.bottom() + 1 - size.height())));
    popup(at);
}

} // namespace znt::gui
