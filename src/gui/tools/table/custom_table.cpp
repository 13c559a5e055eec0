/*
 * Builds a searchable, sortable, selectable table from a TableConfig: a search row with an export
 * button, a header that scrolls sideways with the rows, a count line, and a QTableView with a
 * labelled scroll bar beside it. The shown rows live in a TableModel that shares config_ and a
 * TableSelection with this widget. Searching, sorting and selecting change the model, then refresh
 * the count, the header's select-all tick and the hovered row's leading widget. Page callbacks are
 * copied before they are called, and started tasks go through a guarded pointer, because a
 * callback may replace the configuration or the table may be destroyed meanwhile.
 */
#include "gui/tools/table/custom_table.h"

#include "error.h"
#include "gui/tools/table/export_button.h"
#include "gui/tools/table/labelled_scroll_bar.h"
#include "gui/tools/table/search_bar.h"
#include "gui/tools/table/table_delegate.h"
#include "gui/tools/table/table_export.h"
#include "gui/tools/table/table_header.h"
#include "gui/tools/table/table_model.h"
#include "gui/tools/toast.h"
#include "util/console.h"
#include "util/global_values.h"

#include <QClipboard>
#include <QEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>
#include <cmath>

namespace znt::gui {

namespace {

constexpr int LeadingWidth = 40;
constexpr int SelectionWidth = 50;
constexpr int RowHeight = 48;
constexpr int MaxDraggableRows = 500;
constexpr int ImeiLength = 15;

void printError(const std::exception& e) { printLine(errorText(e)); }

// Runs a task started by the user to its end; its failure goes to the console.
QCoro::Task<void> runGuarded(std::function<QCoro::Task<void>()> start)
{
    try {
        co_await start();
    } catch (const std::exception& e) {
        printError(e);
    }
}

} // namespace

QString tableCountText(int shown, int selected)
{
    // With nothing selected the label counts shown rows, otherwise selected ones; "1" takes the
    // singular, while 0 and 2 or more take the plural.
    if (selected == 0)
        return QStringLiteral("%1 %2").arg(shown).arg(shown == 1 ? QStringLiteral("résultat") : QStringLiteral("résultats"));
    return QStringLiteral("%1 %2").arg(selected).arg(selected == 1 ? QStringLiteral("élément sélectionné")
                                                                   : QStringLiteral("éléments sélectionnés"));
}

std::optional<int> scrollLabelPosition(double v, int shown)
{
    if (shown <= 10)
        return std::nullopt;
    // This reduces to ceil((v - 52) / 47.8). For example, v = 100 with 20 rows gives ceil(1.004) =
    // 2; any v at or below 4.2 gives a negative value and so no label.
    const double p = std::ceil((v - 52.0) / (47.8 * shown) * shown);
    if (!(p >= 0 && p < shown))
        return std::nullopt;
    return int(p);
}

// Columns whose least width exceeds an even share keep exactly their least width, and the others
// split what is left evenly. For example, width 301 with least [50, 200, 20] first fixes column 1
// at 200, leaving 101 for two columns, so the result is [50, 200, 51].
QList<int> shareColumnWidths(int width, const QList<int>& least)
{
    const int n = int(least.size());
    QList<int> widths(n, -1); // -1: shares what is left
    int left = std::max(0, width);
    int sharing = n;
    // A column taken out raises no other column's share: repeat until none needs more.
    for (bool changed = true; changed && sharing > 0;) {
        changed = false;
        // The share stays fixed for a whole pass; a column taken out lowers the share of the next
        // pass, so the loop runs again until a pass removes none.
        const int share = left / sharing;
        for (int i = 0; i < n; ++i) {
            if (widths[i] < 0 && least[i] > share) {
                widths[i] = least[i];
                left = std::max(0, left - least[i]);
                --sharing;
                changed = true;
            }
        }
    }
    int last = -1;
    for (int i = 0; i < n; ++i) {
        if (widths[i] < 0) {
            // Reached only while sharing is above zero, because a column is still unassigned here.
            widths[i] = left / sharing;
            last = i;
        }
    }
    // The remainder of the division goes to the last sharing column, so the widths add up to the
    // width left.
    if (last >= 0)
        widths[last] += left % sharing;
    return widths;
}

CustomTableBase::CustomTableBase(TableConfig config, QWidget* parent)
    : QWidget(parent), config_(std::move(config)), selection_(std::make_shared<TableSelection>())
{
    setObjectName(QStringLiteral("customTable"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    searchRow_ = new QWidget;
    searchRow_->setObjectName(QStringLiteral("searchRow"));
    auto* searchLayout = new QHBoxLayout(searchRow_);
    searchLayout->setContentsMargins(0, 10, 0, 10);
    searchLayout->addWidget(new QWidget, 1);
    searchBar_ = new SearchBar(QString());
    searchLayout->addWidget(searchBar_, 8);
    exportButton_ = new ExportButton(false);
    searchLayout->addWidget(exportButton_, 1);
    root->addWidget(searchRow_);
    connect(searchBar_, &SearchBar::edited, this, &CustomTableBase::applySearchText);
    connect(searchBar_, &SearchBar::clearPressed, this, &CustomTableBase::clearSearch);
    connect(searchBar_, &SearchBar::submitted, this, [this] {
        // The table is reached only through a guarded pointer, so a table destroyed before the
        // task resumes is skipped.
        QPointer<CustomTableBase> self(this);
        runGuarded([self]() -> QCoro::Task<void> {
            if (self)
                co_await self->submitSearch();
        });
    });
    connect(exportButton_, &ExportButton::pressed, this, [this] {
        QPointer<CustomTableBase> self(this);
        runGuarded([self]() -> QCoro::Task<void> {
            if (self)
                co_await self->exportData();
        });
    });

    // The header scrolls sideways with the rows: it is as wide as they are, moved by their scroll.
    headerBox_ = new QWidget;
    headerBox_->setObjectName(QStringLiteral("tableHeaderBox"));
    header_ = new TableHeader(headerBox_);
    // The header is placed by hand in this box, not by a layout, so the box takes its height from
    // it.
    headerBox_->setFixedHeight(header_->height());
    // As wide as the rows, which leave the scrollbar's width beside them.
    auto* headerRow = new QHBoxLayout;
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(0);
    headerRow->addWidget(headerBox_);
    // The rows lose the labelled scroll bar's width beside them, so the header row leaves the same
    // gap and both end at the same x.
    headerRow->addSpacing(LabelledScrollBar::Width);
    root->addLayout(headerRow);
    connect(header_, &TableHeader::titleTapped, this, &CustomTableBase::sortByColumn);
    connect(header_, &TableHeader::selectAllTapped, this, &CustomTableBase::tapSelectAll);

    auto* dividerBox = new QWidget;
    auto* dividerLayout = new QHBoxLayout(dividerBox);
    dividerLayout->setContentsMargins(LeadingWidth, 0, LeadingWidth, 0);
    auto* divider = new QFrame;
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(QColor::fromRgba(colors::blackColor).name()));
    dividerLayout->addWidget(divider);
    root->addWidget(dividerBox);
    root->addSpacing(5);

    countLabel_ = new QLabel;
    countLabel_->setObjectName(QStringLiteral("tableCount"));
    countLabel_->setAlignment(Qt::AlignCenter);
    countLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(colors::greyColor).name()));
    root->addWidget(countLabel_);

    listArea_ = new QWidget;
    auto* grid = new QGridLayout(listArea_);
    grid->setContentsMargins(0, 0, 0, 0);
    view_ = new QTableView;
    view_->setObjectName(QStringLiteral("tableRows"));
    view_->setFrameShape(QFrame::NoFrame);
    view_->setShowGrid(false);
    // Ticks are kept in selection_ and toggled by clicks, not by the view's own selection.
    view_->setSelectionMode(QAbstractItemView::NoSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setFocusPolicy(Qt::NoFocus);
    view_->setMouseTracking(true);
    view_->setWordWrap(false);
    view_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The vertical bar stays hidden; LabelledScrollBar below is given the view's own vertical
    // scroll bar and is shown in its place.
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Columns that need more than the table's width are reached by scrolling sideways: a thin
    // bar in the first colour on a light grey groove.
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view_->horizontalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:horizontal { height: 10px; background: %1; border: none; border-radius: 5px; margin: 2px 0; }"
                       " QScrollBar::handle:horizontal { background: %2; border-radius: 5px; min-width: 40px; }"
                       " QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; border: none; }"
                       " QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: none; }")
            .arg(QColor::fromRgba(colors::greyLightColor).name(), QColor::fromRgba(colors::firstColor).name()));
    view_->horizontalHeader()->hide();
    view_->verticalHeader()->hide();
    // Row heights and column widths are fixed here and set only by updateColumnWidths.
    view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view_->verticalHeader()->setDefaultSectionSize(RowHeight);
    view_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view_->horizontalHeader()->setMinimumSectionSize(0);
    view_->setStyleSheet(QStringLiteral("QTableView { background: white; }"));
    model_ = new TableModel(&config_, selection_, this);
    delegate_ = new TableDelegate(model_, this);
    view_->setModel(model_);
    view_->setItemDelegate(delegate_);
    // A viewport resize, for example when the horizontal bar appears, changes the room for columns
    // without resizing this widget.
    view_->viewport()->installEventFilter(this);
    grid->addWidget(view_, 0, 0);
    // Moving the header left by the rows' horizontal scroll keeps each title over its column.
    connect(view_->horizontalScrollBar(), &QScrollBar::valueChanged, header_, [this](int x) { header_->move(-x, 0); });
    // Beside the rows, not over them: no cell lies under it.
    scrollBar_ = new LabelledScrollBar(view_->verticalScrollBar(), listArea_);
    grid->setSpacing(0);
    grid->addWidget(scrollBar_, 0, 1);
    scrollBar_->setLabelFor([this](double v) { return scrollLabelText(v); });
    root->addWidget(listArea_, 1);

    connect(view_, &QTableView::entered, this, [this](const QModelIndex& index) {
        // The leading and selection columns do not change the hovered cell.
        if (index.column() < TableModel::FirstTextColumn)
            return;
        // Model columns become 1-based text columns: FirstTextColumn maps to 1. A new leading
        // widget is built only when the hover actually changed.
        if (model_->setHovered(index.row(), index.column() - TableModel::FirstTextColumn + 1))
            updateLeadingWidget();
    });
    connect(view_, &QTableView::clicked, this,
            [this](const QModelIndex& index) { onCellClicked(index.row(), index.column()); });

    // The view gets its columns before the first rows are shown.
    applyConfigToView();
    showAllItems();
}

CustomTableBase::~CustomTableBase() = default;

const ShownRows& CustomTableBase::shownRowList() const { return *model_->rows(); }

void CustomTableBase::setConfig(TableConfig config)
{
    // The old column count is taken before the move, so the model can compare it with the new
    // configuration.
    const int oldColumns = config_.columnCount();
    config_ = std::move(config);
    applyConfigToView();
    model_->configChanged(oldColumns);
    // The remembered row may no longer exist under the new configuration, so updateLeadingWidget
    // starts from no row.
    leadingWidgetRow_ = -1;
    updateLeadingWidget();
    updateCount();
}

void CustomTableBase::applyConfigToView()
{
    // Tables without a search filter show neither the search row nor the export button.
    const bool searchable = bool(config_.searchBarFilter);
    searchRow_->setVisible(searchable);
    searchBar_->setHint(config_.searchBarHintText.value_or(QStringLiteral("Rechercher...")));
    exportButton_->setExportable(searchable && config_.exportable);
    header_->setTitles(config_.titles, bool(config_.onSelected));
    header_->setSort(config_.sortColumn, config_.sortAscending);
    // The tick column exists only when the page listens for selections.
    view_->setColumnHidden(TableModel::SelectionColumn, !config_.onSelected);
    updateColumnWidths();
}

QString CustomTableBase::countText() const
{
    return tableCountText(int(shownRowList().size()), selection_->selectedCount());
}

QString CustomTableBase::scrollLabelText(double v) const
{
    const std::optional<int> p = scrollLabelPosition(v, int(shownRowList().size()));
    if (!p)
        return {};
    // The label is the page's own text for the row at that position, or the position itself.
    if (config_.scrollLabel)
        return config_.scrollLabel(shownRowList().get(std::size_t(*p)));
    return QString::number(*p);
}

void CustomTableBase::showAllItems()
{
    model_->setRows(ShownRows::all(config_.items));
    rowsShown();
}

void CustomTableBase::rowsShown()
{
    // The thumb is 60 high for up to 500 shown rows and 0 above that.
    scrollBar_->setThumbHeight(int(shownRowList().size()) <= MaxDraggableRows ? 60 : 0);
    leadingWidgetRow_ = -1;
    updateLeadingWidget();
    updateCount();
}

void CustomTableBase::sortByColumn(int column)
{
    // Every tap flips the direction, including a tap on a different column. The header shows the
    // new sort even when no sorter exists for that column.
    config_.sortAscending = !config_.sortAscending;
    config_.sortColumn = column;
    header_->setSort(column, config_.sortAscending);
    if (!config_.sortFunctions)
        return;
    const std::vector<RowSorter> sorters = config_.sortFunctions(config_.sortAscending);
    // Title columns are 1-based, so column 3 uses sorters[2]; column 0 or one past the list is
    // ignored.
    if (column < 1 || column > int(sorters.size()) || !sorters[std::size_t(column - 1)])
        return;
    // The leading view belongs to a position, not to a row: it is built again after the sort.
    if (leadingWidgetRow_ >= 0)
        view_->setIndexWidget(model_->index(leadingWidgetRow_, TableModel::LeadingColumn), nullptr);
    leadingWidgetRow_ = -1;
    model_->sortRows(sorters[std::size_t(column - 1)]);
    updateLeadingWidget();
}

void CustomTableBase::applySearchText(const QString& text)
{
    searchText_ = text;
    if (config_.searchBarFilter) {
        model_->setFilteredRows(config_.items, text, config_.searchBarFilter);
        rowsShown();
    } else {
        // Without a filter, any search text shows every item.
        showAllItems();
    }
}

void CustomTableBase::clearSearch()
{
    searchBar_->field()->clear();
    searchText_.clear();
    showAllItems();
}

QCoro::Task<void> CustomTableBase::submitSearch()
{
    if (!config_.onSearchSubmitted)
        co_return;
    QPointer<CustomTableBase> self(this);
    // The page may hand over a new configuration meanwhile, which destroys the one in config_.
    const auto onSearchSubmitted = config_.onSearchSubmitted;
    bool clear = false;
    try {
        // The callback receives the typed text, the shown rows and the shared selection, and
        // answers whether the search field should be emptied.
        clear = co_await onSearchSubmitted(searchBar_->field()->text(), model_->rows(), selection_);
    } catch (const std::exception& e) {
        printError(e);
    }
    // The table may have been destroyed while the callback ran; nothing further may touch members
    // then.
    if (!self)
        co_return;
    if (clear) {
        clearSearch();
        searchBar_->field()->setFocus();
    }
    // Ticks the callback made show now.
    selectionChanged(false);
}

void CustomTableBase::toggleRow(int r)
{
    if (r < 0 || r >= int(shownRowList().size()))
        return;
    selection_->toggle(shownRowList()[std::size_t(r)]);
    selectionChanged(true);
}

void CustomTableBase::tapSelectAll()
{
    // With nothing ticked, every shown row is ticked; with anything ticked, the whole selection is
    // cleared.
    if (selection_->selectedCount() == 0) {
        const ShownRows& shown = shownRowList();
        for (std::size_t i = 0; i < shown.size(); ++i)
            selection_->set(shown[i], true);
    } else {
        selection_->clearAll();
    }
    selectionChanged(true);
}

void CustomTableBase::selectionChanged(bool tellPage)
{
    // Only the selection column is repainted; an empty model emits nothing, since index(-1) would
    // be invalid.
    if (model_->rowCount() > 0)
        Q_EMIT model_->dataChanged(model_->index(0, TableModel::SelectionColumn),
                                   model_->index(model_->rowCount() - 1, TableModel::SelectionColumn));
    updateCount();
    if (tellPage && config_.onSelected) {
        const auto onSelected = config_.onSelected; // the page may hand over a new configuration in it
        onSelected(selection_->selectedRows());
    }
}

void CustomTableBase::updateCount()
{
    countLabel_->setText(countText());
    const int k = selection_->selectedCount();
    const int n = int(shownRowList().size());
    // For example, 3 of 10 ticked is partial and 10 of 10 is checked; with no rows shown, 0 of 0
    // tests k first and so is unchecked.
    header_->setSelectAllState(k == 0 ? Qt::Unchecked : k == n ? Qt::Checked : Qt::PartiallyChecked);
}

QCoro::Task<void> CustomTableBase::tapCell(int r, int column)
{
    if (r < 0 || r >= int(shownRowList().size()))
        co_return;
    // A page that handles taps replaces the default, which copies the cell's text to the clipboard
    // and shows it in a toast.
    if (config_.onTapText) {
        auto onTapText = config_.onTapText; // the configuration may be handed over meanwhile
        co_await onTapText(shownRowList()[std::size_t(r)], column);
        co_return;
    }
    const QString text = model_->cellText(r, column);
    QGuiApplication::clipboard()->setText(text);
    showToast(this, QStringLiteral("Copié dans le presse papier :\n") + text);
}

QCoro::Task<void> CustomTableBase::exportData()
{
    co_await exportTableRows(this, config_.titles, config_.cellTexts, shownRowList());
}

void CustomTableBase::onCellClicked(int modelRow, int modelColumn)
{
    // Clicks on the tick column do nothing unless the page listens for selections.
    if (modelColumn == TableModel::SelectionColumn) {
        if (config_.onSelected)
            toggleRow(modelRow);
        return;
    }
    if (modelColumn < TableModel::FirstTextColumn)
        return;
    QPointer<CustomTableBase> self(this);
    // Converted to the same 1-based text column that onTapText and the sorters use.
    const int column = modelColumn - TableModel::FirstTextColumn + 1;
    runGuarded([self, modelRow, column]() -> QCoro::Task<void> {
        if (self)
            co_await self->tapCell(modelRow, column);
    });
}

void CustomTableBase::updateLeadingWidget()
{
    const int hovered = model_->hoveredRow();
    // The old widget is removed only when the hover moved; the bound check skips a row that no
    // longer exists after the rows changed.
    if (leadingWidgetRow_ >= 0 && leadingWidgetRow_ != hovered && leadingWidgetRow_ < model_->rowCount())
        view_->setIndexWidget(model_->index(leadingWidgetRow_, TableModel::LeadingColumn), nullptr);
    leadingWidgetRow_ = -1;
    if (!config_.leadingColumn || hovered < 0 || hovered >= model_->rowCount())
        return;
    // The page builds the widget for the hovered row; returning null leaves that row without one.
    QWidget* widget = config_.leadingColumn(hovered, shownRowList()[std::size_t(hovered)]);
    if (!widget)
        return;
    view_->setIndexWidget(model_->index(hovered, TableModel::LeadingColumn), widget);
    leadingWidgetRow_ = hovered;
}

void CustomTableBase::updateColumnWidths()
{
    const int n = config_.columnCount();
    const int selection = config_.onSelected ? SelectionWidth : 0;
    view_->setColumnWidth(TableModel::LeadingColumn, LeadingWidth);
    view_->setColumnWidth(TableModel::SelectionColumn, SelectionWidth);
    QList<int> widths;
    if (config_.hasFixedWidths()) {
        // Each fixed size is reduced by 100/n: for example, 4 columns with a size of 150 give 125.
        for (double size : *config_.titleSizes)
            widths.append(int(std::lround(size - 100.0 / n)));
    } else {
        // A column holding codes has room for an IMEI at the cells' size, besides its title.
        const int code = TableDelegate::codeCellWidth(QString(ImeiLength, QLatin1Char('0')), view_->font());
        QList<int> least;
        for (int i = 0; i < n; ++i)
            least.append(std::max(header_->columnWidthFor(i), model_->isCodeColumn(i + 1) ? code : 0));
        widths = shareColumnWidths(view_->viewport()->width() - LeadingWidth - selection, least);
    }
    header_->setTitleWidths(widths);
    int rowsWidth = LeadingWidth + selection;
    for (int i = 0; i < n; ++i) {
        view_->setColumnWidth(TableModel::FirstTextColumn + i, widths[i]);
        rowsWidth += widths[i];
    }
    // Each title starts its gap into its column, the last one ends as far past the rows.
    header_->setGeometry(-view_->horizontalScrollBar()->value(), 0,
                         std::max(view_->viewport()->width(), rowsWidth + TableHeader::TitleGap), header_->height());
}

void CustomTableBase::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateColumnWidths();
}

bool CustomTableBase::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view_->viewport() && event->type() == QEvent::Resize)
        updateColumnWidths();
    // The resize is only observed, never consumed, so the viewport still handles it itself.
    return QWidget::eventFilter(watched, event);
}

} // namespace znt::gui
