#include "support/gui_helpers.h"
#include "support/local_zone.h"
#include "support/standin_fixture.h"
#include "support/stock_helpers.h"
#include "support/xlsx_sheet.h"

#include "auth/auth.h"
#include "auth/page_access.h"
#include "gui/menu/lateral_menu_page.h"
#include "gui/menu/menu_page.h"
#include "gui/menu/onglet.h"
#include "gui/pages/stock/analyse_in_out/analyse_in_out_page.h"
#include "gui/pages/stock/analyse_in_out/edit_movement_dialog.h"
#include "gui/tools/dialogs.h"
#include "gui/tools/main_window.h"
#include "gui/tools/spinner.h"
#include "gui/tools/table/custom_table.h"
#include "gui/tools/table/search_bar.h"
#include "gui/tools/table/table_export.h"
#include "gui/tools/table/table_model.h"
#include "json/json_value.h"
#include "json/json_writer.h"
#include "standin/sntp_server.h"
#include "stock/analysis_changes.h"
#include "util/global_values.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimeEdit>
#include <QToolButton>

namespace {

using namespace znt;
using namespace znt::gui;
namespace bj = boost::json;
using testing_support::clickCell;
using testing_support::clickTitle;
using testing_support::columnTexts;
using testing_support::sortArrow;
using testing_support::tableIn;

// Six movements, newest first: m6 IN (tom, three devices, one a serial), m5 OUT (Tom, pairs
// with m6's first device), m4 TEST (Martin), m3 "out" (ana, no pairing), m2 IN (Élodie, ten
// serials), m1 OUT (ana, no devices left: its only one is deleted). Dates in UTC; Brussels is
// one hour ahead in March.
constexpr const char* kTree = R"({"zntools":{"stock":{"in_out_operations":{
 "m1":{"operationID":"m1","type":"OUT","user":"ana","task":"Recyclage","creation_date":"2024-03-02 08:00:00.000Z",
       "devices":{"d11":{"deviceID":"d11","imei":"357805023984942","brand":"Apple","model":"iPhone 8","deleted":true}}},
 "m2":{"operationID":"m2","type":"IN","user":"Élodie","task":"Retour client","creation_date":"2024-03-03 08:00:00.000Z",
       "devices":{DEVICES_M2}},
 "m3":{"operationID":"m3","type":"out","user":"ana","task":"Livraison","creation_date":"2024-03-04 08:00:00.000Z",
       "devices":{"d31":{"deviceID":"d31","imei":"356938035643809","brand":"Samsung","model":"Galaxy S21"}}},
 "m4":{"operationID":"m4","type":"TEST","user":"Martin","task":"contrôle NSYS","creation_date":"2024-03-05 08:00:00.000Z",
       "devices":{"d41":{"deviceID":"d41","imei":"352099001761481","brand":"Google","model":"Pixel 7"},
                  "d42":{"deviceID":"d42","imei":"357805023984942","brand":"Apple","model":"iPhone 8"}}},
 "m5":{"operationID":"m5","type":"OUT","user":"Tom","task":"Vente","creation_date":"2024-03-06 08:00:00.000Z",
       "devices":{"d51":{"deviceID":"d51","imei":"490154203237518","brand":"Apple","model":"iPhone 12"}}},
 "m6":{"operationID":"m6","type":"IN","user":"tom","task":"Tri","creation_date":"2024-03-07 13:05:00.000Z",
       "devices":{"d61":{"deviceID":"d61","imei":"490154203237518","brand":"Apple","model":"iPhone 12"},
                  "d62":{"deviceID":"d62","imei":"356938035643809","brand":"Samsung","model":"Galaxy S21"},
                  "d63":{"deviceID":"d63","imei":"F2LXK1ABC","brand":"Apple","model":"iPad"}}}}}}})";

// Builds the seed: m2's ten devices (ids d21 to d210, IMEI texts SN-101 to SN-110) are generated
// and spliced in at the placeholder. The fixture therefore holds 17 live device rows,
// 3+1+2+1+10+0, because m1's only device is deleted.
std::string tree()
{
    std::string devices;
    for (int i = 1; i <= 10; ++i) {
        const std::string id = "d2" + std::to_string(i);
        // The comma goes before every entry but the first, so the spliced object stays valid JSON.
        devices += (i > 1 ? "," : "") + ("\"" + id + "\":{\"deviceID\":\"" + id + "\",\"imei\":\"SN-" +
                                         std::to_string(100 + i) + "\",\"brand\":\"Apple\",\"model\":\"iPad\"}");
    }
    std::string t = kTree;
    // 10 is the length of the placeholder "DEVICES_M2", which kTree contains exactly once.
    t.replace(t.find("DEVICES_M2"), 10, devices);
    return t;
}

// Every movement lives under this prefix; patches(), addFault and stored() build their paths
// relative to it.
const QString kOps = QStringLiteral("/zntools/stock/in_out_operations/");

class AnalyseInOutPageTest : public testing_support::StandinTest {
protected:
    void SetUp() override
    {
        StandinTest::SetUp();
        // The connectivity and screen globals are set before the window is shown, and TearDown
        // resets them so later tests do not inherit them.
        globals().connectivityStatus = Connectivity::Wifi;
        globals().screenWidth = 1400;
        globals().screenHeight = 850;
        setDatabase(tree().c_str());
        // The server clock is fixed at 16 December 2026, 01:00 UTC. The day picker's range is
        // derived from it, which is why the edit test checks bounds from 1926-12-16 to 2126-12-16.
        standin->setClockFixed(DateTime::utc(2026, 12, 16, 1, 0).toEpochMilliseconds());
        auth = std::make_shared<Auth>(cloud->settings().webApiKey);
        analyst.username = "hugo";
        analyst.type = "Analyste";
        analyst.state = 0;
        window.resize(1400, 850);
        window.show();
        // Mouse, hover and focus steps need an exposed window, and ASSERT stops SetUp if the
        // window never shows.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override
    {
        // Removes the save-file hook that the export test installs, so it cannot answer a dialog
        // in a later test.
        setSaveFileDialog({});
        globals().connectivityStatus.reset();
        globals().screenWidth.reset();
        globals().screenHeight.reset();
        StandinTest::TearDown();
    }

    // Replaces the navigator's page with a new analysis page. With wait it blocks up to 10 s until
    // the table exists. It then clears the request log so that patches() only sees writes made
    // after the load. Pass false to inspect the loading state.
    AnalyseInOutPage* openPage(bool wait = true)
    {
        page = new AnalyseInOutPage(analyst, auth);
        window.navigator()->replace(page);
        if (wait) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return page->table() != nullptr; }, 10000));
        }
        standin->clearLog();
        return page;
    }
    Navigator* nav() const { return window.navigator(); }
    // The stock reads are answered `ms` late.
    void answerStockLate(int ms)
    {
        // The fault matches on method and path prefix, so every GET below /zntools/stock is
        // delayed, including the load of the movements.
        standin::Fault slow;
        slow.method = "GET";
        slow.pathPrefix = QStringLiteral("/zntools/stock");
        slow.delayMs = ms;
        standin->addFault(slow);
    }
    CustomTableBase* table() const { return page->table(); }
    // Clears and retypes the search the way a user would (select all, erase, type), then waits
    // briefly so the filter has applied before rows are read.
    void search(const QString& text)
    {
        QLineEdit* f = table()->searchBar()->field();
        f->setFocus();
        f->selectAll();
        QTest::keyClick(f, Qt::Key_Backspace);
        typeInto(f, text);
        QTest::qWait(10);
    }
    // The first three columns of the shown rows, and the IMEI in the device view.
    QStringList shown() const
    {
        // Columns 1 to 3 hold type, user and task, and column 5 holds the IMEI in the device view.
        // Lines therefore read "type|user|task" in the movement view or "type|user|task|imei" in
        // the device view.
        QStringList out;
        for (int r = 0; r < table()->model()->rowCount(); ++r) {
            QString line = table()->model()->cellText(r, 1) + "|" + table()->model()->cellText(r, 2) + "|" +
                           table()->model()->cellText(r, 3);
            if (page->showAllDevices())
                line += "|" + table()->model()->cellText(r, 5);
            out << line;
        }
        return out;
    }
    // Returns the first shown row whose cell in column equals cell. On no match it records a
    // failure but returns 0, so the test goes on against row 0.
    int shownRow(const QString& cell, int column) const
    {
        for (int r = 0; r < table()->model()->rowCount(); ++r)
            if (table()->model()->cellText(r, column) == cell)
                return r;
        ADD_FAILURE() << "no shown row with " << cell.toStdString();
        return 0;
    }
    // The edit button of shown row r, under the pointer.
    QToolButton* hoverEditButton(int r)
    {
        QTableView* view = table()->view();
        const QModelIndex at = table()->model()->index(r, TableModel::FirstTextColumn);
        // Scrolls first so the row's rectangle is on screen before the pointer is moved there.
        view->scrollTo(at);
        // From elsewhere first: a pointer already there would not move.
        QTest::mouseMove(view->viewport(), QPoint(1, 1));
        QTest::qWait(10);
        // Hovering the row's first text cell makes the page put the edit button on it; 20 ms lets
        // that happen.
        QTest::mouseMove(view->viewport(), view->visualRect(at).center());
        QTest::qWait(20);
        // The button is the index widget of the leading column. It is null when no hover button
        // was set, and callers check for that.
        return qobject_cast<QToolButton*>(view->indexWidget(table()->model()->index(r, TableModel::LeadingColumn)));
    }
    // Hover row r and press its edit button; waits for the dialog.
    EditMovementDialog* openEdit(int r)
    {
        // The click is checked against the object name, and the wait allows up to 10 s because the
        // page may wait for network time before showing the dialog, as the last test shows.
        QToolButton* button = hoverEditButton(r);
        EXPECT_TRUE(button);
        if (!button)
            return nullptr;
        EXPECT_EQ(button->objectName(), QStringLiteral("editRowButton"));
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return page->editDialog() != nullptr; }, 10000));
        QTest::qWait(20);
        return page->editDialog();
    }
    // Converts from UTF-8 so accented cells such as "contrôle NSYS" match.
    EditMovementDialog* openEditOf(const char* cell, int column) { return openEdit(shownRow(QString::fromUtf8(cell), column)); }
    // Replaces a field's text as typed.
    void type(const char* field, const char* text)
    {
        // Looks the field up by object name in the open dialog. ASSERT here only returns from this
        // helper, so the calling test continues.
        QLineEdit* f = page->editDialog()->field(QString::fromLatin1(field));
        ASSERT_TRUE(f) << field;
        f->setFocus();
        f->selectAll();
        QTest::keyClick(f, Qt::Key_Backspace);
        typeInto(f, QString::fromUtf8(text));
    }
    // Typed keys; a text beyond ASCII arrives as an input method would commit it.
    static void typeInto(QLineEdit* f, const QString& text)
    {
        // The check is per character: a single accented letter, as in "élo", sends the whole text
        // through insert.
        bool ascii = true;
        for (QChar c : text)
            ascii = ascii && c.unicode() < 128;
        if (ascii)
            QTest::keyClicks(f, text);
        else
            f->insert(text);
    }
    // "OK" of the edit dialog, then the end of what it started.
    void pressOk()
    {
        // Uses the OK button rather than Return, so the dialog's own button path is exercised.
        QTest::mouseClick(page->editDialog()->okButton(), Qt::LeftButton);
        settle();
    }
    void settle()
    {
        // Finished means no busy spinner and one of: a toast, an error dialog, or the edit dialog
        // gone. The extra 150 ms lets follow-up UI settle before assertions.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !spinnerOpen() && (toast() || errorShown() || !page->editDialog()); }, 10000));
        QTest::qWait(150);
    }
    bool spinnerOpen() const
    {
        // Only open overlays count. An overlay that holds a table is a list overlay, so a spinner
        // inside it is not taken for the busy spinner.
        for (Overlay* o : nav()->overlays())
            if (o->isOpen() && o->findChild<Spinner*>() && !o->findChild<CustomTableBase*>())
                return true;
        return false;
    }
    std::optional<QString> toast() const { return testing_support::shownToast(nav()); }
    bool errorShown() const { return !errorText().isEmpty(); }
    QString errorText() const
    {
        Overlay* d = testing_support::topDialog(nav());
        // An error is the top dialog with OK and without "Supprimer". The deletion confirmation
        // carries "Supprimer", so it never reads as an error. Returns an empty text otherwise.
        return d && dialogButton(d, QStringLiteral("OK")) && !dialogButton(d, QStringLiteral("Supprimer"))
                   ? testing_support::dialogLabel(d, "dialogMessage")
                   : QString();
    }
    void closeError()
    {
        // Clicks OK only when the top dialog has one; otherwise it just waits.
        Overlay* d = testing_support::topDialog(nav());
        if (QPushButton* ok = dialogButton(d, QStringLiteral("OK")))
            QTest::mouseClick(ok, Qt::LeftButton);
        QTest::qWait(20);
    }
    Overlay* confirmation() const
    {
        Overlay* d = testing_support::topDialog(nav());
        return dialogButton(d, QStringLiteral("Supprimer")) ? d : nullptr;
    }
    void confirmDeletion()
    {
        // The view is read before "Supprimer" is clicked, because the page flips the view during
        // the deletion and waitForDeletion needs the value it must come back to.
        QTest::mouseClick(page->editDialog()->deleteButton(), Qt::LeftButton);
        QTest::qWait(20);
        ASSERT_TRUE(confirmation());
        const bool view = page->showAllDevices();
        QTest::mouseClick(dialogButton(confirmation(), QStringLiteral("Supprimer")), Qt::LeftButton);
        waitForDeletion(view);
    }
    // The end of a deletion: its error, or its toast and the view back after its 100 ms flip.
    void waitForDeletion(bool view)
    {
        // The view is only awaited after a toast. On an error the view is not waited for.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !spinnerOpen() && (toast() || errorShown()); }, 10000));
        if (toast()) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return page->showAllDevices() == view; }, 10000));
        }
        QTest::qWait(20);
    }
    // The PATCH requests to the movements: "<path below the movements> <body>".
    QStringList patches() const
    {
        QStringList out;
        for (const auto& r : standin->requestsTo(kOps))
            if (r.method == "PATCH")
                out << r.path.mid(kOps.size()) + " " + QString::fromUtf8(r.body);
        return out;
    }
    std::string stored(const char* path)
    {
        bj::value v = json::parse(databaseJson());
        const bj::value* at = &v;
        for (const QString& key : (QStringLiteral("zntools/stock/in_out_operations/") + path).split('/'))
            at = at->is_object() && at->as_object().contains(key.toStdString()) ? &at->as_object().at(key.toStdString()) : nullptr;
        return at ? json::toJson(*at) : "absent";
    }
    void addFault(const QString& path, bool drop)
    {
        standin::Fault f;
        f.method = "PATCH";
        f.pathPrefix = kOps + path + ".json";
        if (drop)
            f.drop = true;
        else
            f.status = 500;
        standin->addFault(f);
    }

    // Declared before window, so Brussels is the local zone while the window is built and until
    // after it is destroyed. Every shown date depends on it: UTC+1 in March, UTC+2 then UTC+1
    // around the autumn change.
    testing_support::LocalZone zone{"Europe/Brussels"};
    std::shared_ptr<Auth> auth;
    User analyst;
    MainWindow window;
    AnalyseInOutPage* page = nullptr;
};

TEST_F(AnalyseInOutPageTest, SpinnerUntilTheLoadThenTheViewTheCheckBoxChose)
{
    // The database answers late: the spinner shows, the box can be unticked meanwhile.
    answerStockLate(600);
    // Not waiting, so the page is inspected while its 600 ms delayed read is still pending.
    openPage(false);
    QTest::qWait(100);
    EXPECT_TRUE(page->isLoading());
    EXPECT_FALSE(page->table());
    EXPECT_TRUE(page->findChild<Spinner*>());
    EXPECT_TRUE(page->showAllDevicesCheck()->isChecked());
    // A click 8 pixels in, at mid-height, toggles the box; the same point is used throughout the
    // tests.
    QTest::mouseClick(page->showAllDevicesCheck(), Qt::LeftButton, {}, QPoint(8, page->showAllDevicesCheck()->height() / 2));
    // The choice takes effect at once without a table, and the table built after the load follows
    // it, as operationTable shows.
    EXPECT_FALSE(page->showAllDevices());
    EXPECT_FALSE(page->table());
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->table() != nullptr; }, 10000));
    ASSERT_TRUE(page->operationTable());
    // Newest first, the arrow on "Date de création" ascending, the deleted device left out.
    EXPECT_EQ(columnTexts(table(), 4), (QStringList{"07/03/2024 à 14:05", "06/03/2024 à 09:00", "05/03/2024 à 09:00",
                                                    "04/03/2024 à 09:00", "03/03/2024 à 09:00", "02/03/2024 à 09:00"}));
    EXPECT_EQ(columnTexts(table(), 5), (QStringList{"3 appareils", "1 appareils", "2 appareils", "1 appareils",
                                                    "10 appareils", "0 appareils"}));
    // The form is "column:direction"; the date column holds the arrow although the rows run newest
    // first.
    EXPECT_EQ(sortArrow(table()), "4:up");
    EXPECT_EQ(table()->config().searchBarHintText, QStringLiteral("Rechercher un type d'opération, un utilisateur ou une tâche"));
    EXPECT_EQ(table()->scrollLabelText(52), QString()); // at most ten rows: no label

    // A switch makes the table anew: empty search, the arrow back, the list's order.
    clickTitle(table(), 5);
    search("a");
    QTest::mouseClick(page->showAllDevicesCheck(), Qt::LeftButton, {}, QPoint(8, page->showAllDevicesCheck()->height() / 2));
    ASSERT_TRUE(page->deviceTable());
    EXPECT_EQ(table()->searchText(), QString());
    EXPECT_EQ(sortArrow(table()), "4:up");
    // 17 rows, one per live device: 3+1+2+1+10+0.
    EXPECT_EQ(table()->model()->rowCount(), 17);
    EXPECT_EQ(table()->config().searchBarHintText,
              QStringLiteral("Rechercher un type d'opération, un utilisateur, une tâche, ou un appareil (IMEI, Marque ou Modèle)"));
    // Device rows follow the movements' order, m6's d61, d62, d63 first, then m5's d51 and m4's
    // d41.
    EXPECT_EQ(columnTexts(table(), 5).mid(0, 5), (QStringList{"490154203237518", "356938035643809", "F2LXK1ABC",
                                                              "490154203237518", "352099001761481"}));
    EXPECT_EQ(table()->scrollLabelText(52), QStringLiteral("490154203237518"));
}

// The search bar is made once the rows are loaded: it takes the keyboard then, unless the
// operator has put it elsewhere meanwhile.
TEST_F(AnalyseInOutPageTest, TheSearchFieldMadeAfterTheLoadTakesTheKeyboardUnlessItWasPutElsewhere)
{
    // 300 ms leaves time to open the page and perhaps click before the table exists. The fault
    // stays for both rounds.
    answerStockLate(300);
    for (const bool clickedMeanwhile : {false, true}) {
        SCOPED_TRACE(clickedMeanwhile ? "the box clicked meanwhile" : "nothing done meanwhile");
        // Opened from the drawer of another page, as the operator does.
        auto* before = new MenuPage(analyst, auth, pages::Dhl);
        nav()->replace(before);
        LateralMenuPage* drawer = testing_support::openDrawer(before);
        ASSERT_TRUE(drawer);
        Onglet* tab = nullptr;
        // The tab is found by its title; if several shared the title, the last one would be taken.
        for (Onglet* t : drawer->findChildren<Onglet*>())
            if (t->title() == QStringLiteral("Analyse IN/OUT"))
                tab = t;
        ASSERT_TRUE(tab);
        QTest::mouseClick(tab, Qt::LeftButton);
        auto* menu = qobject_cast<MenuPage*>(nav()->current());
        ASSERT_TRUE(menu && menu != before);
        // The analysis page sits inside the new menu page, not directly in the navigator.
        page = qobject_cast<AnalyseInOutPage*>(menu->page());
        ASSERT_TRUE(page);
        QTest::qWait(50);
        // Still loading after 50 ms, so the focus choices below happen before the search field
        // exists.
        ASSERT_FALSE(page->table());
        if (clickedMeanwhile)
            QTest::mouseClick(page->showAllDevicesCheck(), Qt::LeftButton, {}, QPoint(8, page->showAllDevicesCheck()->height() / 2));
        // Whatever holds focus now is what must keep it across the load when the box was clicked.
        QWidget* chosen = QApplication::focusWidget();
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->table() != nullptr; }, 10000));
        QTest::qWait(20);
        if (clickedMeanwhile) {
            EXPECT_EQ(QApplication::focusWidget(), chosen);
            EXPECT_NE(QApplication::focusWidget(), table()->searchBar()->field());
            continue;
        }
        // With nothing done, the new search field takes focus, so typing goes straight into the
        // search.
        EXPECT_EQ(QApplication::focusWidget(), table()->searchBar()->field());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("tom"));
        EXPECT_EQ(table()->searchText(), QStringLiteral("tom"));
    }
}

TEST_F(AnalyseInOutPageTest, SearchSortAndExportOfEachView)
{
    openPage();
    // Unticked: the movement view, one row per movement.
    QTest::mouseClick(page->showAllDevicesCheck(), Qt::LeftButton, {}, QPoint(8, page->showAllDevicesCheck()->height() / 2));
    ASSERT_TRUE(page->operationTable());
    struct Case {
        const char* typed;
        QStringList movements;
    };
    // The search ignores case and looks at type, user and task. "in" hits both IN types and the
    // "in" inside m4's user. "élo" matches a capital É. An IMEI finds nothing in this view. The
    // empty search brings back all six rows.
    const Case cases[] = {
        // "IN" movements, and Martin.
        {"in", {"IN|tom|Tri", "TEST|Martin|contrôle NSYS", "IN|Élodie|Retour client"}},
        {"IN", {"IN|tom|Tri", "TEST|Martin|contrôle NSYS", "IN|Élodie|Retour client"}},
        {"élo", {"IN|Élodie|Retour client"}},
        {"490154203237518", {}},
        {"", {"IN|tom|Tri", "OUT|Tom|Vente", "TEST|Martin|contrôle NSYS", "out|ana|Livraison", "IN|Élodie|Retour client",
              "OUT|ana|Recyclage"}},
    };
    for (const Case& c : cases) {
        search(QString::fromUtf8(c.typed));
        EXPECT_EQ(shown(), c.movements) << c.typed;
    }
    // By device count as a number, 10 above 3; the first tap flips the direction.
    clickTitle(table(), 5);
    // The first tap sorts descending, and the count sorts as a number; as text "10 appareils"
    // would sort below "3 appareils".
    EXPECT_EQ(sortArrow(table()), "5:down");
    EXPECT_EQ(columnTexts(table(), 5), (QStringList{"10 appareils", "3 appareils", "2 appareils", "1 appareils",
                                                    "1 appareils", "0 appareils"}));
    clickTitle(table(), 5);
    EXPECT_EQ(columnTexts(table(), 5), (QStringList{"0 appareils", "1 appareils", "1 appareils", "2 appareils",
                                                    "3 appareils", "10 appareils"}));

    // The device view finds the IMEI, in every movement it went through.
    QTest::mouseClick(page->showAllDevicesCheck(), Qt::LeftButton, {}, QPoint(8, page->showAllDevicesCheck()->height() / 2));
    // Back in the device view, where IMEI, brand and model are searched too.
    ASSERT_TRUE(page->deviceTable());
    // The IMEI is carried by m6's IN and m5's OUT, so it shows as two rows.
    search(QStringLiteral("490154203237518"));
    EXPECT_EQ(shown(), (QStringList{"IN|tom|Tri|490154203237518", "OUT|Tom|Vente|490154203237518"}));
    // The upper-case model text matches d62 in m6 and d31 in m3, in the movements' order.
    search(QStringLiteral("GALAXY"));
    EXPECT_EQ(shown(), (QStringList{"IN|tom|Tri|356938035643809", "out|ana|Livraison|356938035643809"}));

    // The export writes the filtered rows with their shown texts.
    const QString target = tempDir.filePath("analyse.xlsx");
    // The save dialog is replaced by a hook that returns a fixed temporary path; TearDown removes
    // it.
    setSaveFileDialog([target](QWidget*, const QString&, const QString&) { return std::optional<QString>(target); });
    testing_support::run(table()->exportData());
    const std::vector<QStringList> lines = testing_support::sheetLines(testing_support::unzip(target, "xl/worksheets/sheet1.xml"));
    // A header plus the two filtered rows, so the search filter carries into the export.
    ASSERT_EQ(lines.size(), 3u);
    // Seven columns in the device view: the four movement columns, then IMEI, brand and model.
    EXPECT_EQ(lines[0], (QStringList{"Type d'opération", "Utilisateur", "Tâche/But", "Date de création", "IMEI", "Marque", "Modèle"}));
    // The date is written as shown, in local time, not as the stored UTC text.
    EXPECT_EQ(lines[1], (QStringList{"IN", "tom", "Tri", "07/03/2024 à 14:05", "356938035643809", "Samsung", "Galaxy S21"}));
    EXPECT_EQ(lines[2], (QStringList{"out", "ana", "Livraison", "04/03/2024 à 09:00", "356938035643809", "Samsung", "Galaxy S21"}));
}

TEST_F(AnalyseInOutPageTest, TapsOpenBalancesOrDevicesOrCopyTheShownText)
{
    openPage();
    // Returns the table inside the topmost overlay, or null. It finds the balance and device lists
    // that a tap opens.
    auto openedTable = [&]() -> CustomTableBase* {
        Overlay* top = nav()->overlays().isEmpty() ? nullptr : nav()->overlays().last();
        return top ? top->findChild<CustomTableBase*>() : nullptr;
    };
    // Closes the topmost overlay with its OK button, and expects such an overlay to exist.
    auto closeTop = [&] {
        QTest::mouseClick(dialogButton(nav()->overlays().last(), QStringLiteral("OK")), Qt::LeftButton);
        QTest::qWait(20);
    };
    // "tom" (exact case): his two unmatched rows; "Tom" has none, his OUT paired.
    clickCell(table(), shownRow(QStringLiteral("F2LXK1ABC"), 5), 2);
    QTest::qWait(20);
    ASSERT_TRUE(openedTable());
    // The user tap lists that user's unmatched device rows: d62 and d63 remain, d61 being paired
    // with m5's OUT.
    EXPECT_EQ(columnTexts(openedTable(), 5), (QStringList{"356938035643809", "F2LXK1ABC"}));
    EXPECT_TRUE(nav()->overlays().last()->findChild<QLabel*>(QStringLiteral("sectionTitle")));
    EXPECT_EQ(nav()->overlays().last()->findChild<QLabel*>(QStringLiteral("sectionTitle"))->text(),
              QStringLiteral("ÉQUILIBRES MANQUANTS"));
    closeTop();
    // The clipboard is seeded so the next tap can be shown to copy nothing.
    QApplication::clipboard()->setText(QStringLiteral("avant"));
    // The capitalised user's only row is paired, so the list opens empty and the clipboard keeps
    // "avant".
    clickCell(table(), shownRow(QStringLiteral("Vente"), 3), 2);
    QTest::qWait(20);
    ASSERT_TRUE(openedTable());
    EXPECT_EQ(openedTable()->model()->rowCount(), 0);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("avant"));
    closeTop();

    // Any other cell is copied as shown.
    clickCell(table(), 0, 4);
    QTest::qWait(20);
    // The copy takes the shown local text, and the toast repeats it after a newline.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("07/03/2024 à 14:05"));
    EXPECT_EQ(toast(), QStringLiteral("Copié dans le presse papier :\n07/03/2024 à 14:05"));
    // Column 7 is the model in the device view.
    clickCell(table(), 0, 7);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("iPhone 12"));

    // The movement view: the device count opens the movement's devices, nothing copied.
    QTest::mouseClick(page->showAllDevicesCheck(), Qt::LeftButton, {}, QPoint(8, page->showAllDevicesCheck()->height() / 2));
    // In the movement view, column 5 is the device count. Tapping it lists the movement's devices,
    // with the IMEI in the list's column 1.
    clickCell(table(), 0, 5);
    QTest::qWait(20);
    ASSERT_TRUE(openedTable());
    EXPECT_EQ(columnTexts(openedTable(), 1), (QStringList{"490154203237518", "356938035643809", "F2LXK1ABC"}));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("iPhone 12"));
    closeTop();
    // Row 5 is m1, the oldest movement, whose only device is deleted.
    clickCell(table(), 5, 5); // no devices: an empty list
    QTest::qWait(20);
    ASSERT_TRUE(openedTable());
    EXPECT_EQ(openedTable()->model()->rowCount(), 0);
    closeTop();
    // Row 3 is m3, and its type is copied in its stored lower case.
    clickCell(table(), 3, 1);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("out"));
}

TEST_F(AnalyseInOutPageTest, DeletingAMovementMarksItThenEachDeviceAndDropsItsRows)
{
    openPage();
    // "tri" narrows the device view to m6's three rows.
    search(QStringLiteral("tri"));
    ASSERT_TRUE(openEditOf("F2LXK1ABC", 5));
    // The device-row dialog's delete deletes the row only; first "Annuler".
    QTest::mouseClick(page->editDialog()->deleteButton(), Qt::LeftButton);
    QTest::qWait(20);
    ASSERT_TRUE(confirmation());
    EXPECT_EQ(testing_support::dialogLabel(confirmation(), "dialogMessage"),
              QStringLiteral("Êtes-vous sûr de vouloir supprimer cet appareil ?"));
    // Cancelling must leave the edit dialog open and send no request.
    QTest::mouseClick(dialogButton(confirmation(), QStringLiteral("Annuler")), Qt::LeftButton);
    QTest::qWait(20);
    EXPECT_FALSE(confirmation());
    ASSERT_TRUE(page->editDialog());
    EXPECT_EQ(patches(), QStringList());

    // Enter in the confirmation deletes.
    QTest::mouseClick(page->editDialog()->deleteButton(), Qt::LeftButton);
    QTest::qWait(20);
    // Return goes to the focused button of the confirmation; waitForDeletion(true) because the
    // device view must come back.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    waitForDeletion(true);
    EXPECT_EQ(toast(), QStringLiteral("Appareil supprimé !"));
    // Deleting a device is a single PATCH that marks it; the record stays stored, as stored()
    // shows.
    EXPECT_EQ(patches(), (QStringList{"m6/devices/d63.json {\"deleted\":true}"}));
    EXPECT_FALSE(confirmation());
    EXPECT_FALSE(page->editDialog());
    EXPECT_FALSE(spinnerOpen());
    EXPECT_TRUE(page->showAllDevices());
    // The rebuilt table drops the "tri" search and keeps 16 of the 17 rows.
    EXPECT_EQ(table()->searchText(), QString());
    EXPECT_EQ(table()->model()->rowCount(), 16);
    EXPECT_EQ(stored("m6/devices/d63/deleted"), "true");
    // A device deletion leaves the movement's own flag untouched.
    EXPECT_EQ(stored("m6/deleted"), "absent");

    // The movement view: m6 has two devices left; its deletion costs three writes in order.
    standin->clearLog();
    QTest::mouseClick(page->showAllDevicesCheck(), Qt::LeftButton, {}, QPoint(8, page->showAllDevicesCheck()->height() / 2));
    EXPECT_EQ(columnTexts(table(), 5).first(), QStringLiteral("2 appareils"));
    ASSERT_TRUE(openEditOf("Tri", 3));
    // The movement is marked first, then d61 and d62; d63 is already deleted and gets no write.
    confirmDeletion();
    EXPECT_EQ(toast(), QStringLiteral("Opération supprimée !"));
    EXPECT_EQ(patches(), (QStringList{"m6.json {\"deleted\":true}", "m6/devices/d61.json {\"deleted\":true}",
                                      "m6/devices/d62.json {\"deleted\":true}"}));
    // A movement deletion comes back to the movement view it started from.
    EXPECT_FALSE(page->showAllDevices());
    EXPECT_EQ(columnTexts(table(), 3), (QStringList{"Vente", "contrôle NSYS", "Livraison", "Retour client", "Recyclage"}));
    // Its rows are gone from the device rows and from the balances: Tom's OUT is unpaired now.
    EXPECT_EQ(page->history().deviceOperations.size(), 14u);
    // Without m6, m5's OUT has nothing to balance it: the capitalised user has one unmatched row
    // and the lower-case user none.
    EXPECT_EQ(stock::rowsOfPerson(page->history().unmatchedDeviceOperations, QStringLiteral("Tom")).size(), 1u);
    EXPECT_TRUE(stock::rowsOfPerson(page->history().unmatchedDeviceOperations, QStringLiteral("tom")).empty());

    // A movement without devices: one write.
    standin->clearLog();
    ASSERT_TRUE(openEditOf("Recyclage", 3));
    confirmDeletion();
    // m1 has no live device, so only the movement is marked.
    EXPECT_EQ(patches(), (QStringList{"m1.json {\"deleted\":true}"}));

    // The last device of m5 deleted: the movement stays, "0 appareils", unmarked.
    standin->clearLog();
    // Back to the device view to delete m5's only device row.
    QTest::mouseClick(page->showAllDevicesCheck(), Qt::LeftButton, {}, QPoint(8, page->showAllDevicesCheck()->height() / 2));
    ASSERT_TRUE(openEditOf("Vente", 3));
    confirmDeletion();
    EXPECT_EQ(patches(), (QStringList{"m5/devices/d51.json {\"deleted\":true}"}));
    QTest::mouseClick(page->showAllDevicesCheck(), Qt::LeftButton, {}, QPoint(8, page->showAllDevicesCheck()->height() / 2));
    // m5 is still listed, now with 0 devices, and its own flag stays absent.
    EXPECT_EQ(columnTexts(table(), 5).first(), QStringLiteral("0 appareils"));
    EXPECT_EQ(stored("m5/deleted"), "absent");
    // With its only device row gone, the capitalised user has no unmatched row left.
    EXPECT_TRUE(stock::rowsOfPerson(page->history().unmatchedDeviceOperations, QStringLiteral("Tom")).empty());
}

TEST_F(AnalyseInOutPageTest, MovementEditWritesFourKeysAndUpdatesEveryRowInPlace)
{
    openPage();
    // Movement view: the edit writes only the movement.
    QTest::mouseClick(page->showAllDevicesCheck(), Qt::LeftButton, {}, QPoint(8, page->showAllDevicesCheck()->height() / 2));
    // Enter right after opening writes the same four values.
    ASSERT_TRUE(openEditOf("Tri", 3));
    // The dialog shows the date in Brussels time, 13:05Z as 14:05.
    EXPECT_EQ(page->editDialog()->dateText(), QStringLiteral("07/03/2024 à 14:05"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settle();
    EXPECT_EQ(toast(), QStringLiteral("Opération modifiée !"));
    EXPECT_FALSE(page->editDialog());
    // Even unchanged, exactly type, user, task and creation_date are written, the date in its
    // stored UTC form.
    EXPECT_EQ(patches(), (QStringList{
                             R"(m6.json {"type":"IN","user":"tom","task":"Tri","creation_date":"2024-03-07 13:05:00.000Z"})"}));

    // A click outside after changes writes nothing; reopening starts from the stored values.
    standin->clearLog();
    ASSERT_TRUE(openEditOf("Tri", 3));
    type("taskField", "Autre");
    // A click at (5,5) of the overlay lands outside the dialog and dismisses it without saving.
    QTest::mouseClick(nav()->overlays().last(), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::qWait(50);
    EXPECT_FALSE(page->editDialog());
    EXPECT_EQ(patches(), QStringList());
    ASSERT_TRUE(openEditOf("Tri", 3));
    // The typed "Autre" was not kept; the field shows the stored task.
    EXPECT_EQ(page->editDialog()->field("taskField")->text(), QStringLiteral("Tri"));

    // The checks, in order; the dialog stays with its values.
    struct Check {
        // A null message marks a value that passes and sets up the next check. This shows the
        // order: type, then user, then task; whitespace-only counts as empty; padded text passes.
        const char *field, *text, *message;
    };
    const Check checks[] = {
        {"typeField", "  ", "Le type d'opération ne peut pas être vide."},
        {"typeField", "  out  ", nullptr},
        {"userField", "", "Le nom de l'utilisateur ne peut pas être vide."},
        {"userField", "Tom ", nullptr},
        {"taskField", "", "La tâche/but de l'opération ne peut pas être vide."},
        {"taskField", "Recyclage", nullptr},
    };
    // Passing rows only type. Failing rows press OK, read the error, close it and require the
    // dialog to be still open.
    for (const Check& c : checks) {
        type(c.field, c.text);
        if (!c.message)
            continue;
        pressOk();
        EXPECT_EQ(errorText(), QString::fromUtf8(c.message));
        closeError();
        ASSERT_TRUE(page->editDialog());
    }
    // Validation does not rewrite the field; the padding is still there, and only the write trims
    // it.
    EXPECT_EQ(page->editDialog()->field("typeField")->text(), QStringLiteral("  out  "));
    EXPECT_EQ(patches(), QStringList());
    // 5 March 2024 chosen, the time cancelled: midnight Brussels time.
    QTest::mouseClick(page->editDialog()->dateCard(), Qt::LeftButton);
    QTest::qWait(20);
    // Tapping the date card opens a day picker spanning a century either side of the fixed server
    // date, starting on the movement's local day.
    auto* calendar = nav()->overlays().last()->findChild<QCalendarWidget*>(QStringLiteral("creationDayPicker"));
    ASSERT_TRUE(calendar);
    EXPECT_EQ(calendar->minimumDate(), QDate(1926, 12, 16));
    EXPECT_EQ(calendar->maximumDate(), QDate(2126, 12, 16));
    EXPECT_EQ(calendar->selectedDate(), QDate(2024, 3, 7));
    calendar->setSelectedDate(QDate(2024, 3, 5));
    QTest::mouseClick(dialogButton(nav()->overlays().last(), QStringLiteral("OK")), Qt::LeftButton);
    QTest::qWait(50);
    auto* time = nav()->overlays().last()->findChild<QTimeEdit*>(QStringLiteral("creationTimePicker"));
    ASSERT_TRUE(time);
    // Picking the day and OK leads to a time picker that starts at 00:00.
    EXPECT_EQ(time->time(), QTime(0, 0));
    QTest::mouseClick(dialogButton(nav()->overlays().last(), QStringLiteral("Annuler")), Qt::LeftButton);
    QTest::qWait(20);
    // Cancelling the time keeps the chosen day at local midnight.
    EXPECT_EQ(page->editDialog()->dateText(), QStringLiteral("05/03/2024 à 00:00"));
    pressOk();
    EXPECT_EQ(toast(), QStringLiteral("Opération modifiée !"));
    // Midnight of 5 March in Brussels (UTC+1) is stored as 2024-03-04 23:00Z; type and user are
    // written trimmed.
    EXPECT_EQ(patches(), (QStringList{
                             R"(m6.json {"type":"out","user":"Tom","task":"Recyclage","creation_date":"2024-03-04 23:00:00.000Z"})"}));
    // In place, not re-sorted; every row of m6 took the values; "out" no longer pairs.
    EXPECT_EQ(columnTexts(table(), 3).first(), QStringLiteral("Recyclage"));
    // m6 stays the first row although its new date is older than m5's and m4's: rows are updated
    // in place, not re-sorted.
    EXPECT_EQ(columnTexts(table(), 4).first(), QStringLiteral("05/03/2024 à 00:00"));
    int rowsOfM6 = 0;
    for (const auto& r : page->history().deviceOperations)
        if (r->operationID == QStringLiteral("m6")) {
            ++rowsOfM6;
            EXPECT_EQ(r->type, QStringLiteral("out"));
            EXPECT_EQ(r->task, QStringLiteral("Recyclage"));
            // DateTime::local gives local midnight, the same instant as the stored 23:00Z.
            EXPECT_EQ(r->creationDate, DateTime::local(2024, 3, 5));
        }
    EXPECT_EQ(rowsOfM6, 3);
    EXPECT_EQ(page->history().deviceOperations.front()->operationID, QStringLiteral("m6"));
    // 4 = m6's three rows, now OUT by the capitalised user, plus m5's OUT, which is no longer
    // paired.
    EXPECT_EQ(stock::rowsOfPerson(page->history().unmatchedDeviceOperations, QStringLiteral("Tom")).size(), 4u);

    // The day cancelled, 14:07 chosen: the day kept, stored one hour earlier in UTC.
    standin->clearLog();
    ASSERT_TRUE(openEditOf("Recyclage", 3));
    QTest::mouseClick(page->editDialog()->dateCard(), Qt::LeftButton);
    QTest::qWait(20);
    // Cancelling the day picker still leads to the time picker and keeps the current day.
    QTest::mouseClick(dialogButton(nav()->overlays().last(), QStringLiteral("Annuler")), Qt::LeftButton);
    QTest::qWait(50);
    time = nav()->overlays().last()->findChild<QTimeEdit*>(QStringLiteral("creationTimePicker"));
    ASSERT_TRUE(time);
    // 14:07 local on 5 March is 13:07Z, as the patch below shows.
    time->setTime(QTime(14, 7));
    QTest::mouseClick(dialogButton(nav()->overlays().last(), QStringLiteral("OK")), Qt::LeftButton);
    QTest::qWait(20);
    EXPECT_EQ(page->editDialog()->dateText(), QStringLiteral("05/03/2024 à 14:07"));
    pressOk();
    EXPECT_EQ(patches(), (QStringList{
                             R"(m6.json {"type":"out","user":"Tom","task":"Recyclage","creation_date":"2024-03-05 13:07:00.000Z"})"}));
    EXPECT_EQ(columnTexts(table(), 4).first(), QStringLiteral("05/03/2024 à 14:07"));
}

TEST_F(AnalyseInOutPageTest, DeviceRowEditChecksTheImeiAndWritesTheMovementThenTheDevice)
{
    openPage();
    // A serial cannot be saved until a valid IMEI is typed; an empty type comes first.
    ASSERT_TRUE(openEditOf("F2LXK1ABC", 5));
    // Type is checked before the IMEI, so the empty type is reported first.
    type("typeField", "");
    pressOk();
    EXPECT_EQ(errorText(), QStringLiteral("Le type d'opération ne peut pas être vide."));
    closeError();
    type("typeField", "IN");
    pressOk();
    EXPECT_EQ(errorText(), QStringLiteral("L'IMEI de l'appareil n'est pas valide."));
    closeError();
    // The spaces and slash are separators; the saved IMEI is "357805023984942", the first fifteen
    // of the seventeen digits typed.
    type("imeiField", "35 780502/3984942 99");
    type("brandField", "");
    pressOk();
    EXPECT_EQ(errorText(), QStringLiteral("La marque de l'appareil ne peut pas être vide."));
    closeError();
    type("brandField", "Apple");
    type("modelField", " ");
    pressOk();
    EXPECT_EQ(errorText(), QStringLiteral("Le modèle de l'appareil ne peut pas être vide."));
    closeError();
    type("modelField", "iPhone 8");
    type("taskField", "Tri fin");
    // Nothing is written while any check fails.
    EXPECT_EQ(patches(), QStringList());
    pressOk();
    EXPECT_EQ(toast(), QStringLiteral("Opération et appareil modifiés !"));
    EXPECT_FALSE(page->editDialog());
    // Two PATCHes in order: the four movement keys, then the device's imei, brand and model.
    EXPECT_EQ(patches(),
              (QStringList{R"(m6.json {"type":"IN","user":"tom","task":"Tri fin","creation_date":"2024-03-07 13:05:00.000Z"})",
                           R"(m6/devices/d63.json {"imei":"357805023984942","brand":"Apple","model":"iPhone 8"})"}));
    // Every row of m6 shows the task; this row its device; the rows stay where they were.
    EXPECT_EQ(shown().mid(0, 3), (QStringList{"IN|tom|Tri fin|490154203237518", "IN|tom|Tri fin|356938035643809",
                                              "IN|tom|Tri fin|357805023984942"}));
    // The other m6 rows show the new task too, and the edited row is still third, now showing the
    // new model.
    EXPECT_EQ(columnTexts(table(), 7)[2], QStringLiteral("iPhone 8"));
    // The stored device keeps its deviceID and holds exactly the three edited fields.
    EXPECT_EQ(stored("m6/devices/d63"),
              R"({"deviceID":"d63","imei":"357805023984942","brand":"Apple","model":"iPhone 8"})");
    // A sibling row's dialog starts from the movement's new values.
    standin->clearLog();
    // d62's row opens on the new task because m6's rows were updated in memory.
    ASSERT_TRUE(openEditOf("356938035643809", 5));
    EXPECT_EQ(page->editDialog()->field("taskField")->text(), QStringLiteral("Tri fin"));
    pressOk();
    EXPECT_EQ(patches().first(),
              QStringLiteral(R"(m6.json {"type":"IN","user":"tom","task":"Tri fin","creation_date":"2024-03-07 13:05:00.000Z"})"));
}

// One row per write that can fail, with a 500 and with a dropped connection: the error over the
// still open dialogs, nothing applied that was not stored, no toast; the same action then succeeds.
TEST_F(AnalyseInOutPageTest, AFailedWriteShowsTheErrorAndKeepsTheDialogsOpen)
{
    struct Case {
        const char* what;
        // True acts from the movement view; false acts from the device row found by rowCell in
        // rowColumn.
        bool movementView;
        const char* rowCell;
        int rowColumn;
        bool deletion;
        // The path below the movements whose PATCH fails. Writes before it land; the one that
        // fails and any after it do not.
        const char* faultPath;
        QStringList storedAfterFault; // the writes that landed
    };
    // In "device row, device write" the movement write lands, so both m4 rows show the new task.
    // In "second device", m4 and d41 stay marked in storage, yet the lists keep every row.
    const Case cases[] = {
        {"movement edit", true, "Vente", 3, false, "m5", {}},
        {"device row, movement write", false, "352099001761481", 5, false, "m4", {}},
        {"device row, device write", false, "352099001761481", 5, false, "m4/devices/d41", {"m4"}},
        {"movement deletion, movement write", true, "contrôle NSYS", 3, true, "m4", {}},
        {"movement deletion, second device", true, "contrôle NSYS", 3, true, "m4/devices/d42", {"m4", "m4/devices/d41"}},
        {"device deletion", false, "352099001761481", 5, true, "m4/devices/d41", {}},
    };
    for (const Case& c : cases) {
        for (bool drop : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (drop ? ", dropped" : ", 500"));
            // The last iteration's toast gone first.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !toast(); }, 5000));
            // Each round starts from the seed and a new page, so earlier writes do not carry over.
            setDatabase(tree().c_str());
            openPage();
            if (c.movementView)
                QTest::mouseClick(page->showAllDevicesCheck(), Qt::LeftButton, {},
                                  QPoint(8, page->showAllDevicesCheck()->height() / 2));
            // The fault is added after openPage so the load is not affected.
            addFault(QString::fromUtf8(c.faultPath), drop);
            ASSERT_TRUE(openEditOf(c.rowCell, c.rowColumn));
            if (c.deletion) {
                confirmDeletion();
            } else {
                type("taskField", "Nouvelle");
                pressOk();
            }
            EXPECT_TRUE(errorText().startsWith(QStringLiteral("L'erreur suivante est survenue :\n\n"))) << errorText().toStdString();
            // The prefix is 34 characters, so more than 36 requires some actual message after it.
            EXPECT_GT(errorText().size(), 36);
            EXPECT_FALSE(toast());
            EXPECT_FALSE(spinnerOpen());
            ASSERT_TRUE(page->editDialog());
            QStringList landed;
            // A path counts as landed if it is stored as deleted or with the new task.
            for (const char* p : {"m4", "m5", "m4/devices/d41", "m4/devices/d42"})
                if (stored((std::string(p) + "/deleted").c_str()) == "true" ||
                    stored((std::string(p) + "/task").c_str()) == "\"Nouvelle\"")
                    landed << QString::fromUtf8(p);
            EXPECT_EQ(landed, c.storedAfterFault);
            // The screen: the movement's stored fields applied when they were stored, nothing else.
            const bool movementStored = !c.deletion && !c.storedAfterFault.isEmpty();
            // Only edits apply stored movement fields on screen, and m4 has two device rows, hence
            // 2.
            int rowsWithNewTask = 0;
            for (const auto& r : page->history().deviceOperations)
                rowsWithNewTask += r->task == QStringLiteral("Nouvelle");
            EXPECT_EQ(rowsWithNewTask, movementStored ? 2 : 0);
            // Still 6 movements and 17 device rows: a failed or partial write removes nothing from
            // the lists.
            EXPECT_EQ(page->history().inOutOperations.size(), 6u);
            EXPECT_EQ(page->history().deviceOperations.size(), 17u);
            // Deletions never typed a task, so the field still shows the original.
            if (c.deletion)
                EXPECT_EQ(page->editDialog()->field("taskField")->text(), QStringLiteral("contrôle NSYS"));
            else
                EXPECT_EQ(page->editDialog()->field("taskField")->text(), QStringLiteral("Nouvelle"));

            // The fault cleared, the same action succeeds.
            closeError();
            // With the faults cleared, the same action must now succeed.
            standin->clearFaults();
            if (c.deletion) {
                // After the error is closed, the confirmation underneath is still open and is
                // retried directly.
                ASSERT_TRUE(confirmation()); // under the error, still open
                QTest::mouseClick(dialogButton(confirmation(), QStringLiteral("Supprimer")), Qt::LeftButton);
                // A movement deletion returns to the movement view (false), a device deletion to
                // the device view (true).
                waitForDeletion(!c.movementView);
                EXPECT_FALSE(page->editDialog());
                EXPECT_LT(page->history().deviceOperations.size(), 17u);
            } else {
                pressOk();
                EXPECT_TRUE(toast());
                EXPECT_FALSE(page->editDialog());
            }
        }
    }
}

// A write answered 502 after it was applied: the message says it may be recorded and what to
// do; the next edit of a row of that movement opens on what is stored, so that it never writes
// back the values that landed unseen, and a row stored as deleted leaves the lists.
TEST_F(AnalyseInOutPageTest, AfterAnUnknownOutcomeTheNextEditOfTheMovementOpensOnWhatIsStored)
{
    struct Case {
        const char* what;
        bool movementView; // the first edit in the movement view, else of the row of d41
        bool deletion;     // the first action deletes the row of d41
        const char* faultPath;
    };
    const Case cases[] = {
        {"a movement edit", true, false, "m4"},
        {"a device row edit, its movement write", false, false, "m4"},
        {"a device row deletion", false, true, "m4/devices/d41"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !toast(); }, 5000));
        setDatabase(tree().c_str());
        standin->clearFaults();
        openPage();
        if (c.movementView)
            QTest::mouseClick(page->showAllDevicesCheck(), Qt::LeftButton, {}, QPoint(8, page->showAllDevicesCheck()->height() / 2));
        // A 502 returned after the write was applied, once: storage changes, but the page is told
        // the write failed.
        standin->addFault({.method = "PATCH", .pathPrefix = kOps + QString::fromUtf8(c.faultPath) + ".json", .status = 502,
                           .applied = true, .message = "Bad Gateway", .remaining = 1});
        ASSERT_TRUE(c.movementView ? openEditOf("contrôle NSYS", 3) : openEditOf("352099001761481", 5));
        if (c.deletion) {
            confirmDeletion();
        } else {
            type("taskField", "Nouvelle");
            pressOk();
        }
        // The message adds the database status and text, then separate advice for a deletion and
        // for an edit.
        EXPECT_EQ(errorText(), QStringLiteral("L'erreur suivante est survenue :\n\nBase de données : erreur 502 : Bad Gateway\n\n") +
                                   (c.deletion ? stock::unsettledDeletionMessage() : stock::unsettledEditMessage()));
        closeError();
        // Every open overlay is closed, dropping the edit dialog and any confirmation without
        // saving.
        for (Overlay* o : nav()->overlays())
            if (o->isOpen())
                o->close();
        QTest::qWait(50);
        ASSERT_FALSE(page->editDialog());
        // Back to the device view, where the other row of m4 is opened.
        if (c.movementView)
            QTest::mouseClick(page->showAllDevicesCheck(), Qt::LeftButton, {}, QPoint(8, page->showAllDevicesCheck()->height() / 2));

        if (c.deletion) {
            // The row deleted unseen: opening it again says so and it leaves the lists.
            QToolButton* button = hoverEditButton(shownRow(QStringLiteral("352099001761481"), 5));
            // Clicked by hand, because the page answers with an error instead of a dialog.
            ASSERT_TRUE(button);
            QTest::mouseClick(button, Qt::LeftButton);
            ASSERT_TRUE(QTest::qWaitFor([&] { return errorShown(); }, 5000));
            EXPECT_EQ(errorText(), QStringLiteral("Cet appareil a été supprimé."));
            EXPECT_FALSE(page->editDialog());
            closeError();
            // The row is dropped on discovery: 17 rows become 16 and its IMEI leaves the table.
            EXPECT_EQ(page->history().deviceOperations.size(), 16u);
            EXPECT_EQ(columnTexts(table(), 5).count(QStringLiteral("352099001761481")), 0);
            continue;
        }
        // The other row of the same movement opens on the task that landed and keeps it.
        ASSERT_TRUE(openEditOf("357805023984942", 5));
        // The row is d42 of m4 (m1's device with the same IMEI is deleted and hidden), and it
        // opens on the task stored by the 502 write.
        EXPECT_EQ(page->editDialog()->field("taskField")->text(), QStringLiteral("Nouvelle"));
        type("modelField", "iPhone 8 Plus");
        pressOk();
        EXPECT_EQ(toast(), QStringLiteral("Opération et appareil modifiés !"));
        // The save writes the landed task again along with the model change, so nothing is
        // reverted.
        EXPECT_EQ(stored("m4/task"), "\"Nouvelle\"");
        EXPECT_EQ(stored("m4/devices/d42/model"), "\"iPhone 8 Plus\"");
        int rowsWithNewTask = 0;
        for (const auto& r : page->history().deviceOperations)
            rowsWithNewTask += r->task == QStringLiteral("Nouvelle");
        EXPECT_EQ(rowsWithNewTask, 2);
    }
}

} // namespace

namespace {

// One device around the night the clocks go back in Brussels: an IN at 02:30 summer time, an
// IN at 02:10 winter time forty minutes later, then an OUT that pairs with the first IN.
constexpr const char* kAutumnTree = R"({"zntools":{"stock":{"in_out_operations":{
 "a":{"operationID":"a","type":"IN","user":"ana","task":"Arrivée","creation_date":"2024-10-27 00:30:00.000Z",
      "devices":{"a1":{"deviceID":"a1","imei":"490154203237518","brand":"Apple","model":"iPhone 12"}}},
 "b":{"operationID":"b","type":"IN","user":"tom","task":"Retour","creation_date":"2024-10-27 01:10:00.000Z",
      "devices":{"b1":{"deviceID":"b1","imei":"490154203237518","brand":"Apple","model":"iPhone 12"}}},
 "c":{"operationID":"c","type":"OUT","user":"ana","task":"Vente","creation_date":"2024-10-27 02:00:00.000Z",
      "devices":{"c1":{"deviceID":"c1","imei":"490154203237518","brand":"Apple","model":"iPhone 12"}}}}}}})";

TEST_F(AnalyseInOutPageTest, DatesKeepTheirInstantWhenTheClocksGoBack)
{
    // Replaces the fixture's seed with the three autumn movements before the page opens.
    setDatabase(kAutumnTree);
    openPage();
    // Newest first by instant; the OUT pairs with the older IN, the later one stays unmatched.
    QStringList order;
    for (const auto& o : page->history().inOutOperations)
        order << *o->operationID;
    // Ordered by instant: c at 02:00Z, b at 01:10Z, a at 00:30Z. By wall time, a's 02:30 would
    // sort above b's 02:10.
    EXPECT_EQ(order, (QStringList{"c", "b", "a"}));
    const auto& unmatched = page->history().unmatchedDeviceOperations;
    ASSERT_EQ(unmatched.size(), 1u);
    EXPECT_EQ(unmatched.front()->operationID, QStringLiteral("b"));

    // Saved untouched, from its device row and from the movement view: the stored date again.
    const QString movement = QString::fromUtf8(R"(a.json {"type":"IN","user":"ana","task":"Arrivée","creation_date":"2024-10-27 00:30:00.000Z"})");
    ASSERT_TRUE(openEditOf("Arrivée", 3));
    // 00:30Z is 02:30 in summer time, UTC+2. Read back as winter time, 02:30 would be 01:30Z, and
    // the patch below shows that does not happen.
    EXPECT_EQ(page->editDialog()->dateText(), QStringLiteral("27/10/2024 à 02:30"));
    pressOk();
    EXPECT_EQ(toast(), QStringLiteral("Opération et appareil modifiés !"));
    EXPECT_EQ(patches(), (QStringList{movement, R"(a/devices/a1.json {"imei":"490154203237518","brand":"Apple","model":"iPhone 12"})"}));
    standin->clearLog();
    QTest::mouseClick(page->showAllDevicesCheck(), Qt::LeftButton, {}, QPoint(8, page->showAllDevicesCheck()->height() / 2));
    ASSERT_TRUE(openEditOf("Arrivée", 3));
    pressOk();
    EXPECT_EQ(toast(), QStringLiteral("Opération modifiée !"));
    EXPECT_EQ(patches(), QStringList{movement});
    EXPECT_EQ(stored("a/creation_date"), "\"2024-10-27 00:30:00.000Z\"");
    // Movement-view dates: c at 03:00 winter time, b at 02:10 winter time, a at 02:30 summer time.
    // The wall times are out of order because the clocks went back.
    EXPECT_EQ(columnTexts(table(), 4), (QStringList{"27/10/2024 à 03:00", "27/10/2024 à 02:10", "27/10/2024 à 02:30"}));
}

// A movement whose stored id differs from its key, and one whose date cannot be read.
constexpr const char* kOddTree = R"({"zntools":{"stock":{"in_out_operations":{
 "m1":{"operationID":"m1","type":"IN","user":"tom","task":"Tri","creation_date":"01/03/2024",
       "devices":{"d11":{"deviceID":"d11","imei":"490154203237518","brand":"Apple","model":"iPhone 12"}}},
 "m2":{"operationID":"autre","type":"OUT","user":"ana","task":"Vente","creation_date":"2024-03-02 08:00:00.000Z",
       "devices":{"d21":{"deviceID":"d21","imei":"356938035643809","brand":"Samsung","model":"Galaxy S21"}}}}}}})";

TEST_F(AnalyseInOutPageTest, OddRecordsTheNetworkClockAndRepeatedPresses)
{
    setDatabase(kOddTree);
    openPage();
    // No readable date: the card shows none and the save leaves the stored text alone.
    ASSERT_TRUE(openEditOf("Tri", 3));
    // m1's date "01/03/2024" cannot be read, so the card is empty.
    EXPECT_EQ(page->editDialog()->dateText(), QString());
    pressOk();
    EXPECT_EQ(toast(), QStringLiteral("Opération et appareil modifiés !"));
    // With no readable date, the movement write leaves out creation_date and sends three keys.
    EXPECT_EQ(patches(), (QStringList{R"(m1.json {"type":"IN","user":"tom","task":"Tri"})",
                                      R"(m1/devices/d11.json {"imei":"490154203237518","brand":"Apple","model":"iPhone 12"})"}));
    // The unreadable text is still stored as it was.
    EXPECT_EQ(stored("m1/creation_date"), "\"01/03/2024\"");

    // An id that is not the key it was read under: refused before any request.
    standin->clearLog();
    // m2's stored operationID "autre" differs from its key "m2", so saving is refused with no
    // request.
    ASSERT_TRUE(openEditOf("Vente", 3));
    pressOk();
    EXPECT_EQ(errorText(), QStringLiteral("L'erreur suivante est survenue :\n\nL'identifiant de l'opération est invalide."));
    closeError();
    // Deletion is refused the same way, after the confirmation.
    QTest::mouseClick(page->editDialog()->deleteButton(), Qt::LeftButton);
    QTest::qWait(20);
    QTest::mouseClick(dialogButton(confirmation(), QStringLiteral("Supprimer")), Qt::LeftButton);
    QTest::qWait(50);
    EXPECT_EQ(errorText(), QStringLiteral("L'erreur suivante est survenue :\n\nL'identifiant de l'opération est invalide."));
    EXPECT_EQ(patches(), QStringList());
    closeError();
    // The confirmation stays behind the error and is cancelled; a click outside then dismisses the
    // edit dialog.
    QTest::mouseClick(dialogButton(confirmation(), QStringLiteral("Annuler")), Qt::LeftButton);
    QTest::qWait(20);
    QTest::mouseClick(nav()->overlays().last(), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::qWait(50);
    ASSERT_FALSE(page->editDialog());

    // No network time: no dialog, also after presses made while it was awaited.
    cloud->time().setReusePeriod(std::chrono::milliseconds(0)); // no reading kept from the edits above
    standin->sntp().setSilent(true);
    QToolButton* button = hoverEditButton(shownRow(QStringLiteral("Tri"), 3));
    ASSERT_TRUE(button);
    // Two presses while waiting: the page reports it is opening, and the second press must not
    // queue another open.
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(page->isOpeningEdit());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page->isOpeningEdit(); }, 15000)); // the clock's time-out
    QTest::qWait(50);
    // No network time means no dialog, even once the time-out has passed.
    EXPECT_FALSE(page->editDialog());
    // The clock back: two quick presses open one dialog.
    standin->sntp().setSilent(false);
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->editDialog() != nullptr; }, 10000));
    // 300 ms lets any second open that a repeated press might have started finish before counting.
    QTest::qWait(300);
    int dialogs = 0;
    // Counts the open overlays that hold an edit dialog; exactly one must exist.
    for (Overlay* o : nav()->overlays())
        dialogs += o->isOpen() && o->findChild<EditMovementDialog*>() != nullptr;
    EXPECT_EQ(dialogs, 1);
}

} // namespace
