#pragma once

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>

class QKeyEvent;
class QLineEdit;
class QTimer;

namespace znt::gui {

class Overlay;
class ScanDetector;
class Toast;

// The one window's route stack, with the overlays (dialogs, spinner, drawer) and the toast
// laid over it. A page finds it with `Navigator::of(widget)`. Routes are replaced, pushed
// and popped; a route that leaves is deleted later, and the overlays opened from it close.
class Navigator : public QWidget {
    Q_OBJECT
public:
    explicit Navigator(QWidget* parent = nullptr);
    ~Navigator() override;

    static Navigator* of(const QWidget* context);

    void replace(QWidget* page); // in place of the top route (or as the first route)
    void push(QWidget* page);
    void pop();                  // the top route goes, the one beneath shows again
    QWidget* current() const;
    int depth() const { return int(routes_.size()); }

    // The route a widget belongs to (nullptr for overlays of no route).
    QWidget* routeOf(const QWidget* context) const;

    // Overlay bookkeeping (used by Overlay). A closing overlay gives the keyboard back, when it
    // holds it, to the widget that had it when the overlay opened if that widget is still shown
    // and reachable (in the modal overlay on top, else in the current route or an open overlay);
    // else as focusTop() does.
    void addOverlay(Overlay* overlay);
    void overlayClosing(Overlay* overlay);
    void removeOverlay(Overlay* overlay);

    // Gives the keyboard to the modal overlay on top, else to the current route's first input
    // (the route itself when it has none). Done at every change of route; a route that shows
    // its inputs later (the sign-in form) asks for it again.
    void focusTop();

    // The first input of `root`: the first widget inside it, in the window's focus chain (the
    // Tab order), that takes typed text and can have the keyboard now (shown, enabled, reached
    // by Tab). nullptr when it has none.
    static QWidget* firstInput(const QWidget* root);
    // Gives the keyboard to the first input of `root`, or to `root` itself when it has none.
    static void focusFirstInput(QWidget* root);
    // For a page whose inputs show after its load: its first input takes the keyboard, unless
    // the user has put it elsewhere meanwhile (it is still on the route, which had it for want
    // of an input, or nowhere) or a modal overlay is open, or the page is not the current route's.
    void offerFirstInput(const QWidget* page);
    // Marks a route whose inputs take the keyboard only when clicked or reached by Tab (a form
    // of amounts, which a stray key or a scan must not change): it has no first input, so it
    // keeps the keyboard itself when shown and when an overlay closes with no input to give it to.
    static void markInputsByHand(QWidget* route);
    QList<Overlay*> overlays() const;
    Overlay* topModalOverlay() const;

    // The input a barcode scanner types into on a page (the operations page's IMEI field, the
    // DHL add dialog's field last looked up), and what submitting a code from it does. On a page
    // that has one, a scan (ScanDetector) goes whole into it whatever has the keyboard, replacing
    // what it holds, and is submitted there; a window over it stays open. `commands` are the
    // words it takes besides codes ("validate"), scanned from a sheet as codes are.
    static void markScannerInput(QLineEdit* input, std::function<void()> submit, QStringList commands = {});
    // The commands the scanner input takes (see markScannerInput).
    static QStringList scanCommands(const QLineEdit* input);
    // A line that keeps a scan typed into it and submits it from there, without being the page's
    // scanner input (the DHL add dialog's other field).
    static void markTakesScans(QLineEdit* input, std::function<void()> submit);
    // Whether `widget` is a line marked by one of the two above.
    static bool takesScans(const QWidget* widget);
    // Puts a scanned code into a line that takes scans, in place of what it holds, and submits it.
    static void submitScan(QLineEdit* input, const QString& code);
    // The marked input inside `root`, shown or not, or nullptr.
    static QLineEdit* markedScannerInput(const QWidget* root);
    // The marked input inside `root` if it can take the keyboard now, or nullptr.
    static QLineEdit* scannerInput(const QWidget* root);
    // The scanner input of the page shown: the one of the topmost open window of the current
    // route that has one, else the route's own; nullptr on a page that takes no scans.
    QLineEdit* pageScannerInput() const;
    // Whether a window that opened by itself is open and opened at `since` or later.
    bool overlayOpenedByItselfSince(std::chrono::steady_clock::time_point since) const;
    // A key that types a character, and Return or the keypad's Enter.
    static bool typesCharacter(const QKeyEvent& key);
    static bool isReturn(const QKeyEvent& key);
    // A widget the user types text into (a line, a text area, a number box).
    static bool takesText(const QWidget* widget);
    // The pause that ends what the user was typing.
    static constexpr std::chrono::milliseconds kTypingPause{2000};
    // Whether the user is typing in `widget`: a shown text input that took the last character
    // typed, less than kTypingPause ago (on the steady clock), with no Return, click nor scan
    // since. A window that opens by itself leaves it the keyboard meanwhile, and takes it from it
    // once the typing ends.
    bool isTypingIn(const QWidget* widget) const;
    // The text input that took the user's last character, and when.
    struct Typing {
        QPointer<QWidget> input;
        std::chrono::steady_clock::time_point at;
    };
    Typing typing() const { return {lastTyped_, lastTypedAt_}; }
    // What a scan typed on its way is none of the user's typing: the scan detector puts it back as
    // it was before the scan, then ends it (endTyping) once the scan is submitted.
    void setTyping(const Typing& typing);
    // What the user was typing has ended (a scan came): a window on top that opened by itself
    // and left the keyboard to the input beneath takes it now.
    void endTyping();
    // Whether the navigator answers this key event itself (an Enter action of a view leaves it
    // alone then): one a window on top answers or keeps from its receiver.
    static bool answersKey(QObject* watched, QEvent* event);

    // The toast slot: a new toast replaces the one showing.
    void setToast(Toast* toast);

Q_SIGNALS:
    void routeChanged(QWidget* current);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Where a key event bound for `receiver` goes.
    enum class KeyWay {
        Goes,          // on to its receiver
        Held,          // nowhere (a modal overlay keeps it from the page beneath)
        EntersWindow,  // a Return beneath the window that opened by itself: that window's Enter
        EscapesWindow, // Escape beneath the top window: it closes
    };
    KeyWay wayOf(QWidget* receiver, const QEvent* event) const;
    // The top modal overlay when it does not hold `input`, or nullptr.
    Overlay* windowOver(const QLineEdit* input) const;
    // Notes a key pressed into the widget that has the keyboard.
    void noteKey(QWidget* widget, const QKeyEvent& key);
    // The user's typing has ended: the window on top that opened by itself takes the keyboard
    // from the text input beneath it.
    void typingEnded();
    void typingPaused();

    void removeRoute(QWidget* page);
    bool canTakeFocusBack(const QWidget* widget) const;
    void layoutChildren();

    QList<QPointer<QWidget>> routes_;
    QList<QPointer<Overlay>> overlays_;
    QPointer<Toast> toast_;
    bool removingRoute_ = false; // the overlays of a route that leaves give no keyboard back
    QPointer<QWidget> lastTyped_; // the widget that took the last typed character
    std::chrono::steady_clock::time_point lastTypedAt_;
    QTimer* typingPause_ = nullptr; // the pause after the last character, till it ends the typing
    ScanDetector* scanDetector_ = nullptr;
};

} // namespace znt::gui
