#include "gui/tools/connectivity_wrapper.h"
#include "gui/tools/dialogs.h"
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

namespace {

using namespace znt::gui;

class Overlays : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(800, 600);
        page = new QWidget;
        field = new QLineEdit(page);
        window.navigator()->replace(page);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    MainWindow window;
    QWidget* page = nullptr;
    QLineEdit* field = nullptr;
};

TEST_F(Overlays, ErrorDialogClosesOnMainEnterButNotOnKeypadEnter)
{
    OverlayHandle dialog = showDialogError(page, QStringLiteral("Ligne 1\n\nLigne 3"));
    QTest::qWait(10);
    ASSERT_TRUE(dialog);
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(focus && dialog->isAncestorOf(focus));
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("dialogMessage"))->text(), QStringLiteral("Ligne 1\n\nLigne 3"));

    QTest::keyClick(focus, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::qWait(10);
    EXPECT_TRUE(dialog && dialog->isOpen());

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTest::qWait(10);
    EXPECT_TRUE(!dialog || !dialog->isOpen());
}

TEST_F(Overlays, AKeyOnAFocusedDialogButtonActsOnceAndTheKeypadEnterNotAtAll)
{
    // A confirmation dialog whose Enter runs the action, with the keyboard on its action button.
    int actions = 0;
    DialogSpec spec;
    spec.message = QStringLiteral("Confirmer ?");
    spec.buttons = {DialogButton{QStringLiteral("Valider"), Qt::blue, Qt::white, [&] { ++actions; }}};
    spec.onEnter = [&] { ++actions; };
    OverlayHandle dialog = showDialog(page, spec);
    QTest::qWait(10);
    QPushButton* button = dialogButton(dialog, QStringLiteral("Valider"));
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::qWait(10);
    EXPECT_EQ(actions, 0);
    QTest::keyClick(button, Qt::Key_Return);
    QTest::qWait(10);
    EXPECT_EQ(actions, 1);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(actions, 2);
    dialog->close();
}

TEST_F(Overlays, PressOutsideClosesTheErrorDialogButNotTheSpinner)
{
    OverlayHandle spinner = Loading(page);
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
    QTest::keyClicks(field, QStringLiteral("abc"));
    EXPECT_TRUE(field->text().isEmpty());
    spinner->close();
    QTest::qWait(10);
    QTest::keyClicks(field, QStringLiteral("abc"));
    EXPECT_EQ(field->text(), QStringLiteral("abc"));
}

TEST_F(Overlays, ReplacingTheRouteClosesItsOverlaysButKeepsTheToast)
{
    OverlayHandle spinner = Loading(page);
    ToastHandle toast = showToast(page, QStringLiteral("Reprise effectuée !"));
    window.navigator()->replace(new QWidget);
    QTest::qWait(10);
    EXPECT_TRUE(!spinner || !spinner->isOpen());
    ASSERT_TRUE(toast);
    EXPECT_TRUE(toast->isVisible());
}

TEST_F(Overlays, ANewToastReplacesTheOldOneAndEachLastsASecond)
{
    ToastHandle first = showToast(page, QStringLiteral("un"));
    ToastHandle second = showToast(page, QStringLiteral("deux"));
    QTest::qWait(10);
    EXPECT_FALSE(first && first->isVisible());
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->isVisible());
    QTest::qWait(1100);
    EXPECT_FALSE(second && second->isVisible());
}

TEST(ConnectivityWrapper, OfflineLayersFollowTheStateReadAtBuild)
{
    struct Case {
        std::optional<znt::Connectivity> state;
        bool disableInteraction;
        bool banner;
        bool blocked;
    };
    const Case cases[] = {
        {std::nullopt, true, true, true},
        {std::nullopt, false, true, false},
        {znt::Connectivity::None, true, true, true},
        {znt::Connectivity::Wifi, true, false, false},
        {znt::Connectivity::Ethernet, false, false, false},
    };
    for (const Case& c : cases) {
        znt::globals().connectivityStatus = c.state;
        MyConnectivityWidgetWrapper wrapper(new QWidget, c.disableInteraction);
        EXPECT_EQ(wrapper.bannerShown(), c.banner);
        EXPECT_EQ(wrapper.interactionBlocked(), c.blocked);
    }
    // Going back online changes nothing until the page is built again.
    znt::globals().connectivityStatus = znt::Connectivity::None;
    MyConnectivityWidgetWrapper wrapper(new QWidget);
    znt::globals().connectivityStatus = znt::Connectivity::Wifi;
    EXPECT_TRUE(wrapper.bannerShown());
    wrapper.rebuild();
    EXPECT_FALSE(wrapper.bannerShown());
    znt::globals().connectivityStatus.reset();
}

} // namespace
