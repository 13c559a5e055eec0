/*
 * Builds the table settings of the stock pages from the shared column definitions in `stock`. Each
 * function moves the rows in and adds the cell texts, comparators, titles and a scroll label. It
 * sets an ascending sort on the creation-date column. Pages then add their own actions to the
 * returned config.
 */
#include "gui/pages/stock/stock_tables.h"

#include "gui/tools/table/custom_table.h"
#include "stock/stock_columns.h"

namespace znt::gui {

namespace {
// Index of "Date de création" in both title lists; both configurations open sorted on it, oldest
// first.
constexpr int kDateColumn = 4;
constexpr int kImeiColumn = 5; // of the device rows
}

CustomTableConfig<InOutOperation> movementTableConfig(std::vector<InOutOperationPtr> rows)
{
    CustomTableConfig<InOutOperation> c;
    c.sortFunctions = stock::operationComparators;
    c.items = std::move(rows);
    c.cellTexts = stock::operationCells;
    c.scrollLabel = [](const InOutOperation& o) { return stock::shortDateText(o.creationDate); };
    c.sortAscending = true;
    c.sortColumn = kDateColumn;
    c.titles = stock::operationTitles();
    return c;
}

CustomTableConfig<DeviceOperation> deviceRowTableConfig(std::vector<DeviceOperationPtr> rows)
{
    CustomTableConfig<DeviceOperation> c;
    c.sortFunctions = stock::deviceOperationComparators;
    c.items = std::move(rows);
    c.cellTexts = stock::deviceOperationCells;
    // A row without an IMEI gets an empty scroll label rather than failing.
    c.scrollLabel = [](const DeviceOperation& r) { return r.imei.value_or(QString()); };
    c.sortAscending = true;
    c.sortColumn = kDateColumn;
    c.titles = stock::deviceOperationTitles();
    c.codeColumns = {kImeiColumn};
    return c;
}

} // namespace znt::gui
