#pragma once

#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>

class QLineEdit;

namespace znt::gui {

class Navigator;

// A layer over the whole window: an optional dimmed barrier and one content widget. Modal
// overlays keep the keyboard and the pointer from the routes beneath. A dismissible overlay
// closes on a press outside its content and on Escape. Closed only through its handle (`close()`);
// the keyboard then goes back where it was when the overlay opened.
class Overlay : public QWidget {
    Q_OBJECT
public:
    struct Options {
        bool modal = true;
        bool dismissible = true;
        QColor barrier = QColor(0, 0, 0, 138);
        Qt::Alignment alignment = Qt::AlignCenter;
        bool fillHeight = false; // content takes the whole height (drawer)
        // Opens without the user asking (a message after a submission, a notice): over a page
        // with a scanner input (Navigator::markScannerInput) it gives the keyboard to that input,
        // unless the user is typing in a text input, which keeps it (see Navigator's scanner rule).
        bool opensByItself = false;
    };

    // Opens over the window of `context`; the overlay belongs to the route of `context`.
    Overlay(QWidget* context, QWidget* content, Options options);
    ~Overlay() override;

    QWidget* content() const { return content_; }
    QWidget* route() const { return route_; }
    bool isModal() const { return options_.modal; }
    bool isOpen() const { return !closing_; }
    bool opensByItself() const { return options_.opensByItself; }
    std::chrono::steady_clock::time_point openedAt() const { return openedAt_; }

    // Gives the keyboard to the content, or to the overlay itself when the content takes none;
    // an overlay that leaves typing to a scanner input gives it to that input, unless the user
    // is typing in a text input (that one or another), which keeps it.
    void takeFocus();

    // The scanner input of the page beneath that this overlay leaves typing to (it opened by
    // itself over a page that takes scans), or nullptr.
    QLineEdit* typingInput() const;
    // Enter (the main key or the keypad's), for an overlay that answers it itself (one that
    // leaves typing to a scanner input).
    std::function<void()> onEnter;
    // Once the key being delivered has gone its way: runs onEnter (closes when there is none),
    // or dismisses as a press outside or Escape does.
    void enterLater();
    void dismissLater();

    // The widget that had the keyboard when the overlay opened: it gets it back when the overlay
    // closes, if it can still take it (Navigator decides).
    QWidget* returnFocus() const { return returnFocus_; }
    void setReturnFocus(QWidget* widget) { returnFocus_ = widget; }

    // Closes the overlay (once); `closed` is emitted and the overlay deleted later.
    void close();
    // Called before closing by a press outside or Escape; may be replaced.
    std::function<void()> onDismiss;

Q_SIGNALS:
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeContent();
    void dismiss();

    QPointer<Navigator> navigator_;
    QPointer<QWidget> route_;
    QWidget* content_;
    QPointer<QWidget> returnFocus_;
    Options options_;
    std::chrono::steady_clock::time_point openedAt_ = std::chrono::steady_clock::now();
    bool closing_ = false;
};

using OverlayHandle = QPointer<Overlay>;

} // namespace znt::gui
