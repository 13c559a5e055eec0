#pragma once

#include "models/stock/in_out_device.h"

#include <QFrame>
#include <QScrollArea>
#include <QTimer>

class QLabel;
class QPushButton;

namespace znt::gui {

class ScannedDevicesGrid;

// One scanned device of the grid: its position in a box on the left (a delete box while the
// pointer is over the cell), its code above its brand and model on the right. Pressed for a
// second, it can be dragged onto another cell's place.
class ScannedDeviceCell : public QFrame {
    Q_OBJECT
public:
    ScannedDeviceCell(ScannedDevicesGrid* grid, int index, const InOutDevice& device);

    int index() const { return index_; }
    QPushButton* positionBox() const { return box_; }
    bool isHovered() const { return hovered_; }
    bool isDragging() const { return dragging_; }
    // The cell's place in the grid (where it stands unless it is being dragged).
    QRect place() const { return place_; }
    void setPlace(const QRect& r) { place_ = r; }

    // How long a press lasts before the cell can be dragged.
    static constexpr int kDragDelayMs = 1000;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setHovered(bool hovered);
    void setDragging(bool dragging);

    ScannedDevicesGrid* grid_;
    int index_;
    QPushButton* box_;
    QLabel* imei_;
    QLabel* facts_;
    QTimer hold_;
    QPoint pressPos_;
    QRect place_;
    bool hovered_ = false;
    bool dragging_ = false;
};

// The scanned devices in list order, floor(screen width / 400) columns (at least one; fewer
// when cells that narrow could not show each code and model whole at 11 pixels), cells three
// times as wide as tall with a spacing of 8, scrolling vertically.
class ScannedDevicesGrid : public QScrollArea {
    Q_OBJECT
public:
    explicit ScannedDevicesGrid(QWidget* parent = nullptr);

    void setDevices(const InOutDeviceList& devices);
    QList<ScannedDeviceCell*> cells() const { return cells_; }
    int columnCount() const;
    static int columnCountFor(double screenWidth);

    // The cell whose place holds `globalPos`, or -1.
    int indexAt(const QPoint& globalPos) const;
    // Shows where a dragged cell would land (-1: nowhere).
    void showDropTarget(int index);
    // Puts every cell at its place.
    void placeCells();

Q_SIGNALS:
    void removeRequested(int index);
    void moveRequested(int from, int to);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* container_;
    QList<ScannedDeviceCell*> cells_;
    int leastCellWidth_ = 1; // of the devices shown
    int dropTarget_ = -1;
};

} // namespace znt::gui
