#pragma once

#include "gui/tools/table/table_config.h"

#include <QAbstractTableModel>

namespace znt::gui {

// The rows a table shows, as a Qt model: column 0 is the leading cell (the row's number),
// column 1 the selection cell, columns 2.. the text cells of the titles. A text is asked of
// `cellTexts` each time the view asks for it, never kept.
class TableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int LeadingColumn = 0;
    static constexpr int SelectionColumn = 1;
    static constexpr int FirstTextColumn = 2;

    TableModel(const TableConfig* config, std::shared_ptr<TableSelection> selection, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    const std::shared_ptr<ShownRows>& rows() const { return rows_; }
    const AnyRow& rowAt(int r) const { return (*rows_)[std::size_t(r)]; }
    // Shows a new list of rows.
    void setRows(ShownRows rows);
    // Shows the rows of `items` that pass `filter` with `text`, in their order. The old list's
    // storage is reused when nothing else holds that list.
    void setFilteredRows(const std::shared_ptr<const RowList>& items, const QString& text, const RowFilter& filter);
    // Sorts the shown list with `sorter` (rows that compare equal keep their order).
    void sortRows(const RowSorter& sorter);
    // The configuration or the selection changed: every cell redraws.
    void refresh();
    void configChanged(int oldColumnCount);

    // The text of the cell of row `r` in column number `column` (from 1), empty when missing.
    QString cellText(int r, int column) const;
    // Whether column number `column` (from 1) holds a code shown on one line.
    bool isCodeColumn(int column) const { return config_->codeColumns.contains(column); }
    // Whether the cells of column number `column` (from 1) break a date or a number only at its
    // spaces: in columns that take the width they need, and in the number columns of fixed
    // widths. Another column of fixed width breaks a number where it must, to show it whole.
    bool keepsNumbersWhole(int column) const
    {
        return !config_->hasFixedWidths() || config_->numberColumns.contains(column);
    }

    int hoveredRow() const { return hoveredRow_; }
    int hoveredColumn() const { return hoveredColumn_; }
    // Gives true when it changed.
    bool setHovered(int row, int column);

private:
    const TableConfig* config_;
    std::shared_ptr<TableSelection> selection_;
    std::shared_ptr<ShownRows> rows_;
    int hoveredRow_ = -1;
    int hoveredColumn_ = -1;
};

} // namespace znt::gui
