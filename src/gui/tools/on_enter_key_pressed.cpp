#include "gui/tools/on_enter_key_pressed.h"

#include "gui/tools/navigator.h"
#include "gui/tools/scan_detector.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>

namespace znt::gui {

OnEnterKeyPressed::OnEnterKeyPressed(QWidget* view, std::function<void()> action, Keys keys)
    : QObject(view), view_(view), action_(std::move(action)), keys_(keys)
{
    if (view_->focusPolicy() == Qt::NoFocus)
        view_->setFocusPolicy(Qt::StrongFocus);
    qApp->installEventFilter(this);
    ScanDetector::keepFirst(); // it tells a scan's Return from a person's before this filter sees it
    QPointer<QWidget> guard(view_);
    // Autofocus: the view asks for the keyboard as soon as it is shown.
    QTimer::singleShot(0, view_, [guard] {
        if (guard && guard->isVisible() && !guard->isAncestorOf(QApplication::focusWidget()))
            guard->setFocus();
    });
}

QWidget* OnEnterKeyPressed::wrap(QWidget* view, std::function<void()> action, Keys keys)
{
    new OnEnterKeyPressed(view, std::move(action), keys);
    return view;
}

bool OnEnterKeyPressed::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || (w != view_ && !view_->isAncestorOf(w)))
        return false;
    // Only the widget that has the focus gets the event once; ignore the propagation copies.
    if (w != QApplication::focusWidget() && !(w == view_ && !QApplication::focusWidget()))
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // A Return that a window over the view answers or keeps from it is not the view's.
    if (Navigator::answersKey(w, event))
        return false;
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    const bool keypad = key->key() == Qt::Key_Enter || (key->modifiers() & Qt::KeypadModifier);
    if (enter && (!keypad || keys_ == Keys::BothEnters) && !key->isAutoRepeat()) {
        // Run after the event has reached the control, without waiting for the action.
        QPointer<QObject> guard(this);
        QTimer::singleShot(0, this, [this, guard] {
            if (guard && action_)
                action_();
        });
    }
    return false;
}

} // namespace znt::gui
