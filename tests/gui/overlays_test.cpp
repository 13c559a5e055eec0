/*
 * Exercises the overlay layer of the main window: error and confirmation dialogs, the loading
 * spinner and toasts over a page, how Enter, keypad Enter, Tab and Escape reach them, where the
 * keyboard goes back when they close, and how their buttons are painted. Each fixture test opens
 * overlays over a bare page holding one field and then checks focus, visibility or grabbed pixels,
 * after a short wait that lets queued events run. Two tests stand outside the fixture: the pressed
 * look of a centered button, and the offline layers of the connectivity wrapper, driven by
 * globals().connectivityStatus.
 */
#include "gui/tools/centered_button.h"
#include "gui/tools/connectivity_wrapper.h"
#include "gui/tools/dialogs.h"
#include "gui/tools/keyboard_habits.h"
#include "gui/tools/loading.h"
#include "gui/tools/main_window.h"
#include "gui/tools/navigator.h"
#include "gui/tools/toast.h"
#include "util/global_values.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

using namespace znt::gui;

// An 800x600 window whose navigator route is a plain page with one line edit; that field is the
// page's first input, where the keyboard falls back when its owner is gone.
class Overlays : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(800, 600);
        page = new QWidget;
        field = new QLineEdit(page);
        window.navigator()->replace(page);
        window.show();
        // Focus and grab checks need a shown window, so the test stops here if it is never
        // exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    MainWindow window;
    QWidget* page = nullptr;
    QLineEdit* field = nullptr;
};

TEST_F(Overlays, ErrorDialogClosesOnMainEnterButNotOnKeypadEnter)
{
    OverlayHandle dialog = showDialogError(page, QStringLiteral("Ligne 1\n\nLigne 3"));
    // The short wait lets the dialog take the keyboard before focus is checked.
    QTest::qWait(10);
    ASSERT_TRUE(dialog);
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(focus && dialog->isAncestorOf(focus));
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("dialogMessage"))->text(), QStringLiteral("Ligne 1\n\nLigne 3"));

    // The keypad Enter comes as Key_Enter with KeypadModifier; it must leave the dialog open.
    QTest::keyClick(focus, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::qWait(10);
    EXPECT_TRUE(dialog && dialog->isOpen());

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTest::qWait(10);
    // The handle may read empty once the overlay is gone, so either state counts as closed.
    EXPECT_TRUE(!dialog || !dialog->isOpen());
}

TEST_F(Overlays, AKeyOnAFocusedDialogButtonActsOnceAndTheKeypadEnterNotAtAll)
{
    // A confirmation dialog whose Enter runs the action, with the keyboard on its action button.
    int actions = 0;
    DialogSpec spec;
    spec.message = QStringLiteral("Confirmer ?");
    // The button's action and onEnter raise the same counter, so the count shows whether one key
    // ran the action once, twice or not at all.
    spec.buttons = {DialogButton{QStringLiteral("Valider"), Qt::blue, Qt::white, [&] { ++actions; }}};
    spec.onEnter = [&] { ++actions; };
    OverlayHandle dialog = showDialog(page, spec);
    QTest::qWait(10);
    QPushButton* button = dialogButton(dialog, QStringLiteral("Valider"));
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::qWait(10);
    EXPECT_EQ(actions, 0);
    // Return on the focused button runs the action once, not both the button's click and onEnter:
    // 0 becomes 1.
    QTest::keyClick(button, Qt::Key_Return);
    QTest::qWait(10);
    EXPECT_EQ(actions, 1);
    // A mouse click runs the action with no wait, taking the count from 1 to 2.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(actions, 2);
    dialog->close();
}

TEST_F(Overlays, ReturnOrEnterPressesTheFocusedButtonAndTheKeyboardsFocusShows)
{
    int pushes = 0, tools = 0;
    auto* push = new QPushButton(QStringLiteral("Se connecter"), page);
    auto* tool = new QToolButton(page);
    tool->setFocusPolicy(Qt::StrongFocus);
    push->move(0, 40);
    tool->move(0, 80);
    QObject::connect(push, &QPushButton::clicked, [&] { ++pushes; });
    QObject::connect(tool, &QToolButton::clicked, [&] { ++tools; });
    push->show();
    tool->show();
    field->setFocus();
    QTest::qWait(10);
    // Focus given with no keyboard reason shows no ring.
    EXPECT_FALSE(KeyboardHabits::focusRing());

    // Tab from the field: the button shows a ring around it.
    QTest::keyClick(field, Qt::Key_Tab);
    // The push button was created after the field, so it is next in tab order.
    ASSERT_EQ(QApplication::focusWidget(), push);
    QWidget* ring = KeyboardHabits::focusRing();
    ASSERT_TRUE(ring);
    EXPECT_TRUE(ring->geometry().contains(push->geometry()));
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    // Outside a dialog, both the main Return and the keypad Enter press a focused plain button.
    const Case keys[] = {{Qt::Key_Return, Qt::NoModifier}, {Qt::Key_Enter, Qt::KeypadModifier}};
    for (const Case& k : keys) {
        const int before = pushes;
        QTest::keyClick(push, k.key, k.modifiers);
        ASSERT_TRUE(QTest::qWaitFor([&] { return pushes == before + 1; }, 2000)) << k.key;
        // The extra 150 ms would catch a second press delivered late; the count must stay at
        // before + 1.
        QTest::qWait(150);
        EXPECT_EQ(pushes, before + 1) << k.key; // once
    }
    // A focus with TabFocusReason counts as keyboard focus, so the ring moves to the tool button.
    tool->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(KeyboardHabits::focusRing() && KeyboardHabits::focusRing()->geometry().contains(tool->geometry()));
    QTest::keyClick(tool, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tools == 1; }, 2000));
    // A click gives the focus without the ring.
    QTest::mouseClick(push, Qt::LeftButton);
    // A mouse click moves focus with a mouse reason, and the ring goes away.
    EXPECT_FALSE(KeyboardHabits::focusRing());
    // A field keeps its own Return.
    const int before = pushes;
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return);
    QTest::qWait(150);
    // Return in the field must not press the button next to it.
    EXPECT_EQ(pushes, before);
}

TEST_F(Overlays, EscapeClosesWhatATapOutsideClosesAndNothingElse)
{
    OverlayHandle spinner = Loading(page);
    // The spinner ignores Escape, just as it ignores a press outside in the next test.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTest::qWait(10);
    EXPECT_TRUE(spinner && spinner->isOpen());
    spinner->close();
    QTest::qWait(10);

    // Escape from a control inside the dialog too.
    auto* input = new QLineEdit;
    DialogSpec spec;
    spec.content = input;
    OverlayHandle dialog = showDialog(page, spec);
    input->setFocus();
    // The Escape starts in the dialog's own line edit, not on the dialog itself.
    QTest::keyClick(input, Qt::Key_Escape);
    QTest::qWait(10);
    EXPECT_TRUE(!dialog || !dialog->isOpen());
}

TEST_F(Overlays, PressOutsideClosesTheErrorDialogButNotTheSpinner)
{
    OverlayHandle spinner = Loading(page);
    // The point (5, 5) is in the overlay's own coordinates, near its corner and away from the
    // centered content.
    QTest::mouseClick(spinner.data(), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::qWait(10);
    EXPECT_TRUE(spinner && spinner->isOpen());
    spinner->close();

    OverlayHandle dialog = showDialogError(page, QStringLiteral("Erreur"));
    QTest::mouseClick(dialog.data(), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::qWait(10);
    EXPECT_TRUE(!dialog || !dialog->isOpen());
}

TEST_F(Overlays, KeysDoNotReachThePageUnderAModalOverlay)
{
    field->setFocus();
    OverlayHandle spinner = Loading(page);
    // While the modal spinner is open, typed keys never reach the field under it.
    QTest::keyClicks(field, QStringLiteral("abc"));
    EXPECT_TRUE(field->text().isEmpty());
    spinner->close();
    QTest::qWait(10);
    QTest::keyClicks(field, QStringLiteral("abc"));
    EXPECT_EQ(field->text(), QStringLiteral("abc"));
}

// A closing overlay gives the keyboard back to the control that had it when it opened, also
// when overlays opened over one another close out of order; a control gone by then leaves it
// to the page's first input.
TEST_F(Overlays, AClosingOverlayGivesTheKeyboardBackToTheControlThatHadIt)
{
    auto* second = new QLineEdit(page);
    second->show();
    // The second field holds the keyboard before any overlay opens, so the dialog must hand it
    // back there.
    second->setFocus();
    // A dialog, a spinner over it, and a message over the spinner (a look-up past its time-out);
    // the spinner closes first.
    auto* input = new QLineEdit;
    DialogSpec spec;
    spec.content = input;
    // spec.focus gives the dialog's input the keyboard when the dialog opens.
    spec.focus = input;
    OverlayHandle dialog = showDialog(page, spec);
    EXPECT_EQ(QApplication::focusWidget(), input);
    OverlayHandle spinner = Loading(page);
    OverlayHandle message = showDialogError(page, QStringLiteral("Délai dépassé"));
    // The middle overlay closes first; the message on top keeps the keyboard.
    spinner->close();
    EXPECT_TRUE(message->isAncestorOf(QApplication::focusWidget()));
    message->close();
    // Closing the message skips the spinner that is already gone and returns to the dialog's
    // input.
    EXPECT_EQ(QApplication::focusWidget(), input);
    dialog->close();
    EXPECT_EQ(QApplication::focusWidget(), second);

    OverlayHandle again = showDialogError(page, QStringLiteral("Erreur"));
    // The control that had the keyboard is deleted before the dialog closes, so focus falls back
    // to field.
    delete second;
    again->close();
    EXPECT_EQ(QApplication::focusWidget(), field);
}

TEST_F(Overlays, ReplacingTheRouteClosesItsOverlaysButKeepsTheToast)
{
    OverlayHandle spinner = Loading(page);
    ToastHandle toast = showToast(page, QStringLiteral("Reprise effectuée !"));
    window.navigator()->replace(new QWidget);
    QTest::qWait(10);
    EXPECT_TRUE(!spinner || !spinner->isOpen());
    ASSERT_TRUE(toast);
    // A toast outlives a route replacement, while the spinner opened on the old route closes.
    EXPECT_TRUE(toast->isVisible());
}

TEST_F(Overlays, ANewToastReplacesTheOldOneAndEachLastsASecond)
{
    ToastHandle first = showToast(page, QStringLiteral("un"));
    ToastHandle second = showToast(page, QStringLiteral("deux"));
    QTest::qWait(10);
    // The first toast is hidden as soon as the second is shown.
    EXPECT_FALSE(first && first->isVisible());
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->isVisible());
    // 1100 ms is past the one-second life of a toast.
    QTest::qWait(1100);
    EXPECT_FALSE(second && second->isVisible());
}

TEST_F(Overlays, DialogButtonsAreRoundedAtTheirCorners)
{
    // A corner radius above half a button's height makes the style paint square corners.
    auto handle = std::make_shared<OverlayHandle>();
    DialogSpec spec;
    spec.message = QStringLiteral("Quitter la reprise ?");
    spec.buttons = {cancelButton(handle),
                    DialogButton{QStringLiteral("Retour"), QColor::fromRgba(znt::colors::firstColor),
                                 QColor::fromRgba(znt::colors::whiteColor), {}},
                    DialogButton{QStringLiteral("OK"), QColor::fromRgba(znt::colors::redColor),
                                 QColor::fromRgba(znt::colors::whiteColor), {}}};
    *handle = showDialog(page, spec);
    QTest::qWait(10);
    QWidget* card = (*handle)->findChild<QWidget*>(QStringLiteral("dialogCard"));
    ASSERT_TRUE(card);
    // The card is grabbed once, and each button's pixels are read from that image.
    const QImage shown = card->grab().toImage();
    for (const char* text : {"Annuler", "Retour", "OK"}) {
        SCOPED_TRACE(text);
        QPushButton* button = dialogButton(*handle, QString::fromUtf8(text));
        ASSERT_TRUE(button);
        const QRect r(button->mapTo(card, QPoint(0, 0)), button->size());
        // The face is sampled 2 px below the top centre of the button; it must differ from the
        // white card.
        const QColor face = shown.pixelColor(r.center().x(), r.top() + 2);
        EXPECT_NE(face, QColor(Qt::white));
        // Both ends are half discs: the corner of the box shows the card, its middle the face.
        for (const QPoint corner : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
            EXPECT_EQ(shown.pixelColor(corner + QPoint(corner.x() == r.left() ? 1 : -1, corner.y() == r.top() ? 1 : -1)),
                      QColor(Qt::white));
        // Two pixels in from the left edge at mid height, the half disc shows the face colour.
        EXPECT_EQ(shown.pixelColor(r.left() + 2, r.center().y()), face);
    }
    (*handle)->close();
}

TEST(CenteredButtonLook, APressDarkensTheButtonAndTheLabelStaysReadable)
{
    CenteredButton box(QColor::fromRgba(znt::colors::firstColor), {}, QColor::fromRgba(znt::colors::whiteColor),
                       QColor::fromRgba(znt::colors::whiteColor));
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    QPushButton* button = box.button();
    EXPECT_EQ(button->text(), QStringLiteral("Valider"));
    // A point of the button's face beside its label.
    const QPoint face(18, button->height() / 2);
    const QColor idle = button->grab().toImage().pixelColor(face);
    button->setDown(true);
    const QColor pressed = button->grab().toImage().pixelColor(face);
    button->setDown(false);
    EXPECT_EQ(idle, QColor::fromRgba(znt::colors::firstColor));
    // A lower qGray means darker, so the pressed face must be darker than the idle one.
    EXPECT_LT(qGray(pressed.rgb()), qGray(idle.rgb())) << pressed.name().toStdString();
    // White text on it: far from white.
    EXPECT_LT(qGray(pressed.rgb()), 128) << pressed.name().toStdString();
}

TEST(ConnectivityWrapper, OfflineLayersFollowTheStateReadAtBuild)
{
    struct Case {
        std::optional<znt::Connectivity> state;
        bool disableInteraction;
        bool banner;
        bool blocked;
    };
    // An unset state shows the banner like None; interaction is blocked only when offline and
    // disableInteraction is set; Wifi and Ethernet show neither layer.
    const Case cases[] = {
        {std::nullopt, true, true, true},
        {std::nullopt, false, true, false},
        {znt::Connectivity::None, true, true, true},
        {znt::Connectivity::Wifi, true, false, false},
        {znt::Connectivity::Ethernet, false, false, false},
    };
    for (const Case& c : cases) {
        znt::globals().connectivityStatus = c.state;
        // The wrapper reads the connectivity state only when it is built.
        MyConnectivityWidgetWrapper wrapper(new QWidget, c.disableInteraction);
        EXPECT_EQ(wrapper.bannerShown(), c.banner);
        EXPECT_EQ(wrapper.interactionBlocked(), c.blocked);
    }
    // Going back online changes nothing until the page is built again.
    znt::globals().connectivityStatus = znt::Connectivity::None;
    MyConnectivityWidgetWrapper wrapper(new QWidget);
    znt::globals().connectivityStatus = znt::Connectivity::Wifi;
    EXPECT_TRUE(wrapper.bannerShown());
    // rebuild reads the state again, and the banner goes away now that the state is Wifi.
    wrapper.rebuild();
    EXPECT_FALSE(wrapper.bannerShown());
    // Resetting the global leaves later tests starting from an unset state.
    znt::globals().connectivityStatus.reset();
}

} // namespace
