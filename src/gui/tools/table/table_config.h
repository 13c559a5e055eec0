#pragma once

#include "gui/tools/table/table_selection.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace znt::gui {

// A comparator of two rows: negative, zero or positive.
using AnyComparator = std::function<int(const void*, const void*)>;

// The configuration of a table with its row type erased; `CustomTable<Row>` builds it from the
// typed one. The rows are shared, never copied.
struct TableConfig {
    std::function<std::vector<AnyComparator>(bool ascending)> sortFunctions;
    RowList items;
    std::function<QStringList(const void*)> cellTexts;
    std::function<QString(const void*)> scrollLabel; // empty: absent
    bool sortAscending = true;
    int sortColumn = 0; // from 1; any other value shows no arrow
    QStringList titles;

    bool exportable = false;
    std::function<QWidget*(int, const void*)> leadingColumn;
    // Given the shown rows and the selection themselves; awaited; true clears the search.
    std::function<QCoro::Task<bool>(QString, std::shared_ptr<RowList>, std::shared_ptr<TableSelection>)> onSearchSubmitted;
    std::function<void(const RowList&)> onSelected;
    std::function<QCoro::Task<void>(AnyRow, int)> onTapText;
    std::function<bool(const void*, const QString&)> searchBarFilter;
    std::optional<QString> searchBarHintText;
    std::optional<QList<double>> titleSizes;

    int columnCount() const { return int(titles.size()); }
};

} // namespace znt::gui
