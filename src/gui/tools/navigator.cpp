#include "gui/tools/navigator.h"

#include "gui/tools/keyboard_habits.h"
#include "gui/tools/overlay.h"
#include "gui/tools/toast.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QTextEdit>

namespace znt::gui {

Navigator::Navigator(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    qApp->installEventFilter(this);
    KeyboardHabits::install();
}

Navigator::~Navigator()
{
    qApp->removeEventFilter(this);
    // The overlays and routes go while the bookkeeping they call on their way out still exists.
    toast_.clear();
    overlays_.clear();
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
}

Navigator* Navigator::of(const QWidget* context)
{
    for (const QWidget* w = context; w; w = w->parentWidget())
        if (auto* n = qobject_cast<Navigator*>(const_cast<QWidget*>(w)))
            return n;
    return nullptr;
}

QWidget* Navigator::current() const
{
    for (auto it = routes_.crbegin(); it != routes_.crend(); ++it)
        if (*it)
            return *it;
    return nullptr;
}

QWidget* Navigator::routeOf(const QWidget* context) const
{
    for (const QWidget* w = context; w && w != this; w = w->parentWidget()) {
        if (auto* o = qobject_cast<const Overlay*>(w))
            return o->route();
        for (const auto& r : routes_)
            if (r == w)
                return const_cast<QWidget*>(w);
    }
    return nullptr;
}

void Navigator::replace(QWidget* page)
{
    QWidget* old = current();
    page->setParent(this);
    if (old) {
        routes_.removeAll(old);
        removeRoute(old);
    }
    routes_.append(page);
    layoutChildren();
    page->show();
    focusTop();
    Q_EMIT routeChanged(page);
}

void Navigator::push(QWidget* page)
{
    if (QWidget* old = current())
        old->hide();
    page->setParent(this);
    routes_.append(page);
    layoutChildren();
    page->show();
    focusTop();
    Q_EMIT routeChanged(page);
}

void Navigator::pop()
{
    QWidget* old = current();
    if (!old)
        return;
    routes_.removeAll(old);
    removeRoute(old);
    if (QWidget* top = current())
        top->show();
    focusTop();
    layoutChildren();
    Q_EMIT routeChanged(current());
}

void Navigator::removeRoute(QWidget* page)
{
    // The route that shows next takes the keyboard once it is in place.
    const QScopedValueRollback<bool> quiet(removingRoute_, true);
    for (const auto& o : QList<QPointer<Overlay>>(overlays_))
        if (o && o->route() == page)
            o->close();
    page->hide();
    page->deleteLater();
}

void Navigator::addOverlay(Overlay* overlay)
{
    overlays_.append(overlay);
    layoutChildren();
}

void Navigator::overlayClosing(Overlay* overlay)
{
    // An overlay opened over this one gives the keyboard back where this one would have.
    QWidget* back = overlay->returnFocus();
    for (const auto& o : overlays_) {
        QWidget* w = o && o != overlay ? o->returnFocus() : nullptr;
        if (w && (w == overlay || overlay->isAncestorOf(w)))
            o->setReturnFocus(back);
    }
    if (removingRoute_)
        return;
    // Only the keyboard this overlay holds goes back (the input it left typing to included);
    // another overlay may have it by now.
    const QWidget* focus = window()->focusWidget();
    if (focus && focus != overlay && !overlay->isAncestorOf(focus) && focus->isVisible() &&
        focus != overlay->typingInput())
        return;
    if (back && canTakeFocusBack(back))
        back->setFocus();
    else
        focusTop();
}

bool Navigator::canTakeFocusBack(const QWidget* widget) const
{
    if (!widget->isVisible() || !widget->isEnabled())
        return false;
    if (const Overlay* top = topModalOverlay())
        return top == widget || top->isAncestorOf(widget);
    const QWidget* route = current();
    // The route itself had the keyboard only for want of an input: it goes to its first input,
    // which may have shown since (the sign-in form under the start-up notice). isAncestorOf
    // holds for the widget itself too.
    if (widget == route)
        return false;
    if (route && route->isAncestorOf(widget))
        return true;
    for (const auto& o : overlays_)
        if (o && o->isOpen() && (o == widget || o->isAncestorOf(widget)))
            return true;
    return false;
}

void Navigator::removeOverlay(Overlay* overlay) { overlays_.removeAll(overlay); }

void Navigator::focusTop()
{
    // A dialog that belongs to the window (no route) keeps the keyboard over a new route.
    if (Overlay* top = topModalOverlay())
        top->takeFocus();
    else if (QWidget* page = current())
        focusFirstInput(page);
}

bool Navigator::takesText(const QWidget* w)
{
    if (const auto* line = qobject_cast<const QLineEdit*>(w))
        return !line->isReadOnly();
    if (const auto* text = qobject_cast<const QTextEdit*>(w))
        return !text->isReadOnly();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(w))
        return !plain->isReadOnly();
    if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(w))
        return !spin->isReadOnly();
    return false;
}

namespace {
const char* const kInputsByHand = "zntInputsByHand";
const char* const kScannerInput = "zntScannerInput";
constexpr int kTypingPauseMs = 1000;
// Longer than the pause between two characters of a scanner, shorter than a person's hesitation.
constexpr std::chrono::milliseconds kScanPause{300};
} // namespace

void Navigator::markInputsByHand(QWidget* route) { route->setProperty(kInputsByHand, true); }

QWidget* Navigator::firstInput(const QWidget* root)
{
    if (!root || root->property(kInputsByHand).toBool())
        return nullptr;
    // The chain runs once through the whole window.
    for (QWidget* w = root->nextInFocusChain(); w && w != root; w = w->nextInFocusChain())
        if (root->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled() &&
            takesText(w))
            return w;
    return nullptr;
}

void Navigator::focusFirstInput(QWidget* root)
{
    if (!root)
        return;
    if (QWidget* input = firstInput(root))
        input->setFocus();
    else
        root->setFocus();
}

void Navigator::offerFirstInput(const QWidget* page)
{
    QWidget* route = current();
    if (!page || !route || routeOf(page) != route || topModalOverlay())
        return;
    const QWidget* focus = window()->focusWidget();
    if (focus && focus != route && focus->isVisible())
        return;
    if (QWidget* input = firstInput(page))
        input->setFocus();
}

QList<Overlay*> Navigator::overlays() const
{
    QList<Overlay*> out;
    for (const auto& o : overlays_)
        if (o && o->isOpen())
            out.append(o);
    return out;
}

Overlay* Navigator::topModalOverlay() const
{
    for (auto it = overlays_.crbegin(); it != overlays_.crend(); ++it)
        if (*it && (*it)->isOpen() && (*it)->isModal())
            return *it;
    return nullptr;
}

void Navigator::markScannerInput(QLineEdit* input) { input->setProperty(kScannerInput, true); }

QLineEdit* Navigator::markedScannerInput(const QWidget* root)
{
    if (!root)
        return nullptr;
    for (QLineEdit* w : root->findChildren<QLineEdit*>())
        if (w->property(kScannerInput).toBool())
            return w;
    return nullptr;
}

QLineEdit* Navigator::scannerInput(const QWidget* root)
{
    QLineEdit* input = markedScannerInput(root);
    return input && input->isVisible() && input->isEnabled() ? input : nullptr;
}

bool Navigator::typesCharacter(const QKeyEvent& key) { return !key.text().isEmpty() && key.text().front().isPrint(); }

bool Navigator::isReturn(const QKeyEvent& key) { return key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter; }

bool Navigator::returnEndsCode(bool& typed, const QLineEdit& input)
{
    const bool ends = typed && !input.text().isEmpty();
    typed = false;
    return ends;
}

bool Navigator::returnEndsScan(const QLineEdit& input, std::chrono::steady_clock::time_point windowOpenedAt) const
{
    if (input.text().isEmpty() || scanned_.input != &input || scanned_.ended || !scanned_.lastAt)
        return false;
    if (scanned_.startedAt && *scanned_.startedAt >= windowOpenedAt)
        return true;
    return std::chrono::steady_clock::now() - *scanned_.lastAt < kScanPause;
}

bool Navigator::isTypingIn(const QWidget* widget) const
{
    return takesText(widget) && widget->isVisible() && lastTyped_ == widget && lastTypedAt_.isValid() &&
           lastTypedAt_.elapsed() < kTypingPauseMs;
}

void Navigator::noteKey(QWidget* widget, const QKeyEvent& key)
{
    if (isReturn(key)) {
        lastTyped_.clear(); // what was typed has ended
        scanned_.ended = true;
        return;
    }
    if (!typesCharacter(key))
        return;
    lastTyped_ = widget;
    lastTypedAt_.restart();
    auto* input = qobject_cast<QLineEdit*>(widget);
    if (!input || !input->property(kScannerInput).toBool())
        return;
    const auto now = std::chrono::steady_clock::now();
    // The character begins a code when the input is empty or all its text is selected (replaced).
    if (input->text().isEmpty() || input->selectedText() == input->text())
        scanned_.startedAt = now;
    else if (scanned_.input != input)
        scanned_.startedAt.reset();
    scanned_.input = input;
    scanned_.lastAt = now;
    scanned_.ended = false;
}

void Navigator::setToast(Toast* toast)
{
    if (toast_ && toast_ != toast)
        toast_->close();
    toast_ = toast;
    layoutChildren();
}

void Navigator::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
}

void Navigator::layoutChildren()
{
    for (const auto& r : routes_)
        if (r)
            r->setGeometry(rect());
    for (const auto& o : overlays_)
        if (o) {
            o->setGeometry(rect());
            o->raise();
        }
    if (toast_) {
        toast_->adjustSize();
        const int w = std::min(toast_->width(), width() - 40);
        toast_->setFixedWidth(std::max(w, 0));
        toast_->adjustSize();
        toast_->move((width() - toast_->width()) / 2, height() - toast_->height() - 40);
        toast_->raise();
    }
}

bool Navigator::eventFilter(QObject* watched, QEvent* event)
{
    // While a modal overlay is open, the keyboard reaches only that overlay (and the scanner
    // input it leaves typing to).
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride: {
        Overlay* top = topModalOverlay();
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w || !isAncestorOf(w))
            break;
        const bool held = top && w != top && !top->isAncestorOf(w) && !top->letsKeyThrough(w, event);
        // A Return ends what was typed even when it reached nothing.
        const auto* key = event->type() == QEvent::KeyPress ? static_cast<QKeyEvent*>(event) : nullptr;
        if (key && w == QApplication::focusWidget() && (!held || isReturn(*key)))
            noteKey(w, *key);
        if (held)
            return true;
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace znt::gui
