#pragma once

#include "models/timeline.h"

#include <QWidget>

namespace znt::gui {

// Draws a Timeline: one mark per drawn step with a gap between neighbours, sized to fill
// the timeline's width (the widget's own width when it has none). The held steps are
// never changed by drawing.
class TimelineWidget : public QWidget {
    Q_OBJECT
public:
    explicit TimelineWidget(Timeline timeline, QWidget* parent = nullptr);

    const Timeline& timeline() const { return timeline_; }
    void setTimeline(Timeline timeline);

    // The layout for the current size.
    TimelineLayout currentLayout() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double stripWidth() const;

    Timeline timeline_;
};

} // namespace znt::gui
