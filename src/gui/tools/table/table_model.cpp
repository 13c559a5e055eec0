#include "gui/tools/table/table_model.h"

#include <algorithm>

namespace znt::gui {

TableModel::TableModel(const TableConfig* config, std::shared_ptr<TableSelection> selection, QObject* parent)
    : QAbstractTableModel(parent), config_(config), selection_(std::move(selection)),
      rows_(std::make_shared<RowList>())
{
}

int TableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_->size());
}

int TableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : FirstTextColumn + config_->columnCount();
}

QString TableModel::cellText(int r, int column) const
{
    if (r < 0 || r >= rowCount() || !config_->cellTexts)
        return {};
    const QStringList texts = config_->cellTexts(rowAt(r).get());
    return column >= 1 && column <= texts.size() ? texts[column - 1] : QString();
}

QVariant TableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const int r = index.row();
    if (index.column() == LeadingColumn)
        return role == Qt::DisplayRole ? QVariant(QStringLiteral("  %1").arg(r + 1)) : QVariant();
    if (index.column() == SelectionColumn) {
        if (role != Qt::CheckStateRole)
            return {};
        return selection_->isSelected(rowAt(r).get()) ? Qt::Checked : Qt::Unchecked;
    }
    if (role != Qt::DisplayRole)
        return {};
    return cellText(r, index.column() - FirstTextColumn + 1);
}

void TableModel::setRows(std::shared_ptr<RowList> rows)
{
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void TableModel::setFilteredRows(const RowList& items, const std::function<bool(const void*)>& keep)
{
    beginResetModel();
    if (rows_.use_count() == 1)
        rows_->clear();
    else
        rows_ = std::make_shared<RowList>();
    rows_->reserve(items.size());
    for (const AnyRow& row : items)
        if (keep(row.get()))
            rows_->push_back(row);
    endResetModel();
}

void TableModel::sortRows(const AnyComparator& comparator)
{
    Q_EMIT layoutAboutToBeChanged();
    std::stable_sort(rows_->begin(), rows_->end(),
                     [&comparator](const AnyRow& a, const AnyRow& b) { return comparator(a.get(), b.get()) < 0; });
    Q_EMIT layoutChanged();
}

void TableModel::refresh()
{
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void TableModel::configChanged(int oldColumnCount)
{
    if (oldColumnCount != config_->columnCount()) {
        beginResetModel();
        endResetModel();
    } else {
        refresh();
    }
}

bool TableModel::setHovered(int row, int column)
{
    if (row == hoveredRow_ && column == hoveredColumn_)
        return false;
    const int old = hoveredRow_;
    hoveredRow_ = row;
    hoveredColumn_ = column;
    for (int r : {old, row})
        if (r >= 0 && r < rowCount())
            Q_EMIT dataChanged(index(r, 0), index(r, columnCount() - 1));
    return true;
}

} // namespace znt::gui
