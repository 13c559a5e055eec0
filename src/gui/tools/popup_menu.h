#pragma once

#include <QMenu>
#include <functional>

namespace znt::gui {

enum class IconName;

// A menu of entries, each an icon and a text in a colour of its own, highlighted under the
// pointer and when the keyboard is on it. It opens under the button that calls it, its right
// edge on the button's, and stays inside the button's window.
class PopupMenu : public QMenu {
    Q_OBJECT
public:
    explicit PopupMenu(QWidget* parent = nullptr);

    // The entry's action carries `objectName`; choosing the entry closes the menu, then runs
    // `action`.
    QAction* addEntry(IconName iconName, const QString& text, QRgb color, const QString& objectName,
                      std::function<void()> action);
    void popupUnder(QWidget* anchor);
};

} // namespace znt::gui
