/*
 * A table model whose first columns hold the row's number and its tick, and whose text columns
 * (from 1 in the config) come from TableConfig::cellTexts of each shown row. The shown rows are a
 * shared ShownRows: setRows and setFilteredRows replace them under a model reset, and sortRows
 * reorders them under a layout change. When another owner also holds the current ShownRows, a new
 * one is made rather than changing it in place. The hovered cell is kept here for the delegate,
 * and setHovered repaints the rows it leaves and enters.
 */
#include "gui/tools/table/table_model.h"


namespace znt::gui {

TableModel::TableModel(const TableConfig* config, std::shared_ptr<TableSelection> selection, QObject* parent)
    : QAbstractTableModel(parent), config_(config), selection_(std::move(selection)),
      rows_(std::make_shared<ShownRows>())
{
}

ShownRows ShownRows::all(std::shared_ptr<const RowList> rows)
{
    ShownRows shown;
    // Positions 0 to n-1: three rows give `at` {0, 1, 2}.
    shown.at.resize(rows->size());
    for (std::size_t i = 0; i < shown.at.size(); ++i)
        shown.at[i] = std::uint32_t(i);
    shown.source = std::move(rows);
    return shown;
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
    // Each cell asks for its whole row's texts, then keeps one of them.
    const QStringList texts = config_->cellTexts(rowAt(r).get());
    // A row giving fewer texts than there are columns shows empty cells.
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
        // The selection goes by the row's pointer, so a tick follows its row through a sort or a
        // search.
        return selection_->isSelected(rowAt(r).get()) ? Qt::Checked : Qt::Unchecked;
    }
    if (role != Qt::DisplayRole)
        return {};
    return cellText(r, index.column() - FirstTextColumn + 1);
}

void TableModel::setRows(ShownRows rows)
{
    beginResetModel();
    // Reused in place only while the model holds the sole reference, so a ShownRows handed out
    // keeps its contents.
    if (rows_.use_count() == 1)
        *rows_ = std::move(rows);
    else
        rows_ = std::make_shared<ShownRows>(std::move(rows));
    endResetModel();
}

void TableModel::setFilteredRows(const std::shared_ptr<const RowList>& items, const QString& text, const RowFilter& filter)
{
    beginResetModel();
    if (rows_.use_count() != 1)
        rows_ = std::make_shared<ShownRows>();
    rows_->source = items;
    rows_->at.clear();
    // Room for every row, as at most all of them pass.
    rows_->at.reserve(items->size());
    filter(*items, text, rows_->at);
    endResetModel();
}

void TableModel::sortRows(const RowSorter& sorter)
{
    // A layout change, not a reset: the same rows stay and only their order moves.
    Q_EMIT layoutAboutToBeChanged();
    sorter(*rows_->source, rows_->at);
    Q_EMIT layoutChanged();
}

void TableModel::refresh()
{
    // An empty model is skipped, as index(-1, …) would be invalid.
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void TableModel::configChanged(int oldColumnCount)
{
    // A new number of columns needs a reset so that views rebuild their columns; the same number
    // needs only a repaint.
    if (oldColumnCount != config_->columnCount()) {
        beginResetModel();
        endResetModel();
    } else {
        refresh();
    }
}

bool TableModel::setHovered(int row, int column)
{
    // False when nothing changed, so the caller can skip its repaint.
    if (row == hoveredRow_ && column == hoveredColumn_)
        return false;
    const int old = hoveredRow_;
    hoveredRow_ = row;
    hoveredColumn_ = column;
    // Both the row left and the row entered repaint; -1, for no row, is skipped.
    for (int r : {old, row})
        if (r >= 0 && r < rowCount())
            Q_EMIT dataChanged(index(r, 0), index(r, columnCount() - 1));
    return true;
}

} // namespace znt::gui
