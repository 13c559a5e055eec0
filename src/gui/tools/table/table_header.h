#pragma once

#include <QList>
#include <QWidget>

class QCheckBox;
class QHBoxLayout;
class QSpacerItem;

namespace znt::gui {

class TitleCell;

// The header of a table, 52 high: an empty cell 40 wide above the row numbers, the select-all
// box in a cell 50 wide when the table has a selection column, a gap of 10, then one title
// cell per column.
class TableHeader : public QWidget {
    Q_OBJECT
public:
    // The gap before the first title: each title starts this far into its column, as the cell
    // texts do after their margin.
    static constexpr int TitleGap = 10;

    explicit TableHeader(QWidget* parent = nullptr);

    void setTitles(const QStringList& titles, bool withSelection);
    void setSort(int column, bool ascending);
    // Fixed widths of the title cells; empty: they share the width equally.
    void setTitleWidths(const QList<int>& widths);
    // The least width of the column of title i (from 0): the gap, the title and its arrow
    // whole; the next title starts after the same gap.
    int columnWidthFor(int i) const;
    // Shows the select-all box unticked (0), mixed (1) or ticked (2).
    void setSelectAllState(Qt::CheckState state);

    QCheckBox* selectAllBox() const { return selectAll_; }
    const QList<TitleCell*>& titleCells() const { return cells_; }

Q_SIGNALS:
    void titleTapped(int column);
    void selectAllTapped();

private:
    QHBoxLayout* layout_;
    QWidget* selectCell_;
    QCheckBox* selectAll_;
    QList<TitleCell*> cells_;
    QSpacerItem* trailing_ = nullptr;
};

} // namespace znt::gui
