/*
 * Builds a table's header row: a blank cell, the select-all cell, a gap, then one TitleCell per
 * title and a stretching spacer. setTitles rebuilds the title cells and the spacer on each call,
 * so setSort and setTitleWidths act on the cells of its latest call. Taps on a title or on the
 * select-all box are only passed on as signals; the table sets the box's state back through
 * setSelectAllState.
 */
#include "gui/tools/table/table_header.h"

#include "gui/tools/table/title_cell.h"

#include <QCheckBox>
#include <QHBoxLayout>

namespace znt::gui {

namespace {
// A three-state box whose state only the table sets: a press reports itself and changes nothing.
class SelectAllBox : public QCheckBox {
public:
    // Three states, so that a partial selection shows as mixed.
    SelectAllBox() { setTristate(true); }

protected:
    // Empty: a press changes nothing, `clicked` still fires, and the table chooses the new state.
    void nextCheckState() override {}
};
} // namespace

TableHeader::TableHeader(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("tableHeader"));
    setFixedHeight(52);
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    // The blank cell above the row numbers.
    layout_->addSpacing(40);
    selectCell_ = new QWidget;
    selectCell_->setFixedWidth(50);
    auto* cellLayout = new QHBoxLayout(selectCell_);
    cellLayout->setContentsMargins(0, 0, 0, 0);
    selectAll_ = new SelectAllBox;
    selectAll_->setObjectName(QStringLiteral("selectAll"));
    selectAll_->setToolTip(QStringLiteral("Sélectionner ou désélectionner toutes les lignes"));
    cellLayout->addWidget(selectAll_, 0, Qt::AlignCenter);
    connect(selectAll_, &QCheckBox::clicked, this, &TableHeader::selectAllTapped);
    layout_->addWidget(selectCell_);
    layout_->addSpacing(TitleGap);
}

void TableHeader::setTitles(const QStringList& titles, bool withSelection)
{
    selectCell_->setVisible(withSelection);
    // Deleting a widget takes it out of the layout too.
    qDeleteAll(cells_);
    cells_.clear();
    // The spacer is no widget: it is removed and deleted by hand, then added again after the new
    // cells so that it stays last.
    if (trailing_) {
        layout_->removeItem(trailing_);
        delete trailing_;
    }
    for (int i = 0; i < titles.size(); ++i) {
        // Columns count from 1, as setSort and TableConfig::sortColumn do.
        auto* cell = new TitleCell(i + 1, titles[i]);
        connect(cell, &TitleCell::tapped, this, &TableHeader::titleTapped);
        // Stretch 1 each: without fixed widths the titles share the room equally.
        layout_->addWidget(cell, 1);
        cells_.append(cell);
    }
    // Takes what fixed title widths leave over.
    trailing_ = new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum);
    layout_->addItem(trailing_);
}

void TableHeader::setSort(int column, bool ascending)
{
    for (TitleCell* cell : cells_)
        cell->setSort(cell->column() == column, ascending);
}

void TableHeader::setTitleWidths(const QList<int>& widths)
{
    for (int i = 0; i < cells_.size(); ++i) {
        // Widths past the last cell are ignored; a cell past the last width loses any earlier
        // fixed width, and a negative width becomes 0.
        if (i < widths.size()) {
            cells_[i]->setFixedWidth(std::max(0, widths[i]));
        } else {
            cells_[i]->setMinimumWidth(0);
            cells_[i]->setMaximumWidth(QWIDGETSIZE_MAX);
        }
    }
}

int TableHeader::columnWidthFor(int i) const
{
    // A title 80 wide with its arrow gives 90; an index out of range gives 0.
    return i >= 0 && i < cells_.size() ? TitleGap + cells_[i]->widthWithArrow() : 0;
}

void TableHeader::setSelectAllState(Qt::CheckState state) { selectAll_->setCheckState(state); }

} // namespace znt::gui
