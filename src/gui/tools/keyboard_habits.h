#pragma once

#include <QObject>
#include <QPointer>

class QAbstractButton;
class QWidget;

namespace znt::gui {

// The keyboard habits of a desktop application, for every widget of the process:
// - Return or Enter on a focused push or tool button presses it, except inside a view that has
//   its own Enter action (OnEnterKeyPressed): there that action alone runs and the button does
//   nothing;
// - a button that the keyboard moved the focus to shows a focus ring around it.
class KeyboardHabits : public QObject {
    Q_OBJECT
public:
    // Installs the habits once for the process; later calls do nothing.
    static void install();

    // The ring around the focused button, while one shows (for tests).
    static QWidget* focusRing();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    KeyboardHabits();
    void showRing(QAbstractButton* button);
    void hideRing();

    QPointer<QWidget> ring_;
    QPointer<QAbstractButton> ringed_;
};

} // namespace znt::gui
