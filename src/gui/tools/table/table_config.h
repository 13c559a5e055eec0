#pragma once

#include "gui/tools/table/table_selection.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace znt::gui {

// The rows a table shows: positions in a list of rows held with them (the items they were
// taken from), so that a search or a sort moves numbers and never a row's ownership.
struct ShownRows {
    std::shared_ptr<const RowList> source = std::make_shared<const RowList>();
    std::vector<std::uint32_t> at;

    std::size_t size() const { return at.size(); }
    bool empty() const { return at.empty(); }
    const AnyRow& operator[](std::size_t i) const { return (*source)[at[i]]; }
    const void* get(std::size_t i) const { return (*source)[at[i]].get(); }
    // Every row of `rows`, in their order.
    static ShownRows all(std::shared_ptr<const RowList> rows);
};

// Sorts the positions of rows of `source` in place, stably, in the order of one column.
using RowSorter = std::function<void(const RowList& source, std::vector<std::uint32_t>& at)>;
// Puts the positions of the rows of `items` that pass the search text in `out`, in their order.
using RowFilter = std::function<void(const RowList& items, const QString& text, std::vector<std::uint32_t>& out)>;

// The configuration of a table with its row type erased; `CustomTable<Row>` builds it from the
// typed one. The rows are shared, never copied.
struct TableConfig {
    std::function<std::vector<RowSorter>(bool ascending)> sortFunctions;
    std::shared_ptr<const RowList> items = std::make_shared<const RowList>();
    std::function<QStringList(const void*)> cellTexts;
    std::function<QString(const void*)> scrollLabel; // empty: absent
    bool sortAscending = true;
    int sortColumn = 0; // from 1; any other value shows no arrow
    QStringList titles;

    bool exportable = false;
    std::function<QWidget*(int, AnyRow)> leadingColumn;
    // Given the shown rows and the selection themselves; awaited; true clears the search.
    std::function<QCoro::Task<bool>(QString, std::shared_ptr<const ShownRows>, std::shared_ptr<TableSelection>)> onSearchSubmitted;
    std::function<void(const RowList&)> onSelected;
    std::function<QCoro::Task<void>(AnyRow, int)> onTapText;
    RowFilter searchBarFilter;
    std::optional<QString> searchBarHintText;
    // Fixed column widths. Without them (or not one per title) the columns share the width,
    // each at least as wide as its title with its arrow (a code column as an IMEI too), and a
    // date or a number in a cell breaks only at its spaces.
    std::optional<QList<double>> titleSizes;
    // Columns (from 1) that hold a code (an IMEI, a number, an amount): shown on one line,
    // smaller down to 11 pixels when the cell is narrow, else cut at the right.
    QList<int> codeColumns;
    // Columns (from 1) of fixed widths whose dates and numbers break only at their spaces, as
    // in every column of a table whose columns take the width they need (the other columns of
    // fixed widths break a word where it must, an e-mail address holding digits for one).
    QList<int> numberColumns;

    int columnCount() const { return int(titles.size()); }
    bool hasFixedWidths() const { return titleSizes && titleSizes->size() == columnCount(); }
};

} // namespace znt::gui
