#pragma once

#include "gui/tools/navigator.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <chrono>
#include <memory>
#include <vector>

class QKeyEvent;
class QLineEdit;
class QWidget;

namespace znt::gui {

// Tells a barcode scanner from a person on the pages that take scans (Navigator::markScannerInput),
// as keyboard-wedge handling does in point-of-sale software: a scanner types its code in one
// burst of key presses a few tens of milliseconds apart at most, measured by the events' own time
// stamps (a frozen interface that delivers queued keys together neither splits a scan nor makes a
// person look fast), ended by Return, Enter or the keypad's Enter. The rhythm is the presses':
// releases and modifier keys (the Shift a French layout wraps around each digit) keep a burst
// open and shorten no gap.
//
// Where the keyboard is on something that takes no text (a button, a window, a table, the
// spinner) or in a line that takes scans, a burst at the scanner's pace (scannerGap()) is a scan.
// In a text input of a person's (a name, a task, a search) the keys are the person's unless the
// burst is plainly a scanner's: at most kTypedGapMs between presses, and shaped like a code (no
// blank, and a digit, or exactly a command the scanner input takes).
//
// A burst recognised as a scan goes whole to the scanner input, replacing what it holds, and its
// end submits it there, whatever has the keyboard (a line that takes scans itself keeps a scan
// typed into it); the key that ends it reaches nothing else. Every other key goes where the
// keyboard was when it was typed. Keys bound for a widget that is not a line of text (a button,
// a window, a table) are held back while their burst is told apart, then delivered in their
// order, releases and input-method commits among them, under the modal rules in force when they
// came; characters typed into a line go into it at once and are taken out of it again when their
// burst turns out to be a scan. A blank opens no burst (no code begins with one): a person's Space
// on a button presses it at once. A dialog window over the navigator's (a save dialog) counts as
// one of its windows: a scan typed over it goes to the page's scanner input too, and its Return
// reaches none of the dialog's buttons.
//
// One per navigator, installed as the application's first event filter, so that it sees every
// key before the dialogs' Enter actions, the navigator and the keyboard habits.
class ScanDetector : public QObject {
    Q_OBJECT
public:
    explicit ScanDetector(Navigator* navigator);
    ~ScanDetector() override;

    // The longest gap between two key presses of a scan typed into a person's text input: a
    // scanner at its factory pace sends them 10 to 20 ms apart, the fastest typists' presses come
    // about 80 ms apart (a code's shape tells the few quicker pairs of letters apart).
    static constexpr quint32 kTypedGapMs = 50;
    // The longest gap between two key presses of a scan elsewhere (settings: scanner_key_gap_ms).
    static constexpr quint32 kDefaultScannerGapMs = 100;
    static void setScannerGap(std::chrono::milliseconds gap);
    static quint32 scannerGap();
    // The fewest characters of a scan. The codes these pages take are 15-digit IMEIs, 10-digit
    // waybills, serial numbers of 10 to 12 characters and the command "validate" (8): a few keys
    // a person's quick fingers or a busy remote session bunch together stay well below that.
    static constexpr int kMinLength = 8;

    // Puts the detectors back before the application event filters installed since (Qt runs the
    // one installed last first); whoever installs one while a navigator lives calls it.
    static void keepFirst();
    // Whether held keys are being delivered now: the filters after the detector let them go the
    // way they were judged when they came.
    static bool isReplaying();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Held {
        QPointer<QWidget> target;
        std::unique_ptr<QEvent> event;
        bool kept = false; // a modal window kept it from its receiver when it came
    };
    struct LineBefore { // a line as it was before the burst typed into it
        QPointer<QLineEdit> line;
        QString text;
        int cursor = 0;
        int selectionStart = -1;
        int selectionLength = 0;
    };
    struct Burst {
        bool open = false;
        quint32 lastStamp = 0;
        QPointer<QWidget> lastTarget;
        bool personal = false; // typed into a person's text input
        std::chrono::steady_clock::time_point startedAt;
        QString text;
        int characters = 0;
        int firstKey = 0;
        bool oneKey = true;      // every character typed with the same key
        bool typedByHand = false; // it cannot be a scan any more
        std::vector<LineBefore> lines;
        Navigator::Typing typingBefore; // what the user was typing when it began
    };

    // Whether keys typed in `window` are told apart here: the navigator's window and the dialogs
    // over it (a save dialog is a window of its own).
    bool isOurs(const QWidget* window) const;
    bool onKey(QWidget* target, QKeyEvent* key);
    bool onInputMethod(QWidget* target, QEvent* event);
    // Whether a key bound for `target` carries on the open burst; a press (`measured`) only
    // within the gap its place allows.
    bool carriesOn(const QWidget* target, quint32 stamp, bool measured) const;
    // The longest gap between two presses of the burst, with the next one bound for `target`.
    quint32 gapFor(const QWidget* target) const;
    bool isScan() const;
    void scanEnded(QWidget* target);
    void hold(QWidget* target, QEvent* event);
    void noteLine(QWidget* target);
    // Delivers the held keys in their order; the burst stays open for the keys that follow it.
    void deliverHeld();
    // Delivers the held keys and closes the burst.
    void endBurst();
    void heldTimeUp();

    QPointer<Navigator> navigator_;
    std::vector<Held> held_;
    Burst burst_;
    int swallowedRelease_ = 0; // the key whose press ended a scan: its release reaches nothing
    QTimer heldTimer_;
    QElapsedTimer heldSince_;
};

} // namespace znt::gui
