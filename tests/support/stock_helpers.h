#pragma once

// Driving the stock pages' tables and dialogs in tests.

#include "gui/tools/overlay.h"
#include "gui/tools/table/custom_table.h"
#include "gui/tools/table/table_header.h"
#include "gui/tools/table/table_model.h"
#include "gui/tools/table/title_cell.h"

#include <QTableView>
#include <QTest>

namespace testing_support {

// A click on the cell of the shown row `row` (from 0) in column `column` (from 1).
inline void clickCell(znt::gui::CustomTableBase* table, int row, int column)
{
    QTableView* view = table->view();
    const QModelIndex index = table->model()->index(row, znt::gui::TableModel::FirstTextColumn + column - 1);
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
}

// A click on the title of column `column` (from 1).
inline void clickTitle(znt::gui::CustomTableBase* table, int column)
{
    QTest::mouseClick(table->header()->titleCells()[column - 1], Qt::LeftButton);
}

// "column:up" or "column:down" for the column carrying the arrow; "" when none does.
inline std::string sortArrow(znt::gui::CustomTableBase* table)
{
    const auto& cells = table->header()->titleCells();
    for (int i = 0; i < cells.size(); ++i)
        if (cells[i]->isSorted())
            return std::to_string(i + 1) + (cells[i]->arrowUp() ? ":up" : ":down");
    return {};
}

// Column `column` (from 1) of every shown row.
inline QStringList columnTexts(znt::gui::CustomTableBase* table, int column)
{
    QStringList out;
    for (int r = 0; r < table->model()->rowCount(); ++r)
        out << table->model()->cellText(r, column);
    return out;
}

// The table of type Row inside an open dialog or page, by object name.
template <class Row>
znt::gui::CustomTable<Row>* tableIn(const QWidget* where, const QString& name)
{
    return where ? where->findChild<znt::gui::CustomTable<Row>*>(name) : nullptr;
}

} // namespace testing_support
