/*
 * Tests CustomTable<Phone> inside a real MainWindow. Tests build a configuration with phoneConfig,
 * whose callbacks log every request into a Recorder. They then drive the table with simulated
 * clicks, key presses, mouse moves and direct calls, and check the shown rows, header arrows,
 * count text, select-all state, clipboard and toasts. The TableTest fixture owns the window and
 * the Recorder, and its table pointer stays null until show runs. Case tables check the pure
 * helpers tableCountText, shareColumnWidths, scrollLabelPosition and TableDelegate::elidedLines.
 * AddingPage checks that a callback can hand the table a new configuration while it runs and still
 * use what it captured.
 */
#include "gui/tools/table/custom_table.h"
#include "gui/tools/table/export_button.h"
#include "gui/tools/table/labelled_scroll_bar.h"
#include "gui/tools/main_window.h"
#include "gui/tools/navigator.h"
#include "gui/tools/table/search_bar.h"
#include "gui/tools/table/table_delegate.h"
#include "gui/tools/table/table_header.h"
#include "gui/tools/table/table_model.h"
#include "gui/tools/table/title_cell.h"
#include "gui/tools/toast.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCoroTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <set>
#include <tuple>

// Gives gtest a printer for QString, so a failed EXPECT_EQ on texts shows the strings in quotes.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using namespace znt::gui;
using namespace std::chrono_literals;

// One table row; the tests and the table share these objects through PhonePtr, so pointer identity
// tells whether the table handed back the page's own row.
struct Phone {
    QString name;
    int price;
    QString colour; // may be missing from the cell texts
};
using PhonePtr = std::shared_ptr<Phone>;

// What the table asked of the page.
struct Recorder {
    // One entry per call of sortFunctions, holding the ascending flag it was given; the tests
    // expect one entry per title tap.
    std::vector<bool> sortDirections;
    std::vector<std::vector<QString>> selections; // names given to onSelected, per call
    // filterTexts and filteredNames grow together, one pair per call of searchBarFilter, so the
    // same index in both means the same call.
    std::vector<QString> filterTexts;
    std::vector<QString> filteredNames;
    // A set, so a row asked for its texts several times counts once; it tells which rows the table
    // asked texts of.
    std::set<QString> cellTextRows;
    // Row name and column number given to onTapText, one pair per call.
    std::vector<std::pair<QString, int>> taps;
};

// Builds new shared rows on each call, so two calls give different objects. The prices in order
// are 300, 500, 700, 100, 400, and the third row has an empty colour, so it has only two cell
// texts.
std::vector<PhonePtr> fivePhones()
{
    return {std::make_shared<Phone>(Phone{"Pixel", 300, "noir"}), std::make_shared<Phone>(Phone{"Galaxy", 500, "bleu"}),
            std::make_shared<Phone>(Phone{"iPhone", 700, ""}), std::make_shared<Phone>(Phone{"Nokia", 100, "rouge"}),
            std::make_shared<Phone>(Phone{"Fairphone", 400, "vert"})};
}

// Builds a three-column configuration whose callbacks log into rec. rec is captured by reference,
// so it must outlive the table holding the configuration.
CustomTableConfig<Phone> phoneConfig(std::vector<PhonePtr> items, Recorder& rec)
{
    CustomTableConfig<Phone> c;
    // Returns one comparator per title, in title order, each giving a negative, zero or positive
    // int; it is called with the direction to use for the sort.
    c.sortFunctions = [&rec](bool ascending) {
        rec.sortDirections.push_back(ascending);
        // Multiplying by s reverses every comparison for descending order; e.g. prices 300 and 500
        // give -200 ascending and 200 descending.
        const int s = ascending ? 1 : -1;
        return std::vector<CustomTableConfig<Phone>::Comparator>{
            [s](const Phone& a, const Phone& b) { return s * QString::compare(a.name, b.name); },
            [s](const Phone& a, const Phone& b) { return s * (a.price - b.price); },
            [s](const Phone& a, const Phone& b) { return s * QString::compare(a.colour, b.colour); }};
    };
    c.items = std::move(items);
    // Records the name of each row asked for its texts, before building them.
    c.cellTexts = [&rec](const Phone& p) {
        rec.cellTextRows.insert(p.name);
        QStringList texts{p.name, QString::number(p.price)};
        if (!p.colour.isEmpty())
            texts << p.colour; // a phone without colour has its third text missing
        return texts;
    };
    c.sortAscending = true;
    // Titles count from 1 here, so 1 marks the first title as sorted ascending before any tap,
    // while the rows still start in the order of items.
    c.sortColumn = 1;
    c.titles = {"Modèle", "Prix", "Couleur"};
    // Logs the text as received, untrimmed, then keeps names containing the trimmed text in any
    // case; " o" therefore matches as "o".
    c.searchBarFilter = [&rec](const Phone& p, const QString& text) {
        rec.filterTexts.push_back(text);
        rec.filteredNames.push_back(p.name);
        return p.name.contains(text.trimmed(), Qt::CaseInsensitive);
    };
    // Turns the reported rows into names in the order given, one list per call, so tests can check
    // both which rows were reported and their order.
    c.onSelected = [&rec](const std::vector<PhonePtr>& rows) {
        std::vector<QString> names;
        for (const auto& r : rows)
            names.push_back(r->name);
        rec.selections.push_back(names);
    };
    return c;
}

// Row names in order, for comparing shown rows with expected lists.
std::vector<QString> names(const std::vector<PhonePtr>& rows)
{
    std::vector<QString> out;
    for (const auto& r : rows)
        out.push_back(r->name);
    return out;
}

// Fixture holding one MainWindow, the table shown in it and the Recorder the configuration logs
// into; show must run before any helper, since table is null until then.
class TableTest : public ::testing::Test {
protected:
    // Replaces the navigator's page with a new table, shows the window and waits until it is
    // exposed, so the geometry used by clicks and visualRect is real; the short wait lets pending
    // layout and paint events run.
    void show(CustomTableConfig<Phone> config)
    {
        window.resize(1000, 700);
        table = new CustomTable<Phone>(std::move(config));
        window.navigator()->replace(table);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(10);
    }
    // Titles count from 1 like sortColumn, while titleCells is indexed from 0.
    void tapTitle(int column) { QTest::mouseClick(header()->titleCells()[column - 1], Qt::LeftButton); }
    // keyClicks sends one key event per character, so the filter runs once per character for every
    // row; " o" gives two passes over five rows.
    void type(const QString& text) { QTest::keyClicks(table->searchBar()->field(), text); }
    // Maps a model cell to its centre in viewport coordinates; model columns include non-text ones
    // such as SelectionColumn, so they do not match title numbers.
    QPoint cellCentre(int row, int modelColumn)
    {
        return table->view()->visualRect(table->model()->index(row, modelColumn)).center();
    }
    void clickCell(int row, int modelColumn)
    {
        QTest::mouseClick(table->view()->viewport(), Qt::LeftButton, {}, cellCentre(row, modelColumn));
    }
    TableHeader* header() const { return table->header(); }
    Qt::CheckState selectAll() const { return header()->selectAllBox()->checkState(); }
    // Returns the text of the first visible Toast below the navigator; the fallback text differs
    // from every expected toast, so a missing toast shows up in the failure message.
    QString toastText() const
    {
        for (Toast* toast : window.navigator()->findChildren<Toast*>())
            if (toast->isVisible())
                return toast->text();
        return QString("<no toast>");
    }

    MainWindow window;
    CustomTable<Phone>* table = nullptr;
    Recorder rec;
};

// A nonzero selection count wins over the shown count, even with nothing shown ({0, 3}); a count
// of one in either case takes the singular form.
TEST(TableTexts, CountLineByShownAndSelectedRows)
{
    struct Case {
        int shown, selected;
        const char* text;
    } cases[] = {{0, 0, "0 résultats"},           {1, 0, "1 résultat"},
                 {5, 0, "5 résultats"},           {5, 1, "1 élément sélectionné"},
                 {5, 2, "2 éléments sélectionnés"}, {0, 3, "3 éléments sélectionnés"}};
    for (const Case& c : cases)
        EXPECT_EQ(tableCountText(c.shown, c.selected), QString::fromUtf8(c.text)) << c.shown << " " << c.selected;
}

// With 600 and least widths {350, 100, 100}, the equal share is 200, the first needs 350 and keeps
// it, and the other two split the remaining 250 into 125 each. With {250, 240, 10}, the first
// takes 250, the share of the rest becomes 175, which puts the second's 240 above it, so the third
// gets 110.
TEST(TableTexts, ColumnsShareTheWidthEquallyNoneBelowItsLeastWidth)
{
    const struct {
        int width;
        QList<int> least, widths;
    } cases[] = {
        {600, {100, 100, 100}, {200, 200, 200}},
        {601, {0, 0, 0}, {200, 200, 201}},     // the last one takes what is left over
        {600, {350, 100, 100}, {350, 125, 125}}, // one above its share, the others share the rest
        {600, {250, 240, 10}, {250, 240, 110}},  // the first taken out puts the second above its share
        {300, {150, 150, 150}, {150, 150, 150}}, // wider than the table: it scrolls sideways
        {-40, {20}, {20}},
        {500, {}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shareColumnWidths(c.width, c.least), c.widths) << c.width;
}

// The cases pin the edges. The same v of 500 gives none with 10 shown rows but 10 with 11, so a
// position must lie below the shown count. 99.8 and 99.81 fall on either side of the step from 1
// to 2. 51 and 52 both give 0, while 4 gives none.
TEST(TableTexts, ScrollLabelPositionFollowsTheFormula)
{
    struct Case {
        double v;
        int shown;
        std::optional<int> position;
    } cases[] = {{500, 10, std::nullopt}, {500, 11, 10},          {52, 11, 0},   {51, 11, 0},  {4, 11, std::nullopt},
                 {99.8, 20, 1},           {99.81, 20, 2},         {950, 20, 19}, {1000, 20, std::nullopt}};
    for (const Case& c : cases)
        EXPECT_EQ(scrollLabelPosition(c.v, c.shown), c.position) << c.v << " " << c.shown;
}

// Clicking select-all on an empty table still reports once, with no rows, and the box stays
// unticked.
TEST_F(TableTest, EmptyTableCountsZeroAndSelectAllStaysUnticked)
{
    show(phoneConfig({}, rec));
    EXPECT_EQ(table->countLabel()->text(), QString("0 résultats"));
    EXPECT_EQ(selectAll(), Qt::Unchecked);
    QTest::mouseClick(header()->selectAllBox(), Qt::LeftButton);
    ASSERT_EQ(rec.selections.size(), 1u);
    EXPECT_TRUE(rec.selections[0].empty());
    EXPECT_EQ(selectAll(), Qt::Unchecked);
}

// The first tap on the already marked first title flips the stored ascending flag, so
// sortFunctions is asked for descending order.
TEST_F(TableTest, TitleTapsFlipTheDirectionAndSortWithTheNewComparators)
{
    show(phoneConfig(fivePhones(), rec));
    // First shown in the order of items, with the arrow of the initial settings.
    EXPECT_EQ(names(table->shownRows()), (std::vector<QString>{"Pixel", "Galaxy", "iPhone", "Nokia", "Fairphone"}));
    EXPECT_TRUE(header()->titleCells()[0]->isSorted());
    EXPECT_TRUE(header()->titleCells()[0]->arrowUp());
    // Titles are shown in upper case.
    EXPECT_EQ(header()->titleCells()[0]->text(), QString("MODÈLE"));

    tapTitle(1);
    EXPECT_EQ(rec.sortDirections, std::vector<bool>{false});
    // QString::compare is case-sensitive, so the one name starting in lower case sorts after the
    // capitalised ones and comes first in descending order.
    EXPECT_EQ(names(table->shownRows()), (std::vector<QString>{"iPhone", "Pixel", "Nokia", "Galaxy", "Fairphone"}));
    EXPECT_FALSE(header()->titleCells()[0]->arrowUp());

    tapTitle(2); // another column flips the direction too
    EXPECT_EQ(rec.sortDirections, (std::vector<bool>{false, true}));
    // Prices ascending: 100, 300, 400, 500, 700.
    EXPECT_EQ(names(table->shownRows()), (std::vector<QString>{"Nokia", "Pixel", "Fairphone", "Galaxy", "iPhone"}));
    EXPECT_FALSE(header()->titleCells()[0]->isSorted());
    EXPECT_TRUE(header()->titleCells()[1]->isSorted());
    EXPECT_TRUE(header()->titleCells()[1]->arrowUp());
    // The tapped title becomes the stored sortColumn, counted from 1.
    EXPECT_EQ(table->config().sortColumn, 2);
}

// Comparators made from keys sort, by keys computed once per sort, exactly as the same orders
// given as plain comparators: equal keys keep their shown order, in both directions, and a
// sort after a search sorts the rows found.
TEST_F(TableTest, KeyComparatorsSortLikeThePlainOnes)
{
    // Adds five rows with repeated prices (300 three times in all) and repeated or empty colours,
    // so equal keys occur in every column.
    std::vector<PhonePtr> phones = fivePhones();
    for (const auto& [name, price, colour] : std::vector<std::tuple<QString, int, QString>>{
             {"Moto", 300, "noir"}, {"Honor", 500, ""}, {"Oppo", 100, "noir"}, {"Sony", 300, "bleu"}, {"Asus", 700, ""}})
        phones.push_back(std::make_shared<Phone>(Phone{name, price, colour}));
    auto keyed = phoneConfig(phones, rec);
    // Only the comparators differ from the plain table; this sortFunctions logs no direction.
    keyed.sortFunctions = [](bool ascending) {
        return std::vector<CustomTableConfig<Phone>::Comparator>{
            znt::compareByKey<Phone>([](const Phone& p) { return p.name; }, ascending),
            znt::compareByKey<Phone>([](const Phone& p) { return p.price; }, ascending),
            znt::compareByKey<Phone>([](const Phone& p) { return p.colour; }, ascending)};
    };
    Recorder plainRec;
    // A second table, never shown, fed the same rows with plain comparators, is the reference; it
    // logs into its own recorder.
    CustomTable<Phone> plain(phoneConfig(phones, plainRec));
    show(std::move(keyed));

    const struct {
        QString search; // typed before the tap; "-" leaves the field as it is
        int column;
    } steps[] = {{"-", 2}, {"-", 2}, {"-", 3}, {"-", 3}, {"o", 2}, {"-", 3}, {"-", 1}, {"", 2}, {"-", 2}};
    for (const auto& step : steps) {
        if (step.search != "-") {
            // applySearchText sets the search without key events, so both tables filter with the
            // same text.
            table->applySearchText(step.search);
            plain.applySearchText(step.search);
        }
        table->sortByColumn(step.column);
        plain.sortByColumn(step.column);
        // ASSERT stops at the first differing step, and the message names the column and the
        // direction just used.
        ASSERT_EQ(names(table->shownRows()), names(plain.shownRows()))
            << "column " << step.column << (table->config().sortAscending ? " ascending" : " descending");
    }
}

TEST_F(TableTest, SortColumnOutsideTheTitlesShowsNoArrowUntilATap)
{
    auto config = phoneConfig(fivePhones(), rec);
    // Column 7 lies past the three titles.
    config.sortColumn = 7;
    show(std::move(config));
    for (TitleCell* cell : header()->titleCells())
        EXPECT_FALSE(cell->isSorted());
    tapTitle(3);
    EXPECT_TRUE(header()->titleCells()[2]->isSorted());
}

TEST_F(TableTest, FilteringAfterASortShowsMatchesInTheOrderOfItems)
{
    show(phoneConfig(fivePhones(), rec));
    tapTitle(2); // price descending
    // Clears the logs so that only the filter calls made by typing are counted.
    rec.filterTexts.clear();
    rec.filteredNames.clear();
    type(" o");
    // Every row of items, in their order, with the text as typed.
    EXPECT_EQ(rec.filteredNames.back(), QString("Fairphone"));
    EXPECT_EQ(rec.filterTexts.back(), QString(" o"));
    // Two keystrokes, " " and "o", each run the filter over all five rows: 10 calls, the last on
    // the fifth row.
    EXPECT_EQ(rec.filteredNames.size(), 10u);
    // The matches priced 700, 100 and 400 appear in the order of items, not in the descending
    // price order 700, 400, 100 of the sort.
    EXPECT_EQ(names(table->shownRows()), (std::vector<QString>{"iPhone", "Nokia", "Fairphone"}));
    type("n");
    // " on" trims to "on", which drops the row priced 100.
    EXPECT_EQ(names(table->shownRows()), (std::vector<QString>{"iPhone", "Fairphone"}));
    EXPECT_EQ(table->searchText(), QString(" on"));
    EXPECT_EQ(table->countLabel()->text(), QString("2 résultats"));
    EXPECT_TRUE(header()->titleCells()[1]->isSorted()); // the arrow stays
    EXPECT_FALSE(header()->titleCells()[1]->arrowUp());

    // The clear button empties the field and the search, and all rows come back in the order of
    // items, not in the sorted order.
    QTest::mouseClick(table->searchBar()->clearButton(), Qt::LeftButton);
    EXPECT_TRUE(table->searchBar()->field()->text().isEmpty());
    EXPECT_TRUE(table->searchText().isEmpty());
    EXPECT_EQ(names(table->shownRows()), (std::vector<QString>{"Pixel", "Galaxy", "iPhone", "Nokia", "Fairphone"}));
}

TEST_F(TableTest, SelectionSurvivesFilteringAndSelectAllCountsHiddenRows)
{
    show(phoneConfig(fivePhones(), rec));
    clickCell(1, TableModel::SelectionColumn); // Galaxy
    clickCell(3, TableModel::SelectionColumn); // Nokia
    clickCell(1, TableModel::SelectionColumn); // Galaxy off
    clickCell(1, TableModel::SelectionColumn); // Galaxy on again, keeps its first place
    EXPECT_EQ(rec.selections.back(), (std::vector<QString>{"Galaxy", "Nokia"}));
    EXPECT_EQ(table->countLabel()->text(), QString("2 éléments sélectionnés"));
    // The box compares the ticked count K with the shown count N: unticked when K is 0, ticked
    // when K equals N, mixed otherwise; here K = 2, N = 5.
    EXPECT_EQ(selectAll(), Qt::PartiallyChecked);

    type("i"); // Pixel, iPhone, Nokia, Fairphone shown; Galaxy hidden but selected
    // Typing "i" hides the row priced 500, yet the count text still counts both ticked rows.
    EXPECT_EQ(table->shownRows().size(), 4u);
    EXPECT_EQ(table->countLabel()->text(), QString("2 éléments sélectionnés"));
    type("x"); // "ix": Pixel alone; K = 2 > N = 1
    EXPECT_EQ(names(table->shownRows()), std::vector<QString>{"Pixel"});
    EXPECT_EQ(selectAll(), Qt::PartiallyChecked);

    table->clearSearch();
    type("n"); // Nokia, iPhone, Fairphone... "n": iPhone, Nokia, Fairphone
    // Galaxy hidden and Nokia shown selected: K = 2, N = 3.
    clickCell(0, TableModel::SelectionColumn); // iPhone
    EXPECT_EQ(table->countLabel()->text(), QString("3 éléments sélectionnés"));
    EXPECT_EQ(selectAll(), Qt::Checked); // the counts match though Fairphone is unticked
    // The third shown row is the unticked one, so the box follows the counts, not which rows are
    // ticked.
    EXPECT_FALSE(table->isSelected(table->shownRows()[2].get()));

    QTest::mouseClick(header()->selectAllBox(), Qt::LeftButton); // ticked: every flag goes
    EXPECT_TRUE(rec.selections.back().empty());
    EXPECT_EQ(selectAll(), Qt::Unchecked);

    QTest::mouseClick(header()->selectAllBox(), Qt::LeftButton); // unticked: the shown rows only
    // The expected order differs from the shown order: the row priced 100 is listed before the row
    // priced 700.
    EXPECT_EQ(rec.selections.back(), (std::vector<QString>{"Nokia", "iPhone", "Fairphone"}));
    EXPECT_EQ(selectAll(), Qt::Checked);
    table->clearSearch();
    // Clearing the search shows five rows with three ticked, so the box turns mixed.
    EXPECT_EQ(selectAll(), Qt::PartiallyChecked);
    QTest::mouseClick(header()->selectAllBox(), Qt::LeftButton); // mixed: every flag goes
    EXPECT_TRUE(rec.selections.back().empty());
}

TEST_F(TableTest, SubmitThatTicksARowClearsTheSearchAndKeepsTheFocus)
{
    auto config = phoneConfig(fivePhones(), rec);
    // submits counts calls of the callback; answered counts the ones that have finished.
    int submits = 0;
    int answered = 0; // the table acts on an answer as soon as it has it
    // Gets the submitted text, the shown rows and a selection handle; it ticks the first row whose
    // name equals the text in any case, and answers whether it found one.
    config.onSearchSubmitted = [&submits, &answered](QString text, TableRows<Phone> rows,
                                                     TableSelectionOf<Phone> selection) -> QCoro::Task<bool> {
        ++submits;
        // The sleep makes the answer arrive after the key press has returned, so the test has to
        // wait for it.
        co_await QCoro::sleepFor(20ms);
        bool found = false;
        for (std::size_t i = 0; i < rows.size() && !found; ++i)
            if (rows[i]->name.compare(text, Qt::CaseInsensitive) == 0) {
                selection.set(rows[i], true);
                found = true;
            }
        ++answered;
        co_return found;
    };
    show(std::move(config));
    table->searchBar()->field()->setFocus();
    type("zzz");
    QTest::keyClick(table->searchBar()->field(), Qt::Key_Return);
    // qWaitFor keeps the event loop running until the coroutine has answered, and fails after ten
    // seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered == 1; }, 10000));
    EXPECT_EQ(submits, 1);
    EXPECT_EQ(table->searchBar()->field()->text(), QString("zzz")); // false: nothing happens

    // Selecting all and pressing Backspace empties the field through key events, as a user would.
    table->searchBar()->field()->selectAll();
    QTest::keyClick(table->searchBar()->field(), Qt::Key_Backspace);
    type("nokia");
    EXPECT_EQ(table->shownRows().size(), 1u);
    // The one shown row's name equals the typed text in another case, so the answer is true.
    QTest::keyClick(table->searchBar()->field(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered == 2; }, 10000));
    EXPECT_EQ(submits, 2);
    // A true answer clears the search, brings back all five rows, keeps the focus in the field and
    // leaves the row ticked, the fourth in the order of items.
    EXPECT_TRUE(table->searchBar()->field()->text().isEmpty());
    EXPECT_EQ(table->shownRows().size(), 5u);
    EXPECT_EQ(QApplication::focusWidget(), table->searchBar()->field());
    EXPECT_TRUE(table->isSelected(table->shownRows()[3].get()));
    EXPECT_EQ(table->countLabel()->text(), QString("1 élément sélectionné"));
    EXPECT_TRUE(rec.selections.empty()); // onSelected is not told
}

// A scan-and-add page: its callbacks add a row by handing the table a configuration built anew,
// then go on using what they captured.
struct AddingPage {
    // Set by the test right after show; add calls through it.
    CustomTable<Phone>* table = nullptr;
    // Grows with each added row; each configuration gets the list as it is when the configuration
    // is built.
    std::vector<PhonePtr> items = fivePhones();
    // One entry per callback that found its own note alive: the note text followed by the
    // submitted text or "coche".
    std::vector<QString> log;

    CustomTableConfig<Phone> config(Recorder& rec)
    {
        auto c = phoneConfig(items, rec);
        // The note holds the item count at build time, e.g. "ajout 5" for the first configuration;
        // both callbacks share it, and watchedNote points at the newest one.
        auto note = std::make_shared<QString>(QString("ajout %1").arg(items.size()));
        watchedNote() = note;
        c.onSearchSubmitted = [this, &rec, note](QString text, TableRows<Phone>, TableSelectionOf<Phone>) -> QCoro::Task<bool> {
            co_await QCoro::sleepFor(10ms);
            // Taken before add, so it refers to this configuration's note; after add, watchedNote
            // moves to the new note while mine still watches the old one.
            const std::weak_ptr<QString> mine = watchedNote();
            // add hands the table a new configuration while this callback of the old one is still
            // running.
            add(text, rec);
            if (mine.expired()) { // the captures went with the old configuration: touch none
                ++freedCaptures();
                co_return false;
            }
            // Reached only while the old note is alive, that is when the old configuration's
            // captures outlived the handover.
            log.push_back(*note + " " + text);
            co_return true;
        };
        c.onSelected = [this, &rec, note](const std::vector<PhonePtr>& rows) {
            const std::weak_ptr<QString> mine = watchedNote();
            // Adds a row named after the first reported row plus " bis", or "aucun" when no row is
            // reported.
            add(rows.empty() ? QString("aucun") : rows.front()->name + " bis", rec);
            if (mine.expired()) {
                ++freedCaptures();
                return;
            }
            log.push_back(*note + " coche");
        };
        return c;
    }
    // Each call builds a configuration from all items so far and hands it to the table, which also
    // repoints watchedNote.
    void add(const QString& name, Recorder& rec)
    {
        items.push_back(std::make_shared<Phone>(Phone{name, 1, "gris"}));
        table->setConfig(config(rec));
    }
    // The note of the configuration in use, and how often a callback found its captures gone;
    // reached without a capture.
    static std::weak_ptr<QString>& watchedNote()
    {
        static std::weak_ptr<QString> note;
        return note;
    }
    static int& freedCaptures()
    {
        static int count = 0;
        return count;
    }
};

TEST_F(TableTest, CallbacksThatHandOverANewConfigurationKeepTheirCaptures)
{
    AddingPage page;
    {
        // Inside this block, so the moved-from configuration and the weak note go away and only
        // the table's configuration holds the note afterwards.
        auto first = page.config(rec);
        std::weak_ptr<QString> firstNote = AddingPage::watchedNote();
        show(std::move(first));
        page.table = table;
        ASSERT_EQ(firstNote.use_count(), 2); // held by the two callbacks of the table's configuration alone
    }
    type("Moto");
    QTest::keyClick(table->searchBar()->field(), Qt::Key_Return);
    // Waits for either outcome, so freed captures fail here at once instead of after the timeout.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.log.empty() || AddingPage::freedCaptures() > 0; }, 10000));
    ASSERT_EQ(AddingPage::freedCaptures(), 0);
    // The note belongs to the first configuration, built with five items, and is followed by the
    // submitted text.
    ASSERT_EQ(page.log, std::vector<QString>{"ajout 5 Moto"});
    EXPECT_EQ(table->searchBar()->field()->text(), QString()); // cleared: the new item is shown
    EXPECT_EQ(names(table->shownRows()).back(), QString("Moto"));

    clickCell(0, TableModel::SelectionColumn); // Pixel ticked: the page adds "Pixel bis"
    ASSERT_EQ(AddingPage::freedCaptures(), 0);
    // The second configuration, built with six items, handled the tick and added a seventh item.
    EXPECT_EQ(page.log, (std::vector<QString>{"ajout 5 Moto", "ajout 6 coche"}));
    EXPECT_EQ(page.items.size(), 7u);
    // The tick survives the configuration that the onSelected callback handed over.
    EXPECT_EQ(table->countLabel()->text(), QString("1 élément sélectionné"));
}

TEST(TableCellLines, AtMostTwoLinesTheLastCutWhenTheTextGoesOn)
{
    const QFont font = QApplication::font();
    const QFontMetrics metrics(font);
    const int wide = 2000;
    // Just wide enough for "alpha beta", so the long text breaks after those two words.
    const int narrow = metrics.horizontalAdvance(QStringLiteral("alpha beta")) + 2;
    const struct {
        QString text;
        int width;
        QStringList lines;
    } cases[] = {
        {"", wide, {}},
        {"Pixel", wide, {"Pixel"}},
        {"Pixel", 0, {}},
        {"un\ndeux", wide, {"un", "deux"}},
        {"a\nb\nc", wide, {"a", "b c"}}, // the rest of the text on the last line
    };
    // Empty text or zero width gives no lines; a newline starts a new line, and a third line is
    // joined onto the second with a space.
    for (const auto& c : cases)
        EXPECT_EQ(TableDelegate::elidedLines(c.text, font, c.width), c.lines) << c.text.toStdString();

    // More than two lines' worth at this width: the second line must end in the ellipsis U+2026
    // and still fit.
    const QStringList cut = TableDelegate::elidedLines("alpha beta gamma delta epsilon zeta eta theta", font, narrow);
    ASSERT_EQ(cut.size(), 2);
    EXPECT_EQ(cut[0], QString("alpha beta"));
    EXPECT_TRUE(cut[1].endsWith(QChar(0x2026))) << cut[1].toStdString();
    EXPECT_LE(metrics.horizontalAdvance(cut[1]), narrow);
}

// In columns that take the width they need, a date, a time or a number is broken only at its
// spaces, "à" going with the time; one too wide for its line is cut there. A word without digits
// is still broken where it must be, and columns of fixed width break numbers as before.
TEST(TableCellLines, NumbersBreakOnlyAtTheirSpaces)
{
    const QFont font = QApplication::font();
    const QFontMetrics metrics(font);
    // One pixel more than the text's advance, so the given text just fits.
    auto width = [&](const char* text) { return metrics.horizontalAdvance(QString::fromUtf8(text)) + 1; };
    const QString date = QString::fromUtf8("16/12/2026 à 16:49");
    const struct {
        QString text;
        int width;
        QStringList lines;
    } cases[] = {
        {date, width("16/12/2026 à 16:49"), {date}},
        {date, width("16/12/2026 à 16"), {"16/12/2026", QString::fromUtf8("à 16:49")}},
        {"Reprise à domicile", width("Reprise à dom"), {"Reprise", QString::fromUtf8("à domicile")}},
        {"47 appareils", width("47 appar"), {"47", "appareils"}},
        {"Reconditionnement", width("Recondition"), {"Recondition", "nement"}},
    };
    for (const auto& c : cases) {
        // 2 caps the number of lines; true asks for the behaviour of columns sized to their
        // content.
        const QStringList lines = TableDelegate::elidedLines(c.text, font, c.width, 2, true);
        EXPECT_EQ(lines, c.lines) << c.text.toStdString() << " in " << c.width << ": " << lines.join('|').toStdString();
    }

    // Narrower than the date: the date cut on its line, the time on the next.
    const QStringList cut = TableDelegate::elidedLines(date, font, width("16/12/20"), 2, true);
    ASSERT_EQ(cut.size(), 2) << cut.join('|').toStdString();
    EXPECT_TRUE(cut[0].endsWith(QChar(0x2026))) << cut[0].toStdString();
    // The cut line minus its ellipsis must be the start of the date, and the whole line must fit
    // the width.
    EXPECT_TRUE(date.startsWith(cut[0].chopped(1))) << cut[0].toStdString();
    EXPECT_LE(metrics.horizontalAdvance(cut[0]), width("16/12/20"));
    EXPECT_EQ(cut[1], QString::fromUtf8("à 16:49"));
    // A long number is cut on its one line.
    const QStringList number = TableDelegate::elidedLines("354856109302288", font, width("3548561093"), 2, true);
    ASSERT_EQ(number.size(), 1) << number.join('|').toStdString();
    EXPECT_TRUE(number[0].endsWith(QChar(0x2026))) << number[0].toStdString();

    // Without the flag, the line breaks after "à", and a long number spreads over two lines.
    EXPECT_EQ(TableDelegate::elidedLines(date, font, width("16/12/2026 à 16")),
              (QStringList{QString::fromUtf8("16/12/2026 à"), "16:49"}));
    EXPECT_EQ(TableDelegate::elidedLines("354856109302288", font, width("3548561093")).size(), 2);
}

TEST_F(TableTest, TapCopiesTheCellTextAndAMissingTextCopiesEmpty)
{
    show(phoneConfig(fivePhones(), rec));
    // FirstTextColumn + 1 is the second text of the row priced 500, its price.
    clickCell(1, TableModel::FirstTextColumn + 1); // Galaxy's price
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString("500"));
    // The toast shows a fixed prefix, a newline and the copied text.
    EXPECT_EQ(toastText(), QString("Copié dans le presse papier :\n500"));

    // The row priced 700 has an empty colour, so its third cell has no text; the tap copies an
    // empty string and the toast ends after the newline.
    clickCell(2, TableModel::FirstTextColumn + 2); // iPhone has no colour text
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());
    EXPECT_EQ(toastText(), QString("Copié dans le presse papier :\n"));
}

TEST_F(TableTest, TapTextCallbackReplacesTheCopy)
{
    auto config = phoneConfig(fivePhones(), rec);
    // Captures this to reach rec; the table calls it instead of copying, with the row and the
    // title number counted from 1.
    config.onTapText = [this](PhonePtr row, int column) -> QCoro::Task<void> {
        rec.taps.emplace_back(row->name, column);
        co_return;
    };
    show(std::move(config));
    // A known clipboard value shows that the tap leaves the clipboard unchanged.
    QGuiApplication::clipboard()->setText("avant");
    clickCell(4, TableModel::FirstTextColumn);
    // Gives the event loop a turn before checking what the task recorded.
    QTest::qWait(10);
    ASSERT_EQ(rec.taps.size(), 1u);
    EXPECT_EQ(rec.taps[0], (std::pair<QString, int>{"Fairphone", 1}));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString("avant"));
}

TEST_F(TableTest, OnlyRowsInViewAskForTheirTexts)
{
    std::vector<PhonePtr> many;
    for (int i = 0; i < 2000; ++i)
        many.push_back(std::make_shared<Phone>(Phone{QString("P%1").arg(i), i, "noir"}));
    show(phoneConfig(many, rec));
    QTest::qWait(20);
    // Bound on the rows the view can show at once; cellTexts must not have been asked for more
    // rows than this.
    const int visible = table->view()->viewport()->height() / 48 + 2;
    ASSERT_FALSE(rec.cellTextRows.empty());
    EXPECT_LE(int(rec.cellTextRows.size()), visible);
    // Rows are named P0 upward, so every row asked must lie within the bound from the top of the
    // list.
    for (const QString& name : rec.cellTextRows)
        EXPECT_LT(name.mid(1).toInt(), visible) << name.toStdString();

    rec.cellTextRows.clear();
    type("P19"); // P19, P190..P199, P1900..P1999: 111 rows, of which only those in view are drawn
    table->view()->verticalScrollBar()->setValue(table->view()->verticalScrollBar()->maximum());
    QTest::qWait(20);
    EXPECT_EQ(table->shownRows().size(), 111u);
    // The set was cleared before typing, so it may hold rows asked for both before and after the
    // scroll; twice the bound covers both.
    EXPECT_LE(int(rec.cellTextRows.size()), 2 * visible);
    EXPECT_TRUE(rec.cellTextRows.count("P1999"));
    // P190 lies at the top of the filtered rows, far from the end the view was scrolled to, and is
    // expected absent.
    EXPECT_FALSE(rec.cellTextRows.count("P190"));
}

TEST_F(TableTest, ConfigurationHandedOverAnewKeepsRowsSelectionAndSearch)
{
    show(phoneConfig(fivePhones(), rec));
    tapTitle(2); // price descending
    type("o");   // order of items again: Galaxy, iPhone, Nokia, Fairphone
    clickCell(2, TableModel::SelectionColumn); // Nokia
    const auto before = names(table->shownRows());

    // The new configuration holds one row priced 200 and sorts the third title descending.
    auto fresh = phoneConfig({std::make_shared<Phone>(Phone{"Moto", 200, "gris"})}, rec);
    fresh.sortColumn = 3;
    fresh.sortAscending = false;
    table->setConfig(std::move(fresh));
    // Handing over a configuration keeps the shown rows, the search text in the field and in the
    // table, and the tick, while the arrow follows the new sortColumn and direction.
    EXPECT_EQ(names(table->shownRows()), before);
    EXPECT_EQ(table->searchBar()->field()->text(), QString("o"));
    EXPECT_EQ(table->searchText(), QString("o"));
    EXPECT_EQ(table->countLabel()->text(), QString("1 élément sélectionné"));
    EXPECT_TRUE(header()->titleCells()[2]->isSorted());
    EXPECT_FALSE(header()->titleCells()[2]->arrowUp());
    EXPECT_FALSE(header()->titleCells()[1]->isSorted());

    type("t"); // the new items reach the shown rows at the next change of the text
    // "ot" matches only the one new row; the old rows are no longer among the items.
    EXPECT_EQ(names(table->shownRows()), std::vector<QString>{"Moto"});
}

TEST_F(TableTest, SearchRowAndExportOnlyWithAFilter)
{
    auto config = phoneConfig(fivePhones(), rec);
    config.exportable = true;
    // With no filter, the search row and the export button stay hidden even though export is asked
    // for.
    config.searchBarFilter = nullptr;
    show(std::move(config));
    EXPECT_FALSE(table->findChild<QWidget*>("searchRow")->isVisible());
    EXPECT_FALSE(table->exportButton()->button()->isVisible());

    auto searchable = phoneConfig(fivePhones(), rec);
    searchable.exportable = true;
    // The new configuration brings a filter, so both become visible.
    table->setConfig(std::move(searchable));
    EXPECT_TRUE(table->findChild<QWidget*>("searchRow")->isVisible());
    EXPECT_TRUE(table->exportButton()->button()->isVisible());
    EXPECT_EQ(table->exportButton()->button()->text(), QString("EXPORTER"));
    EXPECT_EQ(table->searchBar()->field()->placeholderText(), QString("Rechercher..."));
    // The clear icon shows only while the field holds text.
    EXPECT_FALSE(table->searchBar()->clearIconVisible());
    type("a");
    EXPECT_TRUE(table->searchBar()->clearIconVisible());
}

TEST_F(TableTest, HoverFollowsTextCellsAndShowsTheLeadingView)
{
    const std::vector<PhonePtr> phones = fivePhones();
    auto config = phoneConfig(phones, rec);
    // The leading view is given the row the page handed over, not a copy.
    config.leadingColumn = [phones](int position, PhonePtr p) {
        const bool held = std::find(phones.begin(), phones.end(), p) != phones.end();
        // The label text is the position passed by the table, the name, and a mark when the row is
        // not one the page holds.
        auto* label = new QLabel(QString("%1:%2%3").arg(position).arg(p->name, held ? "" : " (copy)"));
        label->setObjectName("leadingView");
        return label;
    };
    show(std::move(config));
    QTest::mouseMove(table->view()->viewport(), cellCentre(1, TableModel::FirstTextColumn + 1));
    QTest::qWait(10);
    // Hovering the second text lands on shown row 1 and title column 2.
    EXPECT_EQ(table->model()->hoveredRow(), 1);
    EXPECT_EQ(table->model()->hoveredColumn(), 2);
    // The leading view sits in model column 0 of the hovered row.
    auto* leading = qobject_cast<QLabel*>(table->view()->indexWidget(table->model()->index(1, 0)));
    ASSERT_TRUE(leading);
    EXPECT_EQ(leading->text(), QString("1:Galaxy"));

    QTest::mouseMove(table->view()->viewport(), cellCentre(3, TableModel::SelectionColumn));
    QTest::qWait(10);
    EXPECT_EQ(table->model()->hoveredRow(), 1); // not a text cell: the last one stays

    type("i"); // the position stays hovered, now another row: Pixel, iPhone, Nokia, Fairphone
    QTest::qWait(10);
    leading = qobject_cast<QLabel*>(table->view()->indexWidget(table->model()->index(1, 0)));
    ASSERT_TRUE(leading);
    // Position 1 now holds the row priced 700, and its leading view is built anew.
    EXPECT_EQ(leading->text(), QString("1:iPhone"));
}

// The hovered cell's text is drawn bold: of two cells of the hovered row holding one text, the
// hovered one carries more ink.
TEST_F(TableTest, HoveredCellTextIsDrawnBold)
{
    std::vector<PhonePtr> phones;
    for (int i = 0; i < 3; ++i)
        phones.push_back(std::make_shared<Phone>(Phone{"Galaxy Note", 500, "Galaxy Note"}));
    show(phoneConfig(phones, rec));
    QTest::mouseMove(table->view()->viewport(), cellCentre(1, TableModel::FirstTextColumn));
    QTest::qWait(10);
    ASSERT_EQ(table->model()->hoveredColumn(), 1);
    // Grabs the viewport as drawn while the mouse rests on row 1's first text.
    const QImage shot = table->view()->viewport()->grab().toImage();
    // Counts pixels darker than gray level 160 inside the given cell of row 1.
    auto ink = [&](int modelColumn) {
        const QRect cell = table->view()->visualRect(table->model()->index(1, modelColumn));
        int dark = 0;
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x)
                dark += qGray(shot.pixel(x, y)) < 160 ? 1 : 0;
        return dark;
    };
    const int hovered = ink(TableModel::FirstTextColumn);
    const int plain = ink(TableModel::FirstTextColumn + 2);
    EXPECT_GT(plain, 0);
    // The bold text must show over 10% more dark pixels than the same text drawn plainly.
    EXPECT_GT(hovered, plain + plain / 10) << "hovered " << hovered << ", plain " << plain;
}

TEST_F(TableTest, ScrollbarThumbAndLabelFollowTheRowCount)
{
    auto rows = [](int n) {
        std::vector<PhonePtr> v;
        for (int i = 0; i < n; ++i)
            v.push_back(std::make_shared<Phone>(Phone{QString("R%1").arg(i), i, "noir"}));
        return v;
    };
    auto config = phoneConfig(rows(500), rec);
    config.scrollLabel = [](const Phone& p) { return p.name; };
    show(std::move(config));
    // 500 rows show a thumb 60 high; with one more row the expected height is 0.
    EXPECT_EQ(table->scrollBar()->thumbHeight(), 60);
    // With scrollLabel set, the label is the name of the row at the position; here position 10
    // gives R10.
    EXPECT_EQ(table->scrollLabelText(52 + 47.8 * 10), QString("R10"));

    auto bigger = phoneConfig(rows(501), rec);
    table->setConfig(std::move(bigger));
    // New items reach the shown rows only on a change of the search, so clearSearch refreshes them
    // before the checks.
    table->clearSearch();
    EXPECT_EQ(table->scrollBar()->thumbHeight(), 0);
    EXPECT_EQ(table->scrollLabelText(52 + 47.8 * 10), QString("10")); // no scrollLabel: the position

    table->setConfig(phoneConfig(rows(10), rec));
    table->clearSearch();
    // With ten rows, this scroll value gives no label.
    EXPECT_TRUE(table->scrollLabelText(300).isEmpty());

    // Dragging the thumb scrolls the list and shows the label.
    table->setConfig(phoneConfig(rows(100), rec));
    table->clearSearch();
    QTest::qWait(10);
    LabelledScrollBar* bar = table->scrollBar();
    const QPoint grab = bar->thumbRect().center();
    // The press grabs the thumb at its centre.
    QTest::mousePress(bar, Qt::LeftButton, {}, grab);
    QTest::mouseMove(bar, grab + QPoint(0, 100));
    // Sends a move with the left button held, so the bar receives a drag with the button down.
    QMouseEvent move(QEvent::MouseMove, QPointF(grab + QPoint(0, 100)), bar->mapToGlobal(QPointF(grab + QPoint(0, 100))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &move);
    EXPECT_GT(table->view()->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(bar->label()->isVisible());
    // During the drag, the label shows the same text as scrollLabelText at the bar's label
    // position.
    EXPECT_EQ(bar->label()->text(), table->scrollLabelText(bar->labelPosition()));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, grab + QPoint(0, 100));
    // Releasing the button hides the label.
    EXPECT_FALSE(bar->label()->isVisible());
}

} // namespace
