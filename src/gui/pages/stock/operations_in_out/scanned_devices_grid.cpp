/*
 * Lays out the scanned devices as cells on a plain container inside a vertical scroll area and
 * lets the operator remove or reorder them. setDevices rebuilds every cell and records the widest
 * least cell width among the devices. placeCells then derives the column count, the cell size and
 * each cell's place, and sizes the container to the rows. A click on a cell's box emits
 * removeRequested. A press held kDragDelayMs lets the cell follow the pointer, marking the place
 * under it through indexAt and showDropTarget; release emits moveRequested or snaps the cell back.
 * The grid never edits the list itself.
 */
#include "gui/pages/stock/operations_in_out/scanned_devices_grid.h"

#include "gui/tools/fitted_font.h"
#include "gui/tools/icons.h"
#include "util/global_values.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cmath>

namespace znt::gui {

namespace {

// Gap between cells both across and down; columnCount uses it too when testing how many
// least-width cells fit.
constexpr int kSpacing = 8;
// A cell's texts: the code, bold, and under it the brand and model, each on its line at these
// sizes, smaller down to the least one when the cell is narrow.
constexpr int kCodeSize = 15;
constexpr int kFactsSize = 13;
// The floor both labels shrink to, and the size leastCellWidth measures at.
constexpr int kSmallestSize = kSmallestCodeSize;
// Beside the texts: the position box (a sixth of the cell), the spacing and the right margin.
constexpr int kTextsMargins = 8 + 8;

// Gives the colour's #rrggbb name for use in style sheets.
QString rgb(QRgb c) { return QColor::fromRgba(c).name(); }

QString factsText(const InOutDevice& device)
{
    // A missing brand or model becomes empty text, so a device without a brand shows " Model" with
    // a leading space.
    return device.brand.value_or(QString()) + QLatin1Char(' ') + device.model.value_or(QString());
}

// The narrowest cell whose texts show `device`'s code and its brand and model whole on their
// lines at the least size, in `font`'s family.
int leastCellWidth(const InOutDevice& device, QFont font)
{
    // The brand and model are measured plain and the code bold, matching the two FittedLabels. For
    // example, a widest text of 200 px gives ceil(216 × 6 / 5) + 1 = 261.
    font.setPixelSize(kSmallestSize);
    const double facts = QFontMetricsF(font).horizontalAdvance(factsText(device));
    font.setBold(true);
    const double code = QFontMetricsF(font).horizontalAdvance(device.imei.value_or(QString()));
    // The texts take the cell's width less a sixth of it and their margins.
    return int(std::ceil((std::max(code, facts) + kTextsMargins) * 6.0 / 5.0)) + 1;
}

} // namespace

ScannedDeviceCell::ScannedDeviceCell(ScannedDevicesGrid* grid, int index, const InOutDevice& device)
    : grid_(grid), index_(index)
{
    setObjectName(QStringLiteral("scannedDeviceCell"));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 8, 0);
    row->setSpacing(8);
    // The box shows the 1-based position, so index 0 reads "1".
    box_ = new QPushButton(QString::number(index + 1));
    box_->setObjectName(QStringLiteral("positionBox"));
    box_->setCursor(Qt::PointingHandCursor);
    box_->setFocusPolicy(Qt::NoFocus);
    box_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // The index is fixed at construction and stays matched to the list, because setDevices
    // rebuilds every cell.
    connect(box_, &QPushButton::clicked, this, [this] { Q_EMIT grid_->removeRequested(index_); });
    row->addWidget(box_);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // Together with the stretch added after the labels, this centres the two labels vertically in
    // the cell.
    texts->addStretch();
    // The code and the phone are what the operator checks: each shown whole on its line, in a
    // smaller size when the cell is narrow.
    imei_ = new FittedLabel(device.imei.value_or(QString()), kCodeSize, kSmallestSize, true);
    imei_->setStyleSheet(QStringLiteral("color: %1;").arg(rgb(colors::neon100)));
    imei_->setObjectName(QStringLiteral("cellImei"));
    facts_ = new FittedLabel(factsText(device), kFactsSize, kSmallestSize, false);
    facts_->setStyleSheet(QStringLiteral("color: black;"));
    facts_->setObjectName(QStringLiteral("cellFacts"));
    for (QLabel* l : {imei_, facts_}) {
        l->setAttribute(Qt::WA_TransparentForMouseEvents); // the cell takes the pointer
        texts->addWidget(l);
    }
    texts->addStretch();
    row->addLayout(texts, 1);
    // The timeout fires only if the press lasts the whole delay; raise() draws the cell above its
    // neighbours while it moves.
    hold_.setSingleShot(true);
    hold_.setInterval(kDragDelayMs);
    connect(&hold_, &QTimer::timeout, this, [this] {
        setDragging(true);
        raise();
    });
    // Applies the resting look: the number on the brand colour and a thin grey border.
    setHovered(false);
    setDragging(false);
}

void ScannedDeviceCell::setHovered(bool hovered)
{
    hovered_ = hovered;
    // While hovered, the number gives way to a white delete icon on red, showing that a click
    // removes the device.
    box_->setText(hovered ? QString() : QString::number(index_ + 1));
    box_->setIcon(hovered ? icon(IconName::Delete, Qt::white, 22) : QIcon());
    box_->setIconSize(QSize(22, 22));
    box_->setToolTip(hovered ? QStringLiteral("Retirer cet appareil") : QString());
    box_->setStyleSheet(QStringLiteral("QPushButton#positionBox { background: %1; color: white; font-weight: 700;"
                                       " font-size: 20px; border: none; border-top-left-radius: 10px;"
                                       " border-bottom-left-radius: 10px; }")
                            .arg(rgb(hovered ? colors::redColor : colors::firstColor)));
}

void ScannedDeviceCell::setDragging(bool dragging)
{
    dragging_ = dragging;
    setStyleSheet(QStringLiteral("QFrame#scannedDeviceCell { background: white; border-radius: 10px; border: %1; }")
                      .arg(dragging ? QStringLiteral("2px solid %1").arg(rgb(colors::firstColor))
                                    : QStringLiteral("1px solid #E0E0E0")));
    setCursor(dragging ? Qt::ClosedHandCursor : Qt::PointingHandCursor);
    // Ending a drag also clears any drop marking left on another cell.
    if (!dragging)
        grid_->showDropTarget(-1);
}

void ScannedDeviceCell::enterEvent(QEnterEvent* event)
{
    QFrame::enterEvent(event);
    setHovered(true);
}

void ScannedDeviceCell::leaveEvent(QEvent* event)
{
    QFrame::leaveEvent(event);
    setHovered(false);
}

void ScannedDeviceCell::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // The press point, in the cell's own coordinates, keeps the same spot of the cell under
        // the pointer while dragging.
        pressPos_ = event->position().toPoint();
        hold_.start();
    }
    // Accepting keeps the press from reaching the scroll area.
    event->accept();
}

void ScannedDeviceCell::mouseMoveEvent(QMouseEvent* event)
{
    if (dragging_) {
        // The cell follows the pointer, held where it was pressed.
        move(pos() + event->position().toPoint() - pressPos_);
        // indexAt tests places, not current geometry. Over its own place the cell gets its own
        // index, and showDropTarget skips a dragging cell, so nothing is marked.
        grid_->showDropTarget(grid_->indexAt(event->globalPosition().toPoint()));
    }
    event->accept();
}

void ScannedDeviceCell::mouseReleaseEvent(QMouseEvent* event)
{
    // A release before the delay stops the timer, so a short click never starts a drag.
    hold_.stop();
    if (dragging_) {
        const int to = grid_->indexAt(event->globalPosition().toPoint());
        const int from = index_;
        // This clears the drop marking before the signal is emitted.
        setDragging(false);
        // Outside every place (-1) or on its own place, the cell just returns.
        if (to >= 0 && to != from) {
            Q_EMIT grid_->moveRequested(from, to); // the grid is rebuilt: nothing of this cell after it
            return;
        }
        grid_->placeCells(); // back to its place
        return;
    }
    event->accept();
}

void ScannedDeviceCell::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // Keeps the box at a sixth of the cell, e.g. 50 px in a 300 px cell; leastCellWidth assumes
    // exactly this share.
    box_->setFixedWidth(std::max(1, width() / 6));
}

ScannedDevicesGrid::ScannedDevicesGrid(QWidget* parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("scannedDevicesGrid"));
    setFocusPolicy(Qt::NoFocus); // a click on a device leaves the keyboard in the IMEI field
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The container is not resized by the scroll area; placeCells sets its size itself.
    setWidgetResizable(false);
    container_ = new QWidget;
    container_->setObjectName(QStringLiteral("gridContainer"));
    container_->setStyleSheet(QStringLiteral("QWidget#gridContainer { background: transparent; }"));
    setWidget(container_);
    viewport()->setStyleSheet(QStringLiteral("background: transparent;"));
}

// A width of 1920 gives floor(4.8) = 4 columns; anything under 400 still gives 1.
int ScannedDevicesGrid::columnCountFor(double screenWidth) { return std::max(1, int(std::floor(screenWidth / 400.0))); }

int ScannedDevicesGrid::columnCount() const
{
    // Uses the screen width kept in globals, else the window's width, else 1280.
    const int columns = columnCountFor(globals().screenWidth.value_or(window() ? window()->width() : 1280));
    // Fewer where cells that narrow would cut a code or a model.
    const int fitting = (std::max(1, viewport()->width()) + kSpacing) / (leastCellWidth_ + kSpacing);
    // At least one column, even when a single cell is narrower than the least width.
    return std::clamp(fitting, 1, columns);
}

void ScannedDevicesGrid::setDevices(const InOutDeviceList& devices)
{
    // deleteLater keeps a cell alive until its own mouse handler, which may have emitted the
    // signal that led here, has returned.
    for (ScannedDeviceCell* c : cells_)
        c->deleteLater();
    cells_.clear();
    // Old indices would point at the new cells, so the drop marking is dropped.
    dropTarget_ = -1;
    // Reset to 1 and then raised per device; an empty list leaves 1.
    leastCellWidth_ = 1;
    for (const InOutDevicePtr& device : devices)
        leastCellWidth_ = std::max(leastCellWidth_, leastCellWidth(*device, font()));
    for (std::size_t i = 0; i < devices.size(); ++i) {
        auto* cell = new ScannedDeviceCell(this, int(i), *devices[i]);
        // Cells sit on the container with no layout; placeCells positions them by hand.
        cell->setParent(container_);
        cell->show();
        cells_.append(cell);
    }
    placeCells();
}

void ScannedDevicesGrid::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    placeCells();
}

void ScannedDevicesGrid::placeCells()
{
    const int columns = columnCount();
    const int width = std::max(1, viewport()->width());
    const int cellWidth = std::max(1, (width - kSpacing * (columns - 1)) / columns);
    const int cellHeight = std::max(1, cellWidth / 3);
    // Rows are rounded up, e.g. 5 cells in 4 columns make 2 rows.
    const int rows = (int(cells_.size()) + columns - 1) / columns;
    for (int i = 0; i < cells_.size(); ++i) {
        // For example, with 4 columns and 244 px cells, index 5 lands at column 1 (x = 252), row 1
        // (y = 81 + 8).
        cells_[i]->setPlace(QRect((i % columns) * (cellWidth + kSpacing), (i / columns) * (cellHeight + kSpacing), cellWidth,
                                 cellHeight));
        // A dragged cell keeps following the pointer; its new place is where it snaps back.
        if (!cells_[i]->isDragging())
            cells_[i]->setGeometry(cells_[i]->place());
    }
    // Row heights plus the gaps between rows; this is 0 when there are no cells.
    container_->resize(width, std::max(0, rows * cellHeight + std::max(0, rows - 1) * kSpacing));
}

int ScannedDevicesGrid::indexAt(const QPoint& globalPos) const
{
    // Places are in container coordinates. The gaps between cells fall in no place and return -1.
    const QPoint p = container_->mapFromGlobal(globalPos);
    for (int i = 0; i < cells_.size(); ++i)
        if (cells_[i]->place().contains(p))
            return i;
    return -1;
}

void ScannedDevicesGrid::showDropTarget(int index)
{
    // Avoids restyling while the pointer stays over the same cell.
    if (index == dropTarget_)
        return;
    auto mark = [&](int i, bool on) {
        // -1 and out-of-range indices mark nothing, and a dragging cell keeps its own border.
        if (i < 0 || i >= cells_.size() || cells_[i]->isDragging())
            return;
        // The target turns grey with a dashed border; unmarking restores the same white solid
        // style setDragging(false) uses.
        cells_[i]->setStyleSheet(QStringLiteral("QFrame#scannedDeviceCell { background: %1; border-radius: 10px;"
                                                " border: 1px %2 #E0E0E0; }")
                                     .arg(on ? rgb(colors::greyLightColor) : QStringLiteral("white"),
                                          on ? QStringLiteral("dashed") : QStringLiteral("solid")));
    };
    mark(dropTarget_, false);
    dropTarget_ = index;
    mark(dropTarget_, true);
}

} // namespace znt::gui
