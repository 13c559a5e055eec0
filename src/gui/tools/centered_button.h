#pragma once

#include <QColor>
#include <QWidget>
#include <functional>

class QPushButton;

namespace znt::gui {

// The large rounded "Valider" button, in a box with a margin of 10 on every side. A press runs
// the action; the button never waits for it and is never disabled by it.
class CenteredButton : public QWidget {
    Q_OBJECT
public:
    CenteredButton(QColor background, std::function<void()> action, QColor foreground, QColor textColor,
                   QWidget* parent = nullptr);
    QPushButton* button() const { return button_; }

private:
    QPushButton* button_;
};

} // namespace znt::gui
