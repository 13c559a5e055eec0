#include "support/printers.h"
#include "support/key_stamps.h"

#include "gui/tools/dialogs.h"
#include "gui/tools/loading.h"
#include "gui/tools/main_window.h"
#include "gui/tools/navigator.h"
#include "gui/tools/table/table_export.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace {

using namespace znt::gui;
using testing_support::StampedKeys;

// A page that takes scans: its scanner input, another line, a text area, a button and a check box.
class ScanDetectorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        page = new QWidget;
        auto* layout = new QVBoxLayout(page);
        scanner = new QLineEdit(QStringLiteral("R58M")); // a fragment typed long before
        name = new QLineEdit(QStringLiteral("nor"));
        notes = new QTextEdit;
        button = new QPushButton(QStringLiteral("Ajouter"));
        box = new QCheckBox(QStringLiteral("Tout"));
        for (QWidget* w : std::initializer_list<QWidget*>{scanner, name, notes, button, box})
            layout->addWidget(w);
        // As the operations page does: its input takes a command besides the codes.
        Navigator::markScannerInput(scanner, [this] { submitted << scanner->text(); }, {QStringLiteral("validate")});
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        window.resize(800, 600);
        window.navigator()->replace(page);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    enum class On { Button, Box, Name, Scanner, Notes };
    QWidget* widget(On on) const
    {
        switch (on) {
        case On::Button: return button;
        case On::Box: return box;
        case On::Name: return name;
        case On::Scanner: return scanner;
        case On::Notes: return notes;
        }
        return nullptr;
    }
    // Waits until the keys held back are delivered.
    static void delivered() { QTest::qWait(150); }

    MainWindow window;
    QWidget* page = nullptr;
    QLineEdit* scanner = nullptr;
    QLineEdit* name = nullptr;
    QTextEdit* notes = nullptr;
    QPushButton* button = nullptr;
    QCheckBox* box = nullptr;
    QStringList submitted;
    int clicks = 0;
};

TEST_F(ScanDetectorTest, AScanGoesWholeToTheScannerInputWhereverTheKeyboardIsAndAPersonsKeysStayWhereTheyWereTyped)
{
    using Pace = StampedKeys::Pace;
    struct Case {
        const char* name;
        On keyboard;
        const char* typed;
        Pace pace;
        Qt::Key end = Qt::Key_Return; // Key_unknown: none
        StampedKeys::Options options = {};
        quint32 start = 4'000'000;
        bool scan = true;             // else a person's
        const char* nameAfter = "nor";
        const char* notesAfter = "";
        int clicks = 0;
        bool ticked = false;
    };
    const On onButton = On::Button, onBox = On::Box, onName = On::Name, onScanner = On::Scanner, onNotes = On::Notes;
    const Pace fast = StampedKeys::kScanner;
    const Pace slow = StampedKeys::kPerson;
    // A fast typist, about 120 words a minute: a press every 100 ms, each released halfway.
    const Pace typist{100, 100};
    const StampedKeys::Options typistKeys{.releaseAfterMs = 50};
    // Scanners set slower than the default: each key pressed and released at once, then a pause.
    const StampedKeys::Options scannerKeys{.releaseAfterMs = 1};
    const Case cases[] = {
        {"a scan on a button", onButton, "357805023984942", fast},
        {"a scan on a check box", onBox, "357805023984942", fast},
        {"a scan in another line", onName, "357805023984942", fast},
        {"a scan into the scanner input, after the fragment", onScanner, "357805023984942", fast},
        {"a scan in a text area", onNotes, "357805023984942", fast},
        {"stamped 15 ms apart, delivered at once", onButton, "357805023984942", StampedKeys::kScannerAtOnce},
        {"the interface blocked 300 ms mid-scan", onNotes, "357805023984942", fast, Qt::Key_Return, {.blockAfter = 7}},
        {"Shift around each digit", onButton, "357805023984942", fast, Qt::Key_Return, {.shiftedDigits = true}},
        {"doubled digits marked auto-repeat", onButton, "352099001761481", fast, Qt::Key_Return, {.doubledAsRepeat = true}},
        {"stamps wrapping past 2^32", onName, "357805023984942", fast, Qt::Key_Return, {}, 0xFFFFFF80u},
        {"ended by the keypad's Enter", onName, "357805023984942", fast, Qt::Key_Enter},
        {"stamped 150 ms apart, delivered at once", onName, "357805023984942", StampedKeys::kPersonAtOnce, Qt::Key_Return, {}, 4'000'000,
         false, "nor357805023984942"},
        {"a person typing", onName, "357805023984942", slow, Qt::Key_Return, {}, 4'000'000, false, "nor357805023984942"},
        {"a person typing in a text area", onNotes, "abc de", slow, Qt::Key_unknown, {}, 4'000'000, false, "nor", "abc de"},
        {"one key held down", onName, "1111111111", fast, Qt::Key_Return, {}, 4'000'000, false, "nor1111111111"},
        {"seven characters", onName, "1234567", fast, Qt::Key_Return, {}, 4'000'000, false, "nor1234567"},
        {"a person's Space on a button", onButton, " ", slow, Qt::Key_unknown, {}, 4'000'000, false, "nor", "", 1},
        {"a person's Space on a check box", onBox, " ", slow, Qt::Key_unknown, {}, 4'000'000, false, "nor", "", 0, true},
        {"a person's Return on a button", onButton, "", slow, Qt::Key_Return, {}, 4'000'000, false, "nor", "", 1},
        // The rhythm is the presses': a release between two presses halves no gap.
        {"a typist's word in another line", onName, "reparation", typist, Qt::Key_Return, typistKeys, 4'000'000, false,
         "norreparation"},
        {"a typist's words in another line", onName, "Retour client", typist, Qt::Key_Return, typistKeys, 4'000'000, false,
         "norRetour client"},
        {"a typist's command in another line", onName, "validate", typist, Qt::Key_Return, typistKeys, 4'000'000, false,
         "norvalidate"},
        // In a person's line only a code's shape at a scanner's pace is a scan.
        {"a command at a scanner's pace in another line", onName, "validate", fast},
        {"a word at a scanner's pace in another line", onName, "reparation", fast, Qt::Key_Return, {}, 4'000'000, false,
         "norreparation"},
        {"words at a scanner's pace in another line", onName, "Retour client", fast, Qt::Key_Return, {}, 4'000'000, false,
         "norRetour client"},
        {"a scanner at 80 ms in another line", onName, "357805023984942", {80, 80}, Qt::Key_Return, scannerKeys, 4'000'000,
         false, "nor357805023984942"},
        // Where no person types a code, a slower scanner's is one.
        {"a scanner at 55 ms on a button", onButton, "357805023984942", {55, 55}, Qt::Key_Return, scannerKeys},
        {"a scanner at 80 ms on a button", onButton, "357805023984942", {80, 80}, Qt::Key_Return, scannerKeys},
        {"a scanner at 100 ms on a button", onButton, "357805023984942", {100, 100}, Qt::Key_Return, scannerKeys},
        {"a scanner at 100 ms, its keys late on a busy machine", onButton, "357805023984942", {118, 118}, Qt::Key_Return,
         scannerKeys},
        {"a scanner at 55 ms into the scanner input", onScanner, "357805023984942", {55, 55}, Qt::Key_Return, scannerKeys},
        {"a scanner at 80 ms into the scanner input", onScanner, "357805023984942", {80, 80}, Qt::Key_Return, scannerKeys},
        {"a scanner at 100 ms into the scanner input", onScanner, "357805023984942", {100, 100}, Qt::Key_Return, scannerKeys},
        {"a person at 150 ms on a button", onButton, "35780502", slow, Qt::Key_Return, {}, 4'000'000, false, "nor", "", 1},
        // Faster than the clock: three presses in each millisecond.
        {"a scanner at 1 ms on a button", onButton, "357805023984942", {1, 1}, Qt::Key_Return, {.pressesPerStamp = 3}},
        {"a scanner at 1 ms in another line", onName, "357805023984942", {1, 1}, Qt::Key_Return, {.pressesPerStamp = 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scanner->setText(QStringLiteral("R58M"));
        name->setText(QStringLiteral("nor"));
        notes->clear();
        box->setChecked(false);
        submitted.clear();
        clicks = 0;
        QWidget* keyboard = widget(c.keyboard);
        keyboard->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), keyboard);
        StampedKeys keys(c.start);
        keys.type(QString::fromLatin1(c.typed), c.pace, c.options);
        if (c.end != Qt::Key_unknown)
            keys.end(c.pace, c.end);
        keys.flushQueue();
        delivered();
        QTest::qWait(150); // a button pressed by Return clicks a moment later
        if (c.scan) {
            EXPECT_EQ(submitted, QStringList{QString::fromLatin1(c.typed)});
            EXPECT_EQ(scanner->text(), QString::fromLatin1(c.typed)); // the fragment replaced
        } else {
            EXPECT_TRUE(submitted.isEmpty());
            if (keyboard != scanner) {
                EXPECT_EQ(scanner->text(), QStringLiteral("R58M"));
            }
        }
        EXPECT_EQ(name->text(), QString::fromLatin1(c.nameAfter));
        EXPECT_EQ(notes->toPlainText(), QString::fromLatin1(c.notesAfter));
        EXPECT_EQ(clicks, c.clicks);
        EXPECT_EQ(box->isChecked(), c.ticked);
        EXPECT_EQ(QApplication::focusWidget(), keyboard); // a scan leaves the keyboard where it is
    }
}

// A person's Space on a button or a check box acts as the key goes up, not once a scan's longest
// pause has passed.
TEST_F(ScanDetectorTest, APersonsSpaceActsAtOnce)
{
    for (QWidget* target : std::initializer_list<QWidget*>{button, box}) {
        SCOPED_TRACE(target->metaObject()->className());
        clicks = 0;
        box->setChecked(false);
        target->setFocus();
        StampedKeys keys;
        keys.type(QStringLiteral(" "), {60, 60}); // released 20 ms after the press, 40 ms before this check
        EXPECT_EQ(clicks + int(box->isChecked()), 1);
        delivered();
        EXPECT_EQ(clicks + int(box->isChecked()), 1);
    }
}

// Keys held back while they are told apart reach the widget they were typed on, in their order,
// the input method's commits among them, even when a window opens before they are delivered.
TEST_F(ScanDetectorTest, HeldKeysKeepTheirOrderAndPlaceWithTheInputMethodsCommits)
{
    notes->setFocus();
    StampedKeys keys;
    keys.type(QStringLiteral("a"), StampedKeys::kPersonAtOnce);
    keys.commit(QStringLiteral("ê"), StampedKeys::kPersonAtOnce); // "^" then "e"
    keys.type(QStringLiteral("b"), StampedKeys::kPersonAtOnce);
    // A window opened by hand takes the keyboard before they are delivered.
    auto handle = std::make_shared<OverlayHandle>();
    DialogSpec spec;
    spec.message = QStringLiteral("Fenêtre");
    spec.buttons = {cancelButton(handle)};
    *handle = showDialog(page, spec);
    ASSERT_NE(QApplication::focusWidget(), notes);
    delivered();
    EXPECT_EQ(notes->toPlainText(), QStringLiteral("aêb"));
    EXPECT_TRUE(submitted.isEmpty());
    (*handle)->close();
}

// The Enter action of a dialog opened after the page (its own application filter, installed
// later) never sees a scan's Return; a person's Return runs it once, and a person's Space presses
// the dialog's focused button once.
TEST_F(ScanDetectorTest, AScansReturnNeverRunsTheEnterActionOfADialogOpenedSince)
{
    int enters = 0;
    int oks = 0;
    DialogSpec spec;
    spec.message = QStringLiteral("Confirmer ?");
    spec.buttons = {DialogButton{QStringLiteral("OK"), Qt::blue, Qt::white, [&] { ++oks; }}};
    spec.onEnter = [&] { ++enters; };
    OverlayHandle dialog = showDialog(page, spec);
    QTest::qWait(10);
    ASSERT_TRUE(dialog && dialog->isAncestorOf(QApplication::focusWidget()));
    StampedKeys keys;
    keys.type(QStringLiteral("357805023984942"), StampedKeys::kScanner);
    keys.end(StampedKeys::kScanner);
    delivered();
    EXPECT_EQ(submitted, QStringList{"357805023984942"});
    EXPECT_EQ(enters, 0);
    EXPECT_TRUE(dialog && dialog->isOpen()); // the window stays

    keys.pause(300);
    keys.end(StampedKeys::kPerson);
    delivered();
    EXPECT_EQ(enters, 1);

    QPushButton* ok = dialogButton(dialog, QStringLiteral("OK"));
    ok->setFocus(Qt::TabFocusReason);
    keys.pause(300);
    keys.type(QStringLiteral(" "), StampedKeys::kPerson);
    delivered();
    EXPECT_EQ(oks, 1);
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(submitted.size(), 1);
    dialog->close();
}

// A scan's characters that went into a line on their way are no typing of the user's there, and
// the scan ends what the user was typing: a window that opens by itself after the scan takes the
// keyboard, and a person's Return closes it, whether the line was only focused or a name was being
// typed in it.
TEST_F(ScanDetectorTest, AScanTypedIntoALineEndsTheTypingThere)
{
    struct Case {
        const char* name;
        const char* typedBefore; // by hand into the line, before the scan
        bool windowTakesTheKeyboard;
    };
    const Case cases[] = {
        {"a line only focused", "", true},
        {"a name being typed", "a", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        name->setText(QStringLiteral("nor"));
        submitted.clear();
        name->setFocus(Qt::MouseFocusReason);
        QTest::mouseClick(name, Qt::LeftButton); // a click ends what was typed before
        StampedKeys keys;
        keys.type(QString::fromLatin1(c.typedBefore), StampedKeys::kPerson);
        keys.pause(300);
        keys.type(QStringLiteral("357805023984942"), StampedKeys::kScanner);
        keys.end(StampedKeys::kScanner);
        delivered();
        ASSERT_EQ(submitted, QStringList{"357805023984942"});
        const QString nameAfter = QStringLiteral("nor") + QString::fromLatin1(c.typedBefore);
        EXPECT_EQ(name->text(), nameAfter);

        // The window a scan opens by itself, as a look-up's answer does.
        auto handle = std::make_shared<OverlayHandle>();
        DialogSpec spec;
        spec.message = QStringLiteral("Cet IMEI possède déjà une opération du même type.");
        spec.buttons = {cancelButton(handle)};
        spec.opensByItself = true;
        *handle = showDialog(page, spec);
        QTest::qWait(10);
        EXPECT_EQ(QApplication::focusWidget() != name, c.windowTakesTheKeyboard);
        keys.pause(300);
        keys.end(StampedKeys::kPerson);
        delivered();
        EXPECT_EQ(!(*handle && (*handle)->isOpen()), c.windowTakesTheKeyboard);
        EXPECT_EQ(name->text(), nameAfter);
        EXPECT_EQ(submitted.size(), 1);
        if (*handle)
            (*handle)->close();
        QTest::qWait(10);
    }
}

// The save dialog of an export is a window of its own over the page, the spinner still turning
// beneath it: a scan typed over it goes to the page's scanner input, its file name untouched, and
// its Return saves nothing; what a person types there still names the file, and their Return saves.
TEST_F(ScanDetectorTest, AScanOverTheExportsSaveDialogGoesToTheScannerInputAndSavesNothing)
{
    setSaveFileDialog({}); // the toolkit's own dialog
    struct Case {
        const char* name;
        const char* typed;
        StampedKeys::Pace pace;
        bool scan;
    };
    const Case cases[] = {
        {"a scan", "357805023984942", StampedKeys::kScanner, true},
        {"a scan at 10 ms a key", "357805023984942", {10, 10}, true},
        {"a person naming the file", "stock", StampedKeys::kPerson, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        submitted.clear();
        StampedKeys keys;
        const OverlayHandle spinner = Loading(page);
        QString nameBefore, nameAfter;
        bool nonNative = false, openAfter = false;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible() || QApplication::activeWindow() != dialog)
                return;
            poll.stop();
            const QPointer<QFileDialog> open(dialog);
            auto* fileName = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!fileName || QApplication::focusWidget() != fileName) {
                ADD_FAILURE() << "the file name has not the keyboard";
                dialog->reject();
                return;
            }
            nonNative = dialog->testOption(QFileDialog::DontUseNativeDialog);
            nameBefore = fileName->text();
            keys.type(QString::fromUtf8(c.typed), c.pace);
            keys.end(c.pace);
            delivered();
            openAfter = open && open->isVisible();
            if (openAfter) {
                nameAfter = fileName->text();
                open->reject();
            }
        });
        poll.start();
        const std::optional<QString> chosen = askSaveFileName(button, QStringLiteral("Exporter"), QStringLiteral("export.xlsx"));
        poll.stop();
        if (spinner)
            spinner->close();
        EXPECT_TRUE(nonNative) << "a native dialog sends the application no keys";
        if (c.scan) {
            EXPECT_EQ(submitted, QStringList{QString::fromUtf8(c.typed)});
            EXPECT_TRUE(openAfter) << "the scan's Return saved the export";
            EXPECT_EQ(nameAfter, nameBefore);
            EXPECT_FALSE(chosen) << chosen->toStdString();
        } else {
            EXPECT_TRUE(submitted.isEmpty());
            EXPECT_FALSE(openAfter);
            ASSERT_TRUE(chosen);
            EXPECT_TRUE(QFileInfo(*chosen).fileName().endsWith(QStringLiteral("stock"))) << chosen->toStdString();
        }
        QTest::qWait(10);
    }
}

} // namespace
