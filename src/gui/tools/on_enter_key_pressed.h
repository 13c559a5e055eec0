#pragma once

#include <QObject>
#include <QWidget>
#include <functional>

namespace znt::gui {

// Runs an action on each press of the main Enter key while the wrapped view, or a control
// inside it, has the keyboard focus; the view takes the focus when it is shown. The keypad's
// Enter (unless the view takes it too), key releases, auto-repeats and every other key do nothing
// and go on to the control. A scan's Return never reaches it (ScanDetector).
class OnEnterKeyPressed : public QObject {
    Q_OBJECT
public:
    enum class Keys { MainEnter, BothEnters };
    OnEnterKeyPressed(QWidget* view, std::function<void()> action, Keys keys = Keys::MainEnter);

    // Wraps `view` and gives it back.
    static QWidget* wrap(QWidget* view, std::function<void()> action, Keys keys = Keys::MainEnter);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* view_;
    std::function<void()> action_;
    Keys keys_;
};

} // namespace znt::gui
