// The stock tables in a window 1000 pixels wide: every column wide enough for its title and its
// sort arrow, reachable by scrolling sideways when the columns need more than the table's
// width, and dates broken only at their spaces.

#include "support/local_zone.h"
#include "support/standin_fixture.h"
#include "support/table_cells.h"

#include "auth/auth.h"
#include "gui/pages/stock/analyse_in_out/analyse_in_out_page.h"
#include "gui/pages/stock/operations_in_out/operations_in_out_page.h"
#include "gui/pages/stock/operations_in_out/scanned_devices_grid.h"
#include "gui/pages/stock/stock_dialogs.h"
#include "gui/tools/app_fonts.h"
#include "gui/tools/main_window.h"
#include "gui/tools/navigator.h"
#include "gui/tools/table/labelled_scroll_bar.h"
#include "gui/tools/table/custom_table.h"
#include "gui/tools/table/table_delegate.h"
#include "gui/tools/table/table_header.h"
#include "gui/tools/table/table_model.h"
#include "gui/tools/table/title_cell.h"
#include "util/global_values.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <functional>

namespace {

using namespace znt;
using namespace znt::gui;

// Three movements of December 2026 (Brussels is one hour ahead of UTC then): the devices of
// the newest carry long model names; "julie"'s device went in and never came out.
constexpr const char* kTree = R"tree({"zntools":{"stock":{"in_out_operations":{
  "m1":{"operationID":"m1","type":"IN","user":"julie","task":"Réception colis DHL","creation_date":"2026-12-14 06:19:00.000Z",
        "devices":{"d11":{"deviceID":"d11","imei":"354856109302288","brand":"Apple","model":"iPhone SE (2020)"}}},
  "m2":{"operationID":"m2","type":"IN","user":"karim","task":"Contrôle NSYS","creation_date":"2026-12-15 09:41:00.000Z",
        "devices":{"d21":{"deviceID":"d21","imei":"867531049481035","brand":"Xiaomi","model":"Redmi Note 10"}}},
  "m3":{"operationID":"m3","type":"OUT","user":"karim","task":"Retour client","creation_date":"2026-12-16 15:49:00.000Z",
        "devices":{"d31":{"deviceID":"d31","imei":"867531049481035","brand":"Xiaomi","model":"Redmi Note 10"},
                   "d32":{"deviceID":"d32","imei":"352098111847008","brand":"Samsung","model":"Galaxy S20 FE"},
                   "d33":{"deviceID":"d33","imei":"354856103003601","brand":"Apple","model":"iPhone SE (2020)"}}}}}}})tree";

constexpr int kWindowWidth = 1000;

// A title's text and arrow as the header draws them: capitals, bold, 16 pixels, then a gap of
// 10 and the arrow, 18 wide.
int titleWithArrow(const TitleCell* cell)
{
    QFont font = cell->font();
    font.setPixelSize(16);
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(cell->text()) + 10 + 18;
}

// Whether `table` shows whole inside every widget that holds it, up to its window.
bool insideItsWindow(const QWidget* table)
{
    for (const QWidget* holder = table->parentWidget(); holder; holder = holder->parentWidget()) {
        const QRect r(table->mapTo(holder, QPoint(0, 0)), table->size());
        if (!holder->rect().contains(r))
            return false;
        if (holder->isWindow())
            break;
    }
    return true;
}

// The lines a text cell shows, as its delegate lays them out.
QStringList shownLines(CustomTableBase* table, int row, int column) { return testing_support::shownCell(table, row, column).lines; }

// What a person sees of `table` once it is shown.
void expectWholeColumns(CustomTableBase* table)
{
    ASSERT_TRUE(table);
    ASSERT_GT(table->model()->rowCount(), 0);
    EXPECT_TRUE(insideItsWindow(table)) << "the table is cut by what holds it";
    QTableView* view = table->view();
    const QList<TitleCell*>& titles = table->header()->titleCells();
    int columnsWidth = 0;
    for (int c = 1; c <= titles.size(); ++c)
        columnsWidth += view->columnWidth(TableModel::FirstTextColumn + c - 1);
    const int leading = view->columnViewportPosition(TableModel::FirstTextColumn) + view->horizontalScrollBar()->value();
    const bool wider = leading + columnsWidth > view->viewport()->width();
    EXPECT_EQ(view->horizontalScrollBar()->isVisible(), wider) << "a scrollbar exactly when the columns need more width";

    for (int c = 1; c <= titles.size(); ++c) {
        SCOPED_TRACE(titles[c - 1]->text().toStdString());
        const int modelColumn = TableModel::FirstTextColumn + c - 1;
        const int need = titleWithArrow(titles[c - 1]);
        // The title starts 10 into its column, as the cell texts do.
        EXPECT_GE(view->columnWidth(modelColumn), 10 + need);
        EXPECT_GE(titles[c - 1]->width(), need);

        // Scrolled to, the column shows whole, its title above it.
        view->scrollTo(table->model()->index(0, modelColumn));
        QCoreApplication::processEvents();
        const int x = view->columnViewportPosition(modelColumn);
        EXPECT_GE(x, 0);
        EXPECT_LE(x + view->columnWidth(modelColumn), view->viewport()->width());
        const QPoint columnInTable = view->viewport()->mapTo(table, QPoint(x, 0));
        const QPoint titleInTable = titles[c - 1]->mapTo(table, QPoint(0, 0));
        EXPECT_EQ(titleInTable.x(), columnInTable.x() + 10);
        // No cell under the labelled scrollbar, which takes the clicks where it lies.
        const QRect cells(columnInTable, QSize(view->columnWidth(modelColumn), view->viewport()->height()));
        const QRect bar(table->scrollBar()->mapTo(table, QPoint(0, 0)), table->scrollBar()->size());
        EXPECT_FALSE(cells.intersects(bar)) << "cells from " << cells.left() << " to " << cells.right()
                                            << ", the scrollbar from " << bar.left();

        if (titles[c - 1]->text() == QStringLiteral("DATE DE CRÉATION")) {
            for (int r = 0; r < table->model()->rowCount(); ++r) {
                const QString text = table->model()->cellText(r, c);
                const QStringList lines = shownLines(table, r, c);
                // On one line, or the date then "à" and the time: never broken inside a number.
                const QString date = text.section(QStringLiteral(" à "), 0, 0);
                const QStringList brokenAtItsSpace{date, text.mid(date.size() + 1)};
                EXPECT_TRUE(lines == QStringList{text} || lines == brokenAtItsSpace)
                    << lines.join(QLatin1Char('|')).toStdString();
            }
        }
        if (titles[c - 1]->text() == QStringLiteral("IMEI")) {
            for (int r = 0; r < table->model()->rowCount(); ++r) {
                const QStringList lines = shownLines(table, r, c);
                EXPECT_EQ(lines, QStringList{table->model()->cellText(r, c)})
                    << "whole, on one line: " << lines.join(QLatin1Char('|')).toStdString();
            }
        }
    }
    view->horizontalScrollBar()->setValue(0);
}

class StockTableWidths : public testing_support::StandinTest {
protected:
    void SetUp() override
    {
        StandinTest::SetUp();
        // The texts measured as the application shows them: Lato at 14 points.
        ASSERT_TRUE(loadAppFonts(QStringLiteral("Lato")));
        QFont font(QStringLiteral("Lato"));
        font.setPointSize(14);
        QApplication::setFont(font);
        globals().connectivityStatus = Connectivity::Wifi;
        globals().screenHeight = 800;
        setDatabase(kTree);
        auth = std::make_shared<Auth>(cloud->settings().webApiKey);
        window.resize(kWindowWidth, 800);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override
    {
        globals().connectivityStatus.reset();
        globals().screenWidth.reset();
        globals().screenHeight.reset();
        QApplication::setFont(savedFont);
        StandinTest::TearDown();
    }
    User user(const char* name, const char* role)
    {
        User u;
        u.username = QString::fromUtf8(name);
        u.type = QString::fromUtf8(role);
        u.state = 0;
        return u;
    }
    OperationsInOutPage* operationsPage()
    {
        auto* page = new OperationsInOutPage(user("ines", "Réparateur"), auth);
        window.navigator()->replace(page);
        EXPECT_TRUE(QTest::qWaitFor([&] { return page->historyTable() != nullptr; }, 10000));
        return page;
    }
    AnalyseInOutPage* analysisPage(bool showAllDevices)
    {
        auto* page = new AnalyseInOutPage(user("hugo", "Analyste"), auth);
        window.navigator()->replace(page);
        EXPECT_TRUE(QTest::qWaitFor([&] { return page->table() != nullptr; }, 10000));
        if (page->showAllDevices() != showAllDevices)
            page->showAllDevicesCheck()->click();
        return page;
    }
    // The table named `name` in the topmost open window over the page.
    CustomTableBase* dialogTable(const char* name)
    {
        const QList<Overlay*> overlays = window.navigator()->overlays();
        for (auto it = overlays.crbegin(); it != overlays.crend(); ++it)
            if ((*it)->isOpen())
                return (*it)->findChild<CustomTableBase*>(QString::fromUtf8(name));
        return nullptr;
    }

    const QFont savedFont = QApplication::font();
    testing_support::LocalZone zone;
    MainWindow window;
    std::shared_ptr<Auth> auth;
};

// Every stock table, in a window 1000 wide; the dialogs also after a sign-in on a wider window
// (the screen size is kept from the sign-in, the window made smaller afterwards).
TEST_F(StockTableWidths, AtAThousandPixelsEveryColumnShowsItsTitleAndArrowAndDatesBreakAtTheirSpaces)
{
    struct Case {
        const char* name;
        int screenWidth;
        std::function<CustomTableBase*()> open;
    };
    std::vector<Case> cases = {
        {"operations history", 1000, [&] { return operationsPage()->historyTable(); }},
        {"missing balances", 1000, [&] { return operationsPage()->balancesTable(); }},
        {"analysis device view", 1000, [&] { return analysisPage(true)->table(); }},
        {"analysis movement view", 1000, [&] { return analysisPage(false)->table(); }},
    };
    for (int screenWidth : {1000, 1600}) {
        cases.push_back({"device list", screenWidth, [&] {
                             OperationsInOutPage* page = operationsPage();
                             showDialogInOutDevices(page, *page->historyTable()->shownRows().front());
                             return dialogTable("deviceTable");
                         }});
        cases.push_back({"same type", screenWidth, [&] {
                             OperationsInOutPage* page = operationsPage();
                             showDialogErrorDeviceAlreadyOperationType(page, page->history().deviceOperations.back());
                             return dialogTable("deviceOperationTable");
                         }});
        for (bool withTitle : {false, true}) {
            cases.push_back({withTitle ? "unmatched rows, titled" : "unmatched rows", screenWidth, [&, withTitle] {
                                 OperationsInOutPage* page = operationsPage();
                                 showDialogDevicesOperationCounters(page, page->history().unmatchedDeviceOperations, withTitle);
                                 return dialogTable("deviceOperationTable");
                             }});
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " after a sign-in at " + std::to_string(c.screenWidth));
        globals().screenWidth = c.screenWidth;
        CustomTableBase* table = c.open();
        QTest::qWait(20);
        expectWholeColumns(table);
        for (Overlay* o : window.navigator()->overlays())
            if (o->isOpen())
                o->close();
        QTest::qWait(1);
    }
}

// The card of scanned devices in narrower windows, also after a sign-in on a wider one (the
// screen width the columns are counted from is kept from the sign-in): each code whole on its
// line, smaller down to 11 pixels, and the brand and model whole on the line under it, smaller
// down to 11 pixels too, each inside its cell.
TEST_F(StockTableWidths, EachScannedDeviceShowsItsCodeAndModelWholeOnTheirLines)
{
    auto device = [](const char* imei, const char* brand, const char* model) {
        auto d = std::make_shared<InOutDevice>();
        d->imei = QString::fromUtf8(imei);
        d->brand = QString::fromUtf8(brand);
        d->model = QString::fromUtf8(model);
        return d;
    };
    const InOutDeviceList devices = {
        device("358028108871234", "Samsung", "Galaxy S20 FE"), device("352099001761481", "Apple", "iPhone SE (2020)"),
        device("867531049481035", "Xiaomi", "Redmi Note 10"), device("490154203237518", "Google", "Pixel 7"),
        device("F2LX1234ABCD", "Apple", "iPhone 12"),
    };
    // Whether `label` shows `text` whole on one line, at 11 pixels or more, inside `cell`.
    auto expectWholeOnItsLine = [](const QLabel* label, const QString& text, const QWidget* cell, int largest) {
        SCOPED_TRACE(text.toStdString());
        const QFontMetrics metrics(label->font());
        EXPECT_EQ(label->text(), text);
        EXPECT_GE(label->font().pixelSize(), 11);
        EXPECT_LE(label->font().pixelSize(), largest);
        EXPECT_LE(metrics.horizontalAdvance(label->text()), label->contentsRect().width());
        EXPECT_GE(label->contentsRect().height(), metrics.height()) << "cut at its top or bottom";
        const QRect at(label->mapTo(cell, QPoint(0, 0)), label->size());
        EXPECT_TRUE(cell->rect().contains(at)) << "at " << at.x() << "," << at.y() << " " << at.width() << "x" << at.height()
                                               << " in a cell of " << cell->width() << "x" << cell->height();
    };
    const struct {
        int signIn;
        int window;
    } cases[] = {{1600, 1200}, {1600, 1000}, {1200, 1200}, {1000, 1000}};
    for (const auto& c : cases) {
        SCOPED_TRACE("a window of " + std::to_string(c.window) + " after a sign-in at " + std::to_string(c.signIn));
        globals().screenWidth = c.signIn;
        window.resize(c.window, 800);
        OperationsInOutPage* page = operationsPage();
        QTest::qWait(20);
        // The grid shown as the page shows it once something is scanned.
        auto* stack = qobject_cast<QStackedWidget*>(page->grid()->parentWidget());
        ASSERT_TRUE(stack);
        stack->setCurrentWidget(page->grid());
        page->grid()->setDevices(devices);
        QTest::qWait(20);
        const QList<ScannedDeviceCell*> cells = page->grid()->cells();
        ASSERT_EQ(cells.size(), qsizetype(devices.size()));
        for (int i = 0; i < cells.size(); ++i) {
            const InOutDevice& d = *devices[std::size_t(i)];
            expectWholeOnItsLine(cells[i]->findChild<QLabel*>(QStringLiteral("cellImei")), *d.imei, cells[i], 15);
            expectWholeOnItsLine(cells[i]->findChild<QLabel*>(QStringLiteral("cellFacts")), *d.brand + QLatin1Char(' ') + *d.model,
                                 cells[i], 13);
        }
    }
}

} // namespace
