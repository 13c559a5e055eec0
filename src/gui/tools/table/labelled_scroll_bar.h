#pragma once

#include <QWidget>
#include <functional>

class QLabel;
class QScrollBar;

namespace znt::gui {

// A draggable scrollbar beside the right edge of a list: a thumb in the first colour with
// arrows, driving the list's own (hidden) scrollbar. While the thumb is dragged, a label beside
// it shows the text `labelFor(v)` gives, v being the list's scroll offset plus the thumb's
// offset in its track plus half the thumb's height; an empty text shows no label. A thumb of
// height 0 leaves nothing to drag.
class LabelledScrollBar : public QWidget {
    Q_OBJECT
public:
    LabelledScrollBar(QScrollBar* target, QWidget* parent = nullptr);

    static constexpr int Width = 20;

    void setThumbHeight(int height);
    int thumbHeight() const { return thumbHeight_; }
    void setLabelFor(std::function<QString(double)> labelFor) { labelFor_ = std::move(labelFor); }

    // The thumb's offset in its track, from the list's scroll position.
    int thumbOffset() const;
    QRect thumbRect() const;
    bool isDragging() const { return dragging_; }
    QLabel* label() const { return label_; }
    // The label's position value v for the current positions.
    double labelPosition() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void updateLabel();
    int track() const { return std::max(0, height() - thumbHeight_); }

    QScrollBar* target_;
    QLabel* label_;
    std::function<QString(double)> labelFor_;
    int thumbHeight_ = 60;
    bool dragging_ = false;
    int grabOffset_ = 0;
};

} // namespace znt::gui
