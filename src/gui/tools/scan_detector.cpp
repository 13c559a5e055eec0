#include "gui/tools/scan_detector.h"

#include "gui/tools/navigator.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>

namespace znt::gui {

namespace {

QList<ScanDetector*> g_detectors;
int g_replaying = 0;
// Where no person types a code, a scanner set slow is still one: a person does not type eight
// characters and Return at a button, a window or a table (there a key does nothing but Space, which
// opens no burst), and what a person types into the scanner input at that pace is a code anyway,
// submitted whole by its Return.
quint32 g_scannerGapMs = ScanDetector::kDefaultScannerGapMs;
// A scanner set to a pace sends its keys that far apart plus the late wake-ups of its timer and of
// the window system on a busy machine (an X11 sender at 100 ms gave gaps up to 111 ms): that much
// more still carries its burst on.
constexpr quint32 kLateKeyMs = 25;

// After the last held key, how long a burst may stay silent before its keys are delivered: past
// the longest gap its place allows, with room for the event loop's own delays.
constexpr int kHeldMarginMs = 30;
// A wait that ends this much later than asked means the interface was held up meanwhile: keys
// typed then may still be queued behind the timer, so they are let in before the held keys go.
constexpr int kLateMs = 25;
constexpr int kAgainMs = 10;

struct Replaying {
    Replaying() { ++g_replaying; }
    ~Replaying() { --g_replaying; }
    Replaying(const Replaying&) = delete;
    Replaying& operator=(const Replaying&) = delete;
};

bool endsCode(const QKeyEvent& key) { return key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter; }

bool isModifier(const QKeyEvent& key)
{
    switch (key.key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return true;
    default:
        return false;
    }
}

bool isCharacter(const QKeyEvent& key)
{
    return Navigator::typesCharacter(key) && !(key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

// A line of text the user can type into: what a burst types there is taken back exactly.
QLineEdit* lineOf(QWidget* widget)
{
    auto* line = qobject_cast<QLineEdit*>(widget);
    return line && Navigator::takesText(line) ? line : nullptr;
}

// A text input a person types into: one that takes text and no scans (a name, a task, a search).
bool isPersons(const QWidget* widget) { return Navigator::takesText(widget) && !Navigator::takesScans(widget); }

bool isBlank(const QKeyEvent& key) { return key.text().trimmed().isEmpty(); }

} // namespace

ScanDetector::ScanDetector(Navigator* navigator) : QObject(navigator), navigator_(navigator)
{
    heldTimer_.setSingleShot(true);
    heldTimer_.setTimerType(Qt::PreciseTimer);
    connect(&heldTimer_, &QTimer::timeout, this, &ScanDetector::heldTimeUp);
    g_detectors.append(this);
    qApp->installEventFilter(this);
}

ScanDetector::~ScanDetector()
{
    g_detectors.removeAll(this);
    qApp->removeEventFilter(this);
}

void ScanDetector::keepFirst()
{
    for (ScanDetector* d : std::as_const(g_detectors))
        qApp->installEventFilter(d); // installed again, it runs first
}

bool ScanDetector::isReplaying() { return g_replaying > 0; }

void ScanDetector::setScannerGap(std::chrono::milliseconds gap) { g_scannerGapMs = quint32(std::max<qint64>(gap.count(), 1)); }

quint32 ScanDetector::scannerGap() { return g_scannerGapMs; }

bool ScanDetector::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        break;
    default:
        return false;
    }
    auto* w = qobject_cast<QWidget*>(watched);
    if (g_replaying > 0 || !navigator_ || !w || !isOurs(w->window()))
        return false;
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        endBurst(); // what was typed before a click reaches its widget before the click
        return false;
    }
    // The event's own receiver, not the copies passed on to its parents.
    QWidget* focus = w->window()->focusWidget();
    if (w != (focus ? focus : w->window()))
        return false;
    if (!navigator_->pageScannerInput()) {
        endBurst();
        return false;
    }
    return event->type() == QEvent::InputMethod ? onInputMethod(w, event) : onKey(w, static_cast<QKeyEvent*>(event));
}

bool ScanDetector::isOurs(const QWidget* window) const
{
    // The navigator's window, or a dialog standing over it (a save dialog), however many deep.
    for (const QWidget* w = window; w; w = w->parentWidget() ? w->parentWidget()->window() : nullptr) {
        if (w == navigator_->window())
            return true;
        if (w->windowType() != Qt::Dialog)
            return false;
    }
    return false;
}

bool ScanDetector::onKey(QWidget* target, QKeyEvent* key)
{
    const bool press = key->type() == QEvent::KeyPress;
    if (swallowedRelease_ && key->key() == swallowedRelease_) {
        swallowedRelease_ = 0;
        if (!press)
            return true;
    }
    const auto stamp = quint32(key->timestamp());
    // Presses measure the rhythm; releases and modifiers only follow the burst.
    const bool measured = press && !isModifier(*key);
    if (burst_.open && !carriesOn(target, stamp, measured))
        endBurst();
    if (press && endsCode(*key)) {
        if (burst_.open && isScan()) {
            scanEnded(target);
            swallowedRelease_ = key->key();
            return true;
        }
        endBurst();
        return false;
    }
    if (press && isCharacter(*key)) {
        if (!burst_.open) {
            if (isBlank(*key))
                return false; // no code begins with a blank: a person's Space acts at once
            burst_ = Burst{};
            burst_.open = true;
            burst_.startedAt = std::chrono::steady_clock::now();
            burst_.firstKey = key->key();
            burst_.typingBefore = navigator_->typing();
        }
        burst_.text += key->text();
        ++burst_.characters;
        burst_.oneKey = burst_.oneKey && key->key() == burst_.firstKey;
        burst_.personal = burst_.personal || isPersons(target);
        burst_.lastStamp = stamp;
        burst_.lastTarget = target;
        if (burst_.oneKey && burst_.characters >= kMinLength && !burst_.typedByHand) {
            // One key held down: its repeats are never a scan, and go on at once.
            deliverHeld();
            burst_.typedByHand = true;
        }
        if (burst_.typedByHand || (held_.empty() && lineOf(target))) {
            noteLine(target);
            return false;
        }
        hold(target, key);
        return true;
    }
    if (!burst_.open)
        return false;
    if (!press || isModifier(*key)) {
        // Releases, and the Shift a French or Belgian layout wraps around each digit, are part
        // of the burst; the gap to the next press is still counted from the last one.
        burst_.lastTarget = target;
        if (held_.empty())
            return false;
        hold(target, key);
        return true;
    }
    // Any other key (Tab, an arrow, Backspace, Escape, a shortcut) is no part of a code.
    endBurst();
    return false;
}

bool ScanDetector::onInputMethod(QWidget* target, QEvent* event)
{
    if (!burst_.open)
        return false;
    if (!static_cast<QInputMethodEvent*>(event)->commitString().isEmpty())
        burst_.typedByHand = true; // a scanner composes no characters
    if (held_.empty()) {
        noteLine(target);
        return false;
    }
    hold(target, event);
    return true;
}

quint32 ScanDetector::gapFor(const QWidget* target) const
{
    return burst_.personal || (target && isPersons(target)) ? kTypedGapMs : g_scannerGapMs + kLateKeyMs;
}

bool ScanDetector::carriesOn(const QWidget* target, quint32 stamp, bool measured) const
{
    // The stamps are the window system's milliseconds, 32 bits on X11: the gap is taken modulo 2^32.
    if (measured && quint32(stamp - burst_.lastStamp) > gapFor(target))
        return false;
    // A burst goes to one place, unless a window that opened by itself moved the keyboard meanwhile.
    return target == burst_.lastTarget || (navigator_ && navigator_->overlayOpenedByItselfSince(burst_.startedAt));
}

bool ScanDetector::isScan() const
{
    if (burst_.characters < kMinLength || burst_.oneKey || burst_.typedByHand)
        return false;
    if (!burst_.personal)
        return true;
    // In a person's input only a code's shape: a word or a sentence typed fast stays there.
    const QString& text = burst_.text;
    if (std::any_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); }))
        return false;
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); }) ||
           (navigator_ && Navigator::scanCommands(navigator_->pageScannerInput()).contains(text));
}

void ScanDetector::scanEnded(QWidget* target)
{
    const QString code = burst_.text;
    const std::vector<LineBefore> lines = std::move(burst_.lines);
    const Navigator::Typing typing = burst_.typingBefore;
    held_.clear();
    heldTimer_.stop();
    burst_ = Burst{};
    // A line that takes scans itself keeps a scan typed into it; else the page's scanner input takes it.
    QLineEdit* input = lineOf(target);
    if (!input || !Navigator::takesScans(input))
        input = navigator_->pageScannerInput();
    for (const LineBefore& before : lines) {
        if (!before.line || before.line == input)
            continue;
        before.line->setText(before.text);
        if (before.selectionLength > 0)
            before.line->setSelection(before.selectionStart, before.selectionLength);
        else
            before.line->setCursorPosition(before.cursor);
    }
    // The characters a line took on the scan's way were not typed there by the user: the page
    // that takes the scan sees the typing as it was (a name interrupted by a scan keeps the
    // keyboard), and the scan then ends it.
    navigator_->setTyping(typing);
    const QPointer<Navigator> navigator = navigator_;
    if (input)
        Navigator::submitScan(input, code);
    if (navigator)
        navigator->endTyping();
}

void ScanDetector::hold(QWidget* target, QEvent* event)
{
    Held held;
    held.target = target;
    held.event.reset(event->clone());
    // The navigator's rules hold in its own window; a dialog over it takes its keys itself.
    held.kept = event->type() != QEvent::InputMethod && target && target->window() == navigator_->window() &&
                Navigator::answersKey(target, event);
    held_.push_back(std::move(held));
    heldSince_.start();
    heldTimer_.start(int(gapFor(nullptr)) + kHeldMarginMs);
}

void ScanDetector::noteLine(QWidget* target)
{
    QLineEdit* line = lineOf(target);
    if (!line)
        return;
    for (const LineBefore& before : burst_.lines)
        if (before.line == line)
            return;
    burst_.lines.push_back(LineBefore{line, line->text(), line->cursorPosition(), line->selectionStart(), line->selectionLength()});
}

void ScanDetector::deliverHeld()
{
    heldTimer_.stop();
    std::vector<Held> events = std::exchange(held_, {});
    const QPointer<ScanDetector> self(this);
    for (Held& h : events) {
        if (!self)
            return;
        if (!h.target || h.kept)
            continue;
        const bool types = h.event->type() == QEvent::InputMethod ||
                           (h.event->type() == QEvent::KeyPress && isCharacter(static_cast<QKeyEvent&>(*h.event)));
        if (types) {
            noteLine(h.target);
            if (!lineOf(h.target) && Navigator::takesText(h.target))
                burst_.typedByHand = true; // typed where it cannot be taken back
        }
        const Replaying replaying;
        QCoreApplication::sendEvent(h.target, h.event.get());
    }
}

void ScanDetector::endBurst()
{
    deliverHeld();
    burst_ = Burst{};
}

void ScanDetector::heldTimeUp()
{
    if (heldSince_.elapsed() > heldTimer_.interval() + kLateMs) {
        heldSince_.start();
        heldTimer_.start(kAgainMs);
        return;
    }
    deliverHeld(); // the burst stays open: keys stamped close after these still carry it on
}

} // namespace znt::gui
