#pragma once

// Key events stamped with the times a keyboard gives them. `QTest::keyClick` on a widget stamps
// every event 0, as if all keys came in the same millisecond; a scanner types 10 to 20 ms apart,
// a person 150 ms or more.

#include <QApplication>
#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <vector>

namespace testing_support {

// The stamps' gap between two keys pressed one after the other, and the real time waited between
// them (0: delivered at once, as after a freeze of the interface).
struct KeyPace {
    int gapMs;
    int waitMs;
};

struct TypingOptions {
    bool shiftedDigits = false;   // a French or Belgian layout: Shift down and up around each digit
    bool doubledAsRepeat = false; // a doubled character's release and press in one millisecond, marked auto-repeat
    int blockAfter = -1;          // after that many characters the interface is blocked 300 ms: the keys
                                  // typed meanwhile wait in the queue, behind the timers due by then
    int releaseAfterMs = -1;      // each release that long after its press (-1: a third of the gap); a
                                  // scanner releases at once, a person about halfway to the next press
    int pressesPerStamp = 1;      // that many presses in one millisecond (a scanner faster than the clock)
};

class StampedKeys {
public:
    using Pace = KeyPace;
    using Options = TypingOptions;
    static constexpr Pace kScanner{15, 15};
    static constexpr Pace kPerson{150, 150};
    static constexpr Pace kScannerAtOnce{15, 0};
    static constexpr Pace kPersonAtOnce{150, 0};

    explicit StampedKeys(quint32 start = 4'000'000) : clock_(start) {}

    quint32 clock() const { return clock_; }
    void setClock(quint32 stamp) { clock_ = stamp; }

    // Types `text` into whatever has the keyboard, each key pressed a gap after the one before.
    void type(const QString& text, Pace pace, Options options = {})
    {
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (i == options.blockAfter)
                queued_ = true;
            const QChar c = text[i];
            const bool shifted = options.shiftedDigits && c.isDigit();
            const bool repeat = options.doubledAsRepeat && i + 1 < text.size() && text[i + 1] == c;
            const bool repeated = options.doubledAsRepeat && i > 0 && text[i - 1] == c;
            const Qt::KeyboardModifiers mods = shifted ? Qt::ShiftModifier : Qt::NoModifier;
            if (shifted)
                send(QEvent::KeyPress, Qt::Key_Shift, {}, Qt::NoModifier, false, 0);
            send(QEvent::KeyPress, keyOf(c), QString(c), mods, repeated, shifted ? 2 : 0);
            if (repeat) {
                // The release comes with the next press, in the same millisecond.
                advance(pace.gapMs, pace.waitMs);
                send(QEvent::KeyRelease, keyOf(c), QString(c), mods, true, 0);
                continue;
            }
            // The gap to the next press, none while presses share their millisecond.
            const bool sharesStamp = options.pressesPerStamp > 1 && (i + 1) % options.pressesPerStamp != 0;
            const int gap = sharesStamp ? 0 : pace.gapMs;
            const int wait = sharesStamp ? 0 : pace.waitMs;
            const int release = std::min(gap, options.releaseAfterMs >= 0 ? options.releaseAfterMs : gap / 3);
            const int releaseWait = gap > 0 ? wait * release / gap : 0;
            advance(release, releaseWait);
            send(QEvent::KeyRelease, keyOf(c), QString(c), mods, false, 0);
            if (shifted)
                send(QEvent::KeyRelease, Qt::Key_Shift, {}, Qt::ShiftModifier, false, 2);
            advance(gap - release, wait - releaseWait);
        }
    }
    // A key pressed and released, a gap after the one before (Return, the keypad's Enter, Tab...).
    void press(Qt::Key key, Pace pace, Qt::KeyboardModifiers modifiers = {}, const QString& text = {})
    {
        send(QEvent::KeyPress, key, text, modifiers, false, 0);
        advance(pace.gapMs / 3, pace.waitMs / 3);
        send(QEvent::KeyRelease, key, text, modifiers, false, 0);
        advance(pace.gapMs - pace.gapMs / 3, pace.waitMs - pace.waitMs / 3);
        flushQueue();
    }
    void end(Pace pace, Qt::Key key = Qt::Key_Return)
    {
        press(key, pace, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier,
              key == Qt::Key_Enter || key == Qt::Key_Return ? QStringLiteral("\r") : QString());
    }
    // A character composed by the input method (a dead key, then a letter), committed where the
    // keyboard is.
    void commit(const QString& text, Pace pace)
    {
        QInputMethodEvent event;
        event.setCommitString(text);
        QApplication::sendEvent(target(), &event);
        advance(pace.gapMs, pace.waitMs);
    }
    // Real time and stamps go on together.
    void pause(int ms) { advance(ms, ms); }
    // The block, then the keys queued during it, each to what has the keyboard when it comes.
    void flushQueue()
    {
        if (!queued_)
            return;
        queued_ = false;
        std::vector<std::unique_ptr<QKeyEvent>> queued = std::move(queue_);
        queue_.clear();
        bool delivered = false;
        QTimer::singleShot(1, [&] {
            QThread::msleep(300);
            QTimer::singleShot(1, [&] {
                for (const auto& event : queued)
                    QApplication::sendEvent(target(), event.get());
                delivered = true;
            });
        });
        // The test's own checks tell what was not delivered.
        (void)QTest::qWaitFor([&] { return delivered; }, 5000);
    }

private:
    static int keyOf(QChar c) { return c == QLatin1Char(' ') ? int(Qt::Key_Space) : int(c.toUpper().unicode()); }
    static QWidget* target()
    {
        QWidget* focus = QApplication::focusWidget();
        return focus ? focus : QApplication::activeWindow();
    }
    void advance(int stampMs, int waitMs)
    {
        clock_ += quint32(stampMs);
        if (waitMs > 0 && !queued_)
            QTest::qWait(waitMs);
    }
    void send(QEvent::Type type, int key, const QString& text, Qt::KeyboardModifiers modifiers, bool autoRepeat, int afterMs)
    {
        clock_ += quint32(afterMs);
        auto event = std::make_unique<QKeyEvent>(type, key, modifiers, text, autoRepeat);
        event->setTimestamp(clock_);
        if (queued_)
            queue_.push_back(std::move(event));
        else if (QWidget* to = target()) // none once the window that had the keyboard closed
            QApplication::sendEvent(to, event.get());
    }

    quint32 clock_;
    bool queued_ = false;
    std::vector<std::unique_ptr<QKeyEvent>> queue_;
};

} // namespace testing_support
