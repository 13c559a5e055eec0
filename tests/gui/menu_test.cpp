/*
 * Tests MenuPage, which chooses the page to show from a user's role and a requested index,
 * together with its drawer (LateralMenuPage). The drawer is checked for the tabs offered per role,
 * the current tab, the user labels, sign-out through the secure store and the manual update ring.
 * The pages are checked for title bar layout, tooltips and keyboard handling. The Menu fixture
 * shows a MainWindow with connectivity set to Wifi. openMenu replaces the navigator's route with a
 * new MenuPage built from a fixed staff user and the fixture's single Auth. Tests find widgets by
 * object name, so those names are part of what is checked.
 */
#include "auth/auth.h"
#include "gui/authentication/root_page.h"
#include "gui/menu/drawer_page.h"
#include "gui/menu/expandable_onglet.h"
#include "gui/menu/lateral_menu_page.h"
#include "gui/menu/manual_update.h"
#include "gui/menu/menu_page.h"
#include "gui/pages/pivra/contrats/contrats_page.h"
#include "gui/pages/pivra/dhl/dhl_page.h"
#include "gui/pages/stock/analyse_in_out/analyse_in_out_page.h"
#include "gui/pages/stock/operations_in_out/operations_in_out_page.h"
#include "gui/pages/utilisateurs/users_page.h"
#include "gui/tools/app_exit.h"
#include "gui/tools/app_fonts.h"
#include "gui/tools/dialogs.h"
#include "gui/tools/main_window.h"
#include "gui/tools/navigator.h"
#include "gui/tools/page_scaffold.h"
#include "gui/tools/table/custom_table.h"
#include "gui/tools/title_check_box.h"
#include "settings/secure_store.h"
#include "support/gui_helpers.h"
#include "support/printers.h"
#include "support/standin_fixture.h"
#include "util/global_values.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QCoroTimer>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QToolButton>

namespace {

using namespace znt::gui;
using znt::User;

// Every test user shares this username and full name; only the role varies, and it is optional so
// a user without a type can be tested.
User staff(std::optional<QString> role)
{
    User u;
    u.username = QStringLiteral("jdupont");
    u.firstname = QStringLiteral("Jean");
    u.lastname = QStringLiteral("Dupont");
    u.type = std::move(role);
    u.state = 0;
    return u;
}

class Menu : public testing_support::StandinTest {
protected:
    void SetUp() override
    {
        StandinTest::SetUp();
        znt::globals().connectivityStatus = znt::Connectivity::Wifi;
        window.resize(1000, 700);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override
    {
        // Tests install close handlers that capture their own local counters, so the handler is
        // cleared before those locals go out of scope.
        setAppCloseHandler(nullptr);
        StandinTest::TearDown();
    }

    MenuPage* openMenu(std::optional<QString> role, std::optional<int> index)
    {
        auto* menu = new MenuPage(staff(std::move(role)), auth, index);
        window.navigator()->replace(menu);
        // Gives the event loop a pass after the route change before tests inspect the page or open
        // its drawer.
        QTest::qWait(1);
        return menu;
    }
    // The drawer of the page the menu shows, opened from its title bar.
    static LateralMenuPage* openDrawer(MenuPage* menu) { return testing_support::openDrawer(menu); }
    static QStringList tabTitles(LateralMenuPage* drawer) { return testing_support::drawerTabTitles(drawer); }

    MainWindow window;
    // One shared instance, so the cases can check that each page holds this very pointer rather
    // than a copy.
    std::shared_ptr<znt::Auth> auth = std::make_shared<znt::Auth>(QStringLiteral("key"));
};

TEST_F(Menu, PageForEachIndexAndRole)
{
    const QString admin = QStringLiteral("Administrateur"), analyst = QStringLiteral("Analyste"),
                  repairer = QStringLiteral("Réparateur");
    // An empty page name means the bare DrawerPage, with drawer index -1 and no title.
    struct Case {
        std::optional<QString> role;
        std::optional<int> index;
        const char* page; // class name; "" for the drawer alone
        int drawerIndex;
        QString title;
    };
    // Worked cases: an admin asking for 8, 9 or -1 falls back to Contrats (1), as with no index.
    // An analyst asking for 0 gets its own default, Reprises DHL (2). A repairer gets Opérations
    // IN/OUT (3) whatever the index. A lower-case "administrateur" or no role gets the drawer
    // alone. "Stagiaire" gets page 3 but not page 1.
    const Case cases[] = {
        {admin, std::nullopt, "znt::gui::ContratsPage", 1, QStringLiteral("Contrats")},
        {admin, 0, "znt::gui::UsersPage", 0, QStringLiteral("Utilisateurs")},
        {admin, 2, "znt::gui::DHLPage", 2, QStringLiteral("Reprises DHL")},
        {admin, 3, "znt::gui::OperationsInOutPage", 3, QStringLiteral("Opérations IN/OUT")},
        {admin, 4, "znt::gui::AnalyseInOutPage", 4, QStringLiteral("Analyse IN/OUT")},
        {admin, 8, "znt::gui::ContratsPage", 1, QStringLiteral("Contrats")},
        {admin, 9, "znt::gui::ContratsPage", 1, QStringLiteral("Contrats")},
        {admin, -1, "znt::gui::ContratsPage", 1, QStringLiteral("Contrats")},
        {analyst, std::nullopt, "znt::gui::DHLPage", 2, QStringLiteral("Reprises DHL")},
        {analyst, 0, "znt::gui::DHLPage", 2, QStringLiteral("Reprises DHL")}, // not offered to the role
        {analyst, 1, "znt::gui::ContratsPage", 1, QStringLiteral("Contrats")},
        {analyst, 4, "znt::gui::AnalyseInOutPage", 4, QStringLiteral("Analyse IN/OUT")},
        {analyst, 8, "znt::gui::DHLPage", 2, QStringLiteral("Reprises DHL")},
        {repairer, std::nullopt, "znt::gui::OperationsInOutPage", 3, QStringLiteral("Opérations IN/OUT")},
        {repairer, 1, "znt::gui::OperationsInOutPage", 3, QStringLiteral("Opérations IN/OUT")},
        {repairer, 4, "znt::gui::OperationsInOutPage", 3, QStringLiteral("Opérations IN/OUT")},
        {repairer, 9, "znt::gui::OperationsInOutPage", 3, QStringLiteral("Opérations IN/OUT")},
        {QStringLiteral("administrateur"), std::nullopt, "", -1, QString()}, // letter case counts
        {std::nullopt, std::nullopt, "", -1, QString()},
        {QStringLiteral("Stagiaire"), 3, "znt::gui::OperationsInOutPage", 3, QStringLiteral("Opérations IN/OUT")},
        {QStringLiteral("Stagiaire"), 1, "", -1, QString()},
    };
    for (const Case& c : cases) {
        // Labels each failure with its role and index, e.g. "Analyste / 0" or "(none) / (none)".
        const std::string what = c.role.value_or(QStringLiteral("(none)")).toStdString() + " / "
            + (c.index ? std::to_string(*c.index) : std::string("(none)"));
        MenuPage* menu = openMenu(c.role, c.index);
        auto* page = qobject_cast<DrawerPage*>(menu->page());
        ASSERT_TRUE(page) << what;
        // className includes the namespace, which is why the expected names carry znt::gui::.
        EXPECT_EQ(std::string(page->metaObject()->className()), std::string(*c.page ? c.page : "znt::gui::DrawerPage")) << what;
        EXPECT_EQ(page->drawerIndex(), c.drawerIndex) << what;
        EXPECT_EQ(page->scaffold()->titleLabel()->text(), c.title) << what;
        // Whatever page is chosen, it carries the user's role unchanged and the same Auth pointer
        // the menu was given.
        EXPECT_EQ(page->user().type, c.role) << what;
        EXPECT_EQ(page->auth(), auth) << what;
    }
}

TEST_F(Menu, TitleBarActionsOfThePages)
{
    auto* contrats = qobject_cast<ContratsPage*>(openMenu(QStringLiteral("Administrateur"), 1)->page());
    EXPECT_EQ(contrats->importOdooButton()->text(), QStringLiteral("Import Odoo"));
    auto* dhl = qobject_cast<DHLPage*>(openMenu(QStringLiteral("Administrateur"), 2)->page());
    EXPECT_EQ(dhl->addRepriseButton()->text(), QStringLiteral("Ajouter une reprise DHL"));
    auto* analyse = qobject_cast<AnalyseInOutPage*>(openMenu(QStringLiteral("Administrateur"), 4)->page());
    EXPECT_EQ(analyse->showAllDevicesCheck()->text(), QStringLiteral("Afficher tous les appareils"));
}

TEST_F(Menu, EachTitleIsCentredOnItsBarWhateverStandsBeside)
{
    // The pages of each index, with a drawer button at the left and, at the right, nothing,
    // a button or a check box of their own.
    for (int index : {0, 1, 2, 3, 4}) {
        auto* page = qobject_cast<DrawerPage*>(openMenu(QStringLiteral("Administrateur"), index)->page());
        ASSERT_TRUE(page) << index;
        QTest::qWait(10);
        QWidget* bar = page->scaffold()->findChild<QWidget*>(QStringLiteral("titleBar"));
        QLabel* title = page->scaffold()->titleLabel();
        // Finds where the centred text is actually drawn inside the label's contents, using the
        // font's size for that text, so the check does not depend on how wide the label is.
        const QRect text = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, title->fontMetrics().size(0, title->text()),
                                               title->contentsRect());
        const int centre = title->mapTo(bar, text.center()).x();
        // The text's centre must lie within 2 pixels of the bar's middle. On a bar 1000 pixels
        // wide that is 498 to 502, whether the right side holds nothing, a button or a check box.
        EXPECT_NEAR(centre, bar->width() / 2, 2) << title->text().toStdString();
    }
}

TEST_F(Menu, EscapeClosesTheDrawerAndIconButtonsSayWhatTheyDo)
{
    MenuPage* menu = openMenu(QStringLiteral("Administrateur"), 0);
    LateralMenuPage* drawer = openDrawer(menu);
    ASSERT_TRUE(drawer);
    EXPECT_EQ(drawer->findChild<QToolButton*>(QStringLiteral("updateButton"))->toolTip(), QStringLiteral("Mise à jour"));
    EXPECT_EQ(drawer->findChild<QToolButton*>(QStringLiteral("signOutButton"))->toolTip(), QStringLiteral("Se déconnecter"));
    // Every button that shows only an icon, on the page and in the drawer, has its tooltip; so
    // have those of the pages showing a table (its search bar, its header).
    auto sweep = [](QWidget* root) {
        for (QAbstractButton* b : root->findChildren<QAbstractButton*>())
            if (b->isVisibleTo(root) && b->text().isEmpty()) {
                EXPECT_FALSE(b->toolTip().isEmpty()) << b->objectName().toStdString();
            }
    };
    sweep(drawer);
    sweep(menu->page());

    QPointer<Overlay> opened = qobject_cast<DrawerPage*>(menu->page())->scaffold()->drawer();
    ASSERT_TRUE(opened);
    // Escape goes to the focused widget, or to the drawer's overlay when nothing has focus.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : opened.data(), Qt::Key_Escape);
    QTest::qWait(10);
    // The QPointer lets this pass both when the overlay is deleted on closing and when it stays
    // but is closed.
    EXPECT_TRUE(!opened || !opened->isOpen());

    for (int index : {1, 4}) {
        QWidget* page = openMenu(QStringLiteral("Administrateur"), index)->page();
        // Tables appear only after their data loads, so the sweep waits up to 5 s for one on
        // Contrats (1) and Analyse (4).
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->findChild<CustomTableBase*>() != nullptr; }, 5000)) << index;
        sweep(page);
        EXPECT_EQ(page->findChild<QToolButton*>(QStringLiteral("searchClear"))->toolTip(),
                  QStringLiteral("Effacer la recherche"));
    }
}

TEST_F(Menu, TheAnalysisTitleCheckBoxIsWhiteOnTheBarWithItsTickInTheFirstColour)
{
    auto* page = qobject_cast<AnalyseInOutPage*>(openMenu(QStringLiteral("Administrateur"), 4)->page());
    ASSERT_TRUE(page);
    auto* box = qobject_cast<TitleCheckBox*>(page->showAllDevicesCheck());
    ASSERT_TRUE(box);
    QWidget* bar = page->scaffold()->findChild<QWidget*>(QStringLiteral("titleBar"));
    const QColor first = QColor::fromRgba(znt::colors::firstColor);
    // Two colours count as near when the sum of their red, green and blue differences is under 60.
    auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 60;
    };
    // The box's pixels as the bar shows them: how many are white, how many the first colour,
    // and the colour at its centre and just inside its edge.
    struct Look {
        int white = 0, firstColour = 0;
        QColor centre, edge;
    };
    auto look = [&] {
        QTest::qWait(10);
        // The indicator's rectangle is grabbed from the bar rather than from the box, so the
        // pixels include the bar painted beneath a transparent indicator.
        const QRect r(box->mapTo(bar, box->indicatorRect().topLeft()), box->indicatorRect().size());
        const QImage image = bar->grab(r).toImage();
        Look l;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                l.white += near(c, Qt::white);
                l.firstColour += near(c, first);
            }
        l.centre = image.pixelColor(image.width() / 2, image.height() / 2);
        // The edge sample is one pixel in from the left on the middle row; the centre sample is
        // the middle pixel.
        l.edge = image.pixelColor(1, image.height() / 2);
        return l;
    };
    // The thresholds below are fractions of this pixel count. For a 16 by 16 indicator, more than
    // 85 pixels make a third.
    const int area = box->indicatorRect().width() * box->indicatorRect().height();

    box->setChecked(false);
    Look off = look();
    EXPECT_TRUE(near(off.edge, Qt::white));    // a white outline
    EXPECT_TRUE(near(off.centre, first));      // the bar seen through it
    EXPECT_GT(off.firstColour, area / 3);

    QTest::mouseClick(box, Qt::LeftButton); // a press on the box or its label toggles it
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(page->showAllDevices());
    Look on = look();
    EXPECT_GT(on.white, area / 3);             // filled white
    // Only a handful of pixels are required for the tick, since a thin mark covers little of the
    // area.
    EXPECT_GT(on.firstColour, 4);              // with the tick in the first colour
    EXPECT_TRUE(near(on.edge, Qt::white));

    // The label, white and bold, is cut with an ellipsis when its room is too small.
    EXPECT_TRUE(box->font().bold());
    // The label's width is capped, so this cap is lifted before the box is fixed at its preferred
    // width, where the whole text must show.
    EXPECT_LE(box->maximumWidth(), 250);
    box->setMaximumWidth(QWIDGETSIZE_MAX);
    box->setFixedWidth(box->sizeHint().width());
    EXPECT_EQ(box->shownText(), QStringLiteral("Afficher tous les appareils"));
    // At 120 pixels the text must end with an ellipsis, and what remains before it must be a
    // prefix of the full label.
    box->setFixedWidth(120);
    EXPECT_TRUE(box->shownText().endsWith(QChar(0x2026))) << box->shownText().toStdString();
    EXPECT_TRUE(QStringLiteral("Afficher tous les appareils").startsWith(box->shownText().chopped(1)));
}

TEST_F(Menu, DrawerTabsForEachRoleAndTheCurrentOnes)
{
    struct Case {
        std::optional<QString> role;
        std::optional<int> index;
        QStringList tabs;
    };
    const QStringList all{QStringLiteral("Utilisateurs"), QStringLiteral("[Pivra]"), QStringLiteral("Contrats"),
                          QStringLiteral("Reprises DHL"), QStringLiteral("[Stock]"), QStringLiteral("Opérations IN/OUT"),
                          QStringLiteral("Analyse IN/OUT")};
    // Analyste gets every entry except Utilisateurs. A role written "ANALYSTE" is not matched and
    // gets the same single Stock tab as Réparateur, so role names are matched with their letter
    // case.
    const Case cases[] = {
        {QStringLiteral("Administrateur"), 2, all},
        {QStringLiteral("Analyste"), 2, all.mid(1)},
        {QStringLiteral("Réparateur"), std::nullopt, {QStringLiteral("[Stock]"), QStringLiteral("Opérations IN/OUT")}},
        {QStringLiteral("ANALYSTE"), 3, {QStringLiteral("[Stock]"), QStringLiteral("Opérations IN/OUT")}},
    };
    for (const Case& c : cases) {
        LateralMenuPage* drawer = openDrawer(openMenu(c.role, c.index));
        ASSERT_TRUE(drawer);
        EXPECT_EQ(tabTitles(drawer), c.tabs) << c.role->toStdString();
    }

    // With index 2, "Reprises DHL" and "Pivra" are current, "Stock" is not.
    LateralMenuPage* drawer = openDrawer(openMenu(QStringLiteral("Administrateur"), 2));
    EXPECT_EQ(drawer->findChild<QLabel*>(QStringLiteral("userNameLabel"))->text(), QStringLiteral("Jean Dupont (jdupont)"));
    EXPECT_EQ(drawer->findChild<QLabel*>(QStringLiteral("userRoleLabel"))->text(), QStringLiteral("Administrateur"));
    // Only the tab whose index is 2 is current. Every group opens expanded, and only Pivra, which
    // holds that tab, is current.
    for (Onglet* t : drawer->findChildren<Onglet*>())
        EXPECT_EQ(t->isCurrent(), t->index() == 2) << t->title().toStdString();
    for (ExpandableOnglet* g : drawer->findChildren<ExpandableOnglet*>()) {
        EXPECT_EQ(g->isCurrent(), g->title() == QStringLiteral("Pivra"));
        EXPECT_TRUE(g->isExpanded());
    }
    // A group's title row folds its tabs away.
    ExpandableOnglet* stock = drawer->findChild<ExpandableOnglet*>(QStringLiteral("ongletGroup_Stock"));
    // Clicking a group's header folds it, which hides its first child.
    QTest::mouseClick(stock->header(), Qt::LeftButton);
    EXPECT_FALSE(stock->isExpanded());
    EXPECT_FALSE(stock->children().first()->isVisible());
}

TEST_F(Menu, CapitalAccentsShowWholeInTheApplicationFont)
{
    // The check needs the application font loaded, since the accents' height depends on the font.
    ASSERT_TRUE(loadAppFonts(QStringLiteral("Lato")));
    // The drawer's name line, as a person sees it: the top row of the label is blank (an
    // accent cut off at the label's edge would reach it).
    User elodie = staff(QStringLiteral("Administrateur"));
    elodie.firstname = QStringLiteral("Élodie");
    elodie.lastname = QStringLiteral("Évrard");
    auto* menu = new MenuPage(elodie, auth, std::nullopt);
    window.navigator()->replace(menu);
    QTest::qWait(1);
    LateralMenuPage* drawer = openDrawer(menu);
    ASSERT_TRUE(drawer);
    auto* name = drawer->findChild<QLabel*>(QStringLiteral("userNameLabel"));
    EXPECT_EQ(name->text(), QStringLiteral("Élodie Évrard (jdupont)"));
    const QImage shown = name->grab().toImage();
    int inkOnTopRow = 0;
    for (int x = 0; x < shown.width(); ++x)
        inkOnTopRow += qGray(shown.pixel(x, 0)) < 200 ? 1 : 0;
    EXPECT_EQ(inkOnTopRow, 0);
}

TEST_F(Menu, ATabOpensANewMenuOnItsPageAndTheCurrentTabReloads)
{
    MenuPage* first = openMenu(QStringLiteral("Analyste"), std::nullopt);
    QPointer<MenuPage> firstGuard(first);
    LateralMenuPage* drawer = openDrawer(first);
    // The drawer tab "onglet4" must replace the whole menu with a new one on Analyse IN/OUT. The
    // old menu is deleted (its QPointer turns null), and the navigator keeps a single route.
    QTest::mouseClick(drawer->findChild<Onglet*>(QStringLiteral("onglet4")), Qt::LeftButton);
    QTest::qWait(1);
    auto* second = qobject_cast<MenuPage*>(window.navigator()->current());
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_TRUE(qobject_cast<AnalyseInOutPage*>(second->page()));
    EXPECT_FALSE(firstGuard); // the old menu went with its route
    EXPECT_EQ(window.navigator()->depth(), 1);

    // Clicking the tab of the page already shown still builds a new menu, which reloads the page.
    QTest::mouseClick(openDrawer(second)->findChild<Onglet*>(QStringLiteral("onglet4")), Qt::LeftButton);
    QTest::qWait(1);
    auto* third = qobject_cast<MenuPage*>(window.navigator()->current());
    EXPECT_NE(third, second);
    EXPECT_TRUE(qobject_cast<AnalyseInOutPage*>(third->page()));
}

TEST_F(Menu, BackOnTheMenuClosesTheApplicationAtOnce)
{
    int closeRequests = 0;
    setAppCloseHandler([&] { ++closeRequests; });
    MenuPage* menu = openMenu(QStringLiteral("Analyste"), std::nullopt);
    // Back on the menu must call the close handler exactly once and open no overlay.
    QTest::keyClick(menu, Qt::Key_Back);
    EXPECT_EQ(closeRequests, 1);
    EXPECT_TRUE(window.navigator()->overlays().isEmpty()); // no confirmation
}

// A preferences store whose removals can be told to fail.
class FlakyStore : public znt::SecureStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override { co_return values.value(key); }
    QCoro::Task<bool> write(QString key, QString value) override
    {
        values[key] = value;
        co_return true;
    }
    QCoro::Task<bool> remove(QString key) override
    {
        // The key is logged before the pause and before any failure, so every attempt shows in the
        // order tried. The 5 ms pause keeps a removal in progress when the confirm button is
        // pressed a second time.
        removed << key;
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        if (failing.contains(key))
            co_return false;
        values.remove(key);
        co_return true;
    }
    QMap<QString, QString> values;
    QStringList removed;
    QStringList failing;
};

TEST_F(Menu, SignOutClearsTheStoredLoginAndStartsAgainOrShowsItsError)
{
    // The remembered password goes first, then the stored login; the first removal that fails
    // stops the sign-out, so a login that stays still signs its user in, never an empty form.
    const QString name = QStringLiteral("username"), password = QStringLiteral("password");
    const QString keptName = QStringLiteral("keep_username"), keptPassword = QStringLiteral("keep_password");
    struct Case {
        QStringList failing;
        bool signedOut;
        QStringList removed; // tried, in this order
        QStringList left;    // what the store holds afterwards, sorted
    };
    // Removals go keep_password, then username, then password, stopping at the first failure. For
    // example, with username failing, only keep_password is removed and three keys are left. QMap
    // returns its keys sorted, so each list of what is left is given in alphabetical order.
    const Case cases[] = {{{}, true, {keptPassword, name, password}, {keptName}},
                          {{keptPassword}, false, {keptPassword}, {keptPassword, keptName, password, name}},
                          {{name}, false, {keptPassword, name}, {keptName, password, name}},
                          {{password}, false, {keptPassword, name, password}, {keptName, password}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.failing.join(u',')));
        auto store = std::make_unique<FlakyStore>();
        FlakyStore* s = store.get();
        s->values = {{QStringLiteral("username"), QStringLiteral("jdupont")},
                     {QStringLiteral("password"), QStringLiteral("pw")},
                     {QStringLiteral("keep_username"), QStringLiteral("\"jdupont\"")},
                     {QStringLiteral("keep_password"), QStringLiteral("\"pw\"")}};
        s->failing = c.failing;
        // Each case installs a new store, so the removals logged and the keys held start over.
        cloud->setSecureStore(std::move(store));

        MenuPage* menu = openMenu(QStringLiteral("Réparateur"), std::nullopt);
        LateralMenuPage* drawer = openDrawer(menu);
        drawer->findChild<QToolButton*>(QStringLiteral("signOutButton"))->click();
        Overlay* dialog = window.navigator()->topModalOverlay();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(), QStringLiteral("Se déconnecter ?"));
        EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("dialogMessage"))->text(),
                  QStringLiteral("Voulez-vous vraiment vous déconnecter ?"));
        QPushButton* confirm = dialogButton(dialog, QStringLiteral("Se déconnecter"));
        confirm->click();
        confirm->click(); // a second press while the first runs starts nothing more
        // The sign-out confirmation has a dialogTitle label; a modal overlay without one is taken
        // as the error message.
        auto errorShown = [&] {
            Overlay* top = window.navigator()->topModalOverlay();
            return top && top->findChild<QLabel*>(QStringLiteral("dialogTitle")) == nullptr;
        };
        // Waits up to 2 s for either outcome. The short pause after it lets any extra removal
        // started by the second press show up in the log.
        ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<RootPage*>(window.navigator()->current()) || errorShown(); }, 2000));
        QTest::qWait(20);

        EXPECT_EQ(s->removed, c.removed);
        EXPECT_EQ(QStringList(s->values.keys()), c.left);
        if (c.signedOut) {
            EXPECT_TRUE(qobject_cast<RootPage*>(window.navigator()->current()));
            EXPECT_TRUE(window.navigator()->overlays().isEmpty());
        } else {
            EXPECT_EQ(window.navigator()->current(), menu);
            Overlay* error = window.navigator()->topModalOverlay();
            ASSERT_TRUE(error);
            EXPECT_EQ(error->findChild<QLabel*>(QStringLiteral("dialogMessage"))->text(),
                      QStringLiteral("Une erreur s'est produite lors de la déconnexion. Veuillez réessayer."));
        }
        // A blank route replaces the menu so the next case starts without it or its dialogs.
        window.navigator()->replace(new QWidget);
        QTest::qWait(1);
    }
}

TEST_F(Menu, TheDrawerFollowsTheManualUpdateProgress)
{
    LateralMenuPage* drawer = openDrawer(openMenu(QStringLiteral("Administrateur"), std::nullopt));
    auto* button = drawer->findChild<QToolButton*>(QStringLiteral("updateButton"));
    QWidget* ring = drawer->findChild<QWidget*>(QStringLiteral("updateProgress"));
    // While progress is empty, the button shows and the ring is hidden. A value swaps them and is
    // shown with one decimal (0.425 as "42.5 %"), and clearing the value brings the button back.
    EXPECT_TRUE(button->isVisible());
    EXPECT_FALSE(ring->isVisible());
    ManualUpdate::instance().setProgress(0.425);
    EXPECT_FALSE(button->isVisible());
    EXPECT_TRUE(ring->isVisible());
    EXPECT_EQ(drawer->findChild<QLabel*>(QStringLiteral("updateProgressText"))->text(), QStringLiteral("42.5 %"));
    ManualUpdate::instance().setProgress(std::nullopt);
    EXPECT_TRUE(button->isVisible());
}

} // namespace
