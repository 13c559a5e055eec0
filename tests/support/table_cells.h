#pragma once

#include "gui/tools/table/custom_table.h"
#include "gui/tools/table/table_delegate.h"
#include "gui/tools/table/table_model.h"

#include <QStyleOptionViewItem>
#include <QTableView>

namespace testing_support {

// The lines a text cell shows and their font, as its delegate lays them out where it stands.
inline znt::gui::TableDelegate::ShownText shownCell(znt::gui::CustomTableBase* table, int row, int column)
{
    QTableView* view = table->view();
    auto* delegate = qobject_cast<znt::gui::TableDelegate*>(view->itemDelegate());
    const QModelIndex index = table->model()->index(row, znt::gui::TableModel::FirstTextColumn + column - 1);
    QStyleOptionViewItem option;
    option.font = view->font();
    option.rect = view->visualRect(index);
    return delegate ? delegate->shownText(option, index) : znt::gui::TableDelegate::ShownText{};
}

} // namespace testing_support
