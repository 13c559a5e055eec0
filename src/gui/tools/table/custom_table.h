#pragma once

#include "gui/tools/table/table_config.h"
#include "util/sort_key.h"

#include <QCoroTask>
#include <algorithm>
#include <QWidget>

class QLabel;
class QTableView;

namespace znt::gui {

class ExportButton;
class LabelledScrollBar;
class SearchBar;
class TableDelegate;
class TableHeader;
class TableModel;

// The count line: N "résultat(s)" while nothing is selected, else K "élément(s) sélectionné(s)".
QString tableCountText(int shown, int selected);

// The row position the scrollbar label names for the position value v, or nothing (no label)
// when at most 10 rows are shown or the position falls outside the rows.
std::optional<int> scrollLabelPosition(double v, int shown);

// The widths of columns that share `width` equally, none narrower than its least width in
// `least`: a column whose least width is above an equal share takes its least width and the
// others share what is left. When the least widths add up to more than `width`, each column
// takes its least width, and the table scrolls sideways.
QList<int> shareColumnWidths(int width, const QList<int>& least);

// The one table view of the application, on rows of any type held by identity (use it through
// `CustomTable<Row>`). It keeps its own list of the rows it shows, the selection, the search
// text and the hovered cell; it never changes the page's rows. Rows are sorted only on a title
// tap, with the comparator the page gives for the new direction; every change of the search
// text shows the rows of `items` that pass the filter, in the order of `items`.
class CustomTableBase : public QWidget {
    Q_OBJECT
public:
    explicit CustomTableBase(TableConfig config, QWidget* parent = nullptr);
    ~CustomTableBase() override;

    // A configuration handed over anew (the page rebuilt): the header shows its sort settings,
    // while the shown rows, the selection and the search text stay as they are.
    void setConfig(TableConfig config);
    const TableConfig& config() const { return config_; }

    const ShownRows& shownRowList() const;
    const TableSelection& selectionState() const { return *selection_; }
    const std::shared_ptr<TableSelection>& selectionShared() const { return selection_; }
    QString searchText() const { return searchText_; }
    QString countText() const;
    QString scrollLabelText(double v) const;

    // What a title tap does: flips the direction, takes the column and sorts the shown rows.
    void sortByColumn(int column);
    // What a change of the search field's text does.
    void applySearchText(const QString& text);
    // The clear button: empties the field and shows every row of `items`.
    void clearSearch();
    // Enter in the search field.
    QCoro::Task<void> submitSearch();
    // A press on the row checkbox at shown position r, and on the select-all box.
    void toggleRow(int r);
    void tapSelectAll();
    // A tap on the text cell at shown position r in column number `column` (from 1).
    QCoro::Task<void> tapCell(int r, int column);
    // The export button's work.
    QCoro::Task<void> exportData();

    // Parts of the view.
    SearchBar* searchBar() const { return searchBar_; }
    ExportButton* exportButton() const { return exportButton_; }
    TableHeader* header() const { return header_; }
    QLabel* countLabel() const { return countLabel_; }
    QTableView* view() const { return view_; }
    TableModel* model() const { return model_; }
    LabelledScrollBar* scrollBar() const { return scrollBar_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildSearchRow();
    void applyConfigToView();
    void showAllItems();
    void rowsShown();
    void selectionChanged(bool tellPage);
    void updateCount();
    void updateColumnWidths();
    void updateLeadingWidget();
    void onCellClicked(int modelRow, int modelColumn);

    TableConfig config_;
    std::shared_ptr<TableSelection> selection_;
    QString searchText_;

    QWidget* searchRow_ = nullptr;
    SearchBar* searchBar_ = nullptr;
    ExportButton* exportButton_ = nullptr;
    QWidget* headerBox_; // shows the part of the header above the rows in view
    TableHeader* header_;
    QLabel* countLabel_;
    QWidget* listArea_;
    QTableView* view_;
    TableModel* model_;
    TableDelegate* delegate_;
    LabelledScrollBar* scrollBar_;
    int leadingWidgetRow_ = -1;
};

// The shown rows of a table, seen as rows of type Row; the list itself, not a copy.
template <class Row>
class TableRows {
public:
    explicit TableRows(std::shared_ptr<const ShownRows> rows) : rows_(std::move(rows)) {}
    std::size_t size() const { return rows_->size(); }
    bool empty() const { return rows_->empty(); }
    std::shared_ptr<Row> operator[](std::size_t i) const { return std::static_pointer_cast<Row>((*rows_)[i]); }

private:
    std::shared_ptr<const ShownRows> rows_;
};

// The selection of a table, seen as rows of type Row; the selection itself, not a copy.
template <class Row>
class TableSelectionOf {
public:
    explicit TableSelectionOf(std::shared_ptr<TableSelection> selection) : selection_(std::move(selection)) {}
    std::optional<bool> flag(const Row* row) const { return selection_->flag(row); }
    bool isSelected(const Row* row) const { return selection_->isSelected(row); }
    void set(const std::shared_ptr<Row>& row, bool selected) { selection_->set(row, selected); }
    int selectedCount() const { return selection_->selectedCount(); }
    std::vector<std::shared_ptr<Row>> selectedRows() const
    {
        std::vector<std::shared_ptr<Row>> out;
        for (const AnyRow& r : selection_->selectedRows())
            out.push_back(std::static_pointer_cast<Row>(r));
        return out;
    }

private:
    std::shared_ptr<TableSelection> selection_;
};

// What a page gives a table: the first seven members are the required ones.
template <class Row>
struct CustomTableConfig {
    using RowPtr = std::shared_ptr<Row>;
    // A comparator made with compareByKey (util/sort_key.h) lets the table compute each row's
    // key once per sort, which a sort of many rows needs; any other comparator works too.
    using Comparator = std::function<int(const Row&, const Row&)>;

    std::function<std::vector<Comparator>(bool ascending)> sortFunctions;
    std::vector<RowPtr> items;
    std::function<QStringList(const Row&)> cellTexts; // a text beyond the list is missing (shown empty)
    std::function<QString(const Row&)> scrollLabel;   // may be empty
    bool sortAscending = true;
    int sortColumn = 0;
    QStringList titles;

    bool exportable = false;
    std::function<QWidget*(int, RowPtr)> leadingColumn; // the row's place among the shown rows, the row
    std::function<QCoro::Task<bool>(QString, TableRows<Row>, TableSelectionOf<Row>)> onSearchSubmitted;
    std::function<void(const std::vector<RowPtr>&)> onSelected;
    std::function<QCoro::Task<void>(RowPtr, int)> onTapText;
    std::function<bool(const Row&, const QString&)> searchBarFilter;
    std::optional<QString> searchBarHintText;
    std::optional<QList<double>> titleSizes;
    QList<int> codeColumns; // shown on one line (TableConfig::codeColumns)
    QList<int> numberColumns; // numbers broken only at their spaces (TableConfig::numberColumns)
};

// The typed face of the table for rows of type Row.
template <class Row>
class CustomTable : public CustomTableBase {
public:
    using RowPtr = std::shared_ptr<Row>;

    explicit CustomTable(CustomTableConfig<Row> config, QWidget* parent = nullptr)
        : CustomTableBase(erase(std::move(config)), parent)
    {
    }

    void setConfig(CustomTableConfig<Row> config) { CustomTableBase::setConfig(erase(std::move(config))); }

    std::vector<RowPtr> shownRows() const
    {
        const ShownRows& shown = shownRowList();
        std::vector<RowPtr> out;
        out.reserve(shown.size());
        for (std::size_t i = 0; i < shown.size(); ++i)
            out.push_back(std::static_pointer_cast<Row>(shown[i]));
        return out;
    }
    std::vector<RowPtr> selectedRows() const { return TableSelectionOf<Row>(selectionShared()).selectedRows(); }
    bool isSelected(const Row* row) const { return selectionState().isSelected(row); }

    static TableConfig erase(CustomTableConfig<Row> c)
    {
        TableConfig t;
        if (c.sortFunctions)
            t.sortFunctions = [f = std::move(c.sortFunctions)](bool ascending) {
                std::vector<RowSorter> out;
                for (auto& cmp : f(ascending))
                    out.push_back(sorter(std::move(cmp)));
                return out;
            };
        {
            auto items = std::make_shared<RowList>();
            items->reserve(c.items.size());
            for (RowPtr& r : c.items)
                items->push_back(std::move(r));
            t.items = std::move(items);
        }
        if (c.cellTexts)
            t.cellTexts = [f = std::move(c.cellTexts)](const void* r) { return f(*static_cast<const Row*>(r)); };
        if (c.scrollLabel)
            t.scrollLabel = [f = std::move(c.scrollLabel)](const void* r) { return f(*static_cast<const Row*>(r)); };
        t.sortAscending = c.sortAscending;
        t.sortColumn = c.sortColumn;
        t.titles = std::move(c.titles);
        t.exportable = c.exportable;
        if (c.leadingColumn)
            t.leadingColumn = [f = std::move(c.leadingColumn)](int position, AnyRow row) {
                return f(position, std::static_pointer_cast<Row>(std::move(row)));
            };
        if (c.onSearchSubmitted)
            t.onSearchSubmitted = [f = std::move(c.onSearchSubmitted)](QString text, std::shared_ptr<const ShownRows> rows,
                                                                      std::shared_ptr<TableSelection> selection) {
                return f(std::move(text), TableRows<Row>(std::move(rows)), TableSelectionOf<Row>(std::move(selection)));
            };
        if (c.onSelected)
            t.onSelected = [f = std::move(c.onSelected)](const RowList& rows) {
                std::vector<RowPtr> typed;
                typed.reserve(rows.size());
                for (const AnyRow& r : rows)
                    typed.push_back(std::static_pointer_cast<Row>(r));
                f(typed);
            };
        if (c.onTapText)
            t.onTapText = [f = std::move(c.onTapText)](AnyRow row, int column) {
                return f(std::static_pointer_cast<Row>(row), column);
            };
        if (c.searchBarFilter)
            t.searchBarFilter = [f = std::move(c.searchBarFilter)](const RowList& items, const QString& text,
                                                                  std::vector<std::uint32_t>& out) {
                const std::size_t n = items.size();
                for (std::size_t i = 0; i < n; ++i)
                    if (f(*static_cast<const Row*>(items[i].get()), text))
                        out.push_back(std::uint32_t(i));
            };
        t.searchBarHintText = std::move(c.searchBarHintText);
        t.titleSizes = std::move(c.titleSizes);
        t.codeColumns = std::move(c.codeColumns);
        t.numberColumns = std::move(c.numberColumns);
        return t;
    }

private:
    static const Row& rowOf(const RowList& source, std::uint32_t at)
    {
        return *static_cast<const Row*>(source[at].get());
    }

    // Asks the processor for every cache line of a row, the key may read any of its fields.
    static void prefetchRow(const void* row)
    {
        const char* p = static_cast<const char*>(row);
        for (std::size_t offset = 0; offset < std::min<std::size_t>(sizeof(Row), 512); offset += 64)
            __builtin_prefetch(p + offset);
    }

    // How the table sorts with one comparator: by its keys, computed once per sort, when it
    // compares keys; else with the comparator itself.
    static RowSorter sorter(typename CustomTableConfig<Row>::Comparator cmp)
    {
        if (!cmp)
            return {};
        if (const auto* byKey = cmp.template target<KeyComparator<Row>>())
            return [key = byKey->key, ascending = byKey->ascending](const RowList& source, std::vector<std::uint32_t>& at) {
                StableKeyOrder keys;
                keys.reserve(at.size());
                // The rows lie anywhere in memory: ask for a row a few steps ahead of its key.
                constexpr std::size_t ahead = 8;
                for (std::size_t k = 0; k < at.size(); ++k) {
                    if (k + ahead < at.size())
                        prefetchRow(source[at[k + ahead]].get());
                    keys.add(key(rowOf(source, at[k])));
                }
                const std::vector<std::uint32_t> order = keys.order(ascending);
                std::vector<std::uint32_t> sorted(at.size());
                for (std::size_t i = 0; i < order.size(); ++i)
                    sorted[i] = at[order[i]];
                at = std::move(sorted);
            };
        return [cmp = std::move(cmp)](const RowList& source, std::vector<std::uint32_t>& at) {
            std::vector<std::pair<const Row*, std::uint32_t>> rows;
            rows.reserve(at.size());
            for (std::uint32_t i : at)
                rows.emplace_back(&rowOf(source, i), i);
            std::stable_sort(rows.begin(), rows.end(),
                             [&cmp](const auto& a, const auto& b) { return cmp(*a.first, *b.first) < 0; });
            for (std::size_t i = 0; i < rows.size(); ++i)
                at[i] = rows[i].second;
        };
    }
};

} // namespace znt::gui
