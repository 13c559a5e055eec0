#include "gui/tools/navigator.h"

#include "gui/tools/keyboard_habits.h"
#include "gui/tools/overlay.h"
#include "gui/tools/scan_detector.h"
#include "gui/tools/toast.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QTextEdit>
#include <QTimer>

namespace znt::gui {

Navigator::Navigator(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    // Installed after the keyboard habits, so that the navigator sees the keys first (a window
    // on top answers a Return that a focused button beneath would take); the scan detector,
    // installed last, sees them before both.
    KeyboardHabits::install();
    qApp->installEventFilter(this);
    scanDetector_ = new ScanDetector(this);
    typingPause_ = new QTimer(this);
    typingPause_->setSingleShot(true);
    typingPause_->setTimerType(Qt::PreciseTimer);
    connect(typingPause_, &QTimer::timeout, this, &Navigator::typingPaused);
}

Navigator::~Navigator()
{
    delete scanDetector_;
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

namespace {

// What submitting a code from a scanner input does, kept as a child of the input.
class ScannerSubmit : public QObject {
public:
    ScannerSubmit(QLineEdit* input, std::function<void()> submit, QStringList commands)
        : QObject(input), submit(std::move(submit)), commands(std::move(commands))
    {
        setObjectName(QLatin1String(kScannerInput));
    }
    std::function<void()> submit;
    QStringList commands;
};

ScannerSubmit* scannerSubmit(const QLineEdit* input)
{
    return dynamic_cast<ScannerSubmit*>(input->findChild<QObject*>(QLatin1String(kScannerInput), Qt::FindDirectChildrenOnly));
}

} // namespace

void Navigator::markScannerInput(QLineEdit* input, std::function<void()> submit, QStringList commands)
{
    delete scannerSubmit(input);
    new ScannerSubmit(input, std::move(submit), std::move(commands));
    input->setProperty(kScannerInput, true);
}

void Navigator::markTakesScans(QLineEdit* input, std::function<void()> submit)
{
    delete scannerSubmit(input);
    new ScannerSubmit(input, std::move(submit), {});
    input->setProperty(kScannerInput, false);
}

QStringList Navigator::scanCommands(const QLineEdit* input)
{
    const ScannerSubmit* mark = input ? scannerSubmit(input) : nullptr;
    return mark ? mark->commands : QStringList();
}

bool Navigator::takesScans(const QWidget* widget)
{
    const auto* line = qobject_cast<const QLineEdit*>(widget);
    return line && scannerSubmit(line);
}

void Navigator::submitScan(QLineEdit* input, const QString& code)
{
    input->setText(code);
    if (const ScannerSubmit* mark = scannerSubmit(input); mark && mark->submit) {
        const std::function<void()> submit = mark->submit; // the submission may mark another input
        submit();
    }
}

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

QLineEdit* Navigator::pageScannerInput() const
{
    QWidget* route = current();
    if (!route)
        return nullptr;
    for (auto it = overlays_.crbegin(); it != overlays_.crend(); ++it)
        if (*it && (*it)->isOpen() && (*it)->route() == route)
            if (QLineEdit* input = scannerInput(*it))
                return input;
    return scannerInput(route);
}

bool Navigator::overlayOpenedByItselfSince(std::chrono::steady_clock::time_point since) const
{
    for (const auto& o : overlays_)
        if (o && o->isOpen() && o->opensByItself() && o->openedAt() >= since)
            return true;
    return false;
}

Overlay* Navigator::windowOver(const QLineEdit* input) const
{
    Overlay* top = topModalOverlay();
    return top && !top->isAncestorOf(input) ? top : nullptr;
}

bool Navigator::typesCharacter(const QKeyEvent& key) { return !key.text().isEmpty() && key.text().front().isPrint(); }

bool Navigator::isReturn(const QKeyEvent& key) { return key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter; }

bool Navigator::isTypingIn(const QWidget* widget) const
{
    return takesText(widget) && widget->isVisible() && lastTyped_ == widget &&
           std::chrono::steady_clock::now() - lastTypedAt_ < kTypingPause;
}

void Navigator::setTyping(const Typing& typing)
{
    lastTyped_ = typing.input;
    lastTypedAt_ = typing.at;
}

void Navigator::noteKey(QWidget* widget, const QKeyEvent& key)
{
    if (isReturn(key)) {
        lastTyped_.clear(); // what was typed has ended
    } else if (typesCharacter(key)) {
        lastTyped_ = widget;
        lastTypedAt_ = std::chrono::steady_clock::now();
        typingPause_->start(int(kTypingPause.count()));
    }
}

void Navigator::endTyping()
{
    lastTyped_.clear();
    typingEnded();
}

void Navigator::typingPaused()
{
    // The timer may end a little early: the pause is the steady clock's.
    const auto left = kTypingPause - (std::chrono::steady_clock::now() - lastTypedAt_);
    if (lastTyped_ && left > std::chrono::steady_clock::duration::zero()) {
        typingPause_->start(int(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
        return;
    }
    typingEnded();
}

void Navigator::typingEnded()
{
    Overlay* top = topModalOverlay();
    const QWidget* focus = window()->focusWidget();
    if (!top || !top->opensByItself() || !focus || top == focus || top->isAncestorOf(focus) || isTypingIn(focus))
        return;
    top->takeFocus();
}

Navigator::KeyWay Navigator::wayOf(QWidget* receiver, const QEvent* event) const
{
    Overlay* top = topModalOverlay();
    const bool outside = top && receiver != top && !top->isAncestorOf(receiver);
    const QWidget* focus = window()->focusWidget();
    const bool focused = focus ? receiver == focus : receiver == window();
    const auto* key = event->type() == QEvent::KeyPress ? static_cast<const QKeyEvent*>(event) : nullptr;
    if (!focused)
        return outside ? KeyWay::Held : KeyWay::Goes;
    // A person's Return beneath a window that opened by itself, in the scanner input or on what
    // takes no text, is that window's: it never submits the scanner input.
    if (key) {
        if (QLineEdit* scanner = pageScannerInput()) {
            const Overlay* over = windowOver(scanner);
            if (receiver == scanner) {
                if (!over)
                    return KeyWay::Goes; // the page's own field, as it is
                if (isReturn(*key))
                    return over->opensByItself() ? KeyWay::EntersWindow : KeyWay::Held;
                if (key->key() == Qt::Key_Escape)
                    return KeyWay::EscapesWindow;
                if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
                    return KeyWay::Held; // the keyboard stays in the input
                return KeyWay::Goes;
            }
            if (!takesText(receiver) && isReturn(*key) && over && over->opensByItself())
                return KeyWay::EntersWindow;
        }
    }
    if (!outside)
        return KeyWay::Goes;
    // A text input beneath keeps its keys when a window that opened by itself left it the
    // keyboard (the user was typing in it, or it is the scanner input), but Escape.
    const bool keptKeyboard = takesText(receiver) && (top->opensByItself() || receiver->property(kScannerInput).toBool());
    if (!keptKeyboard)
        return KeyWay::Held;
    return key && key->key() == Qt::Key_Escape ? KeyWay::EscapesWindow : KeyWay::Goes;
}

bool Navigator::answersKey(QObject* watched, QEvent* event)
{
    auto* w = qobject_cast<QWidget*>(watched);
    const Navigator* nav = w && !ScanDetector::isReplaying() ? of(w) : nullptr;
    return nav && nav->wayOf(w, event) != KeyWay::Goes;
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
    // While a modal overlay is open, the keyboard reaches only that overlay (and the text input
    // beneath that a window opening by itself left it to). Keys the scan detector held back go
    // the way they were judged when they came.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        // A click ends what was being typed: a window that opens by itself may take the keyboard.
        if (auto* w = qobject_cast<QWidget*>(watched); w && (w == window() || isAncestorOf(w)))
            lastTyped_.clear();
        break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride: {
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w || (w != window() && !isAncestorOf(w)) || ScanDetector::isReplaying())
            break;
        const KeyWay way = wayOf(w, event);
        if (event->type() != QEvent::KeyPress)
            return way == KeyWay::Held;
        const auto* key = static_cast<QKeyEvent*>(event);
        // A Return ends what was typed, wherever it goes.
        if (w == window()->focusWidget() && (way == KeyWay::Goes || isReturn(*key)))
            noteKey(w, *key);
        switch (way) {
        case KeyWay::Goes:
            return QWidget::eventFilter(watched, event);
        case KeyWay::Held:
            return true;
        case KeyWay::EntersWindow:
        case KeyWay::EscapesWindow:
            // What the scanner input holds stays, selected for what is typed next.
            if (QLineEdit* scanner = pageScannerInput())
                scanner->selectAll();
            if (Overlay* top = topModalOverlay(); top && !key->isAutoRepeat()) {
                if (way == KeyWay::EntersWindow)
                    top->enterLater();
                else
                    top->dismissLater();
            }
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace znt::gui
