/*
 * Draws a thumb of its own and maps drags on it onto a target QScrollBar, showing a label beside
 * the thumb during a drag. The thumb's offset comes from the target's value over its maximum,
 * scaled to the track (this widget's height minus the thumb's height), and a drag runs the same
 * mapping backwards. The target's valueChanged and rangeChanged signals trigger repaints, so the
 * thumb follows scrolling done elsewhere. The label is refreshed on a value change only while
 * dragging_ is set.
 */
#include "gui/tools/table/labelled_scroll_bar.h"

#include "util/global_values.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

namespace znt::gui {

LabelledScrollBar::LabelledScrollBar(QScrollBar* target, QWidget* parent) : QWidget(parent), target_(target)
{
    setObjectName(QStringLiteral("tableScrollBar"));
    setFixedWidth(Width);
    // The label belongs to the parent, not to the 20-pixel bar, so it can stand to the bar's left;
    // updateLabel maps positions into the parent's coordinates.
    label_ = new QLabel(parent);
    label_->setObjectName(QStringLiteral("scrollLabel"));
    label_->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 12px; padding: 6px 12px;"
                                         " font-weight: 700; }")
                              .arg(QColor::fromRgba(colors::firstColor).name(), QColor::fromRgba(colors::whiteColor).name()));
    label_->hide();
    connect(target_, &QScrollBar::valueChanged, this, [this] {
        update();
        if (dragging_)
            updateLabel();
    });
    connect(target_, &QScrollBar::rangeChanged, this, [this] { update(); });
}

void LabelledScrollBar::setThumbHeight(int height)
{
    thumbHeight_ = height;
    update();
}

int LabelledScrollBar::thumbOffset() const
{
    const int max = target_->maximum();
    // A maximum of 0 or less means there is nothing to scroll, so the thumb stays at the top and
    // no division by zero happens.
    if (max <= 0)
        return 0;
    // Example: value 300 of maximum 600 on a track of 400 gives 0.5 × 400 = 200; adding 0.5 before
    // truncating rounds to the nearest pixel.
    return int(double(target_->value()) / max * track() + 0.5);
}

QRect LabelledScrollBar::thumbRect() const { return {0, thumbOffset(), width(), thumbHeight_}; }

double LabelledScrollBar::labelPosition() const
{
    // Example: value 300, thumb offset 200 and thumb height 60 give 300 + 200 + 30 = 530.
    return double(target_->value()) + thumbOffset() + thumbHeight_ / 2.0;
}

void LabelledScrollBar::paintEvent(QPaintEvent*)
{
    if (thumbHeight_ <= 0 || target_->maximum() <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The thumb is drawn 2 pixels in from each side, with white triangles set 12 to 19 pixels
    // inside its top and bottom ends.
    const QRectF r = thumbRect().adjusted(2, 0, -2, 0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(colors::firstColor));
    p.drawRoundedRect(r, 8, 8);
    p.setBrush(QColor::fromRgba(colors::whiteColor));
    const double cx = r.center().x();
    QPainterPath up, down;
    up.moveTo(cx, r.top() + 12);
    up.lineTo(cx - 5, r.top() + 19);
    up.lineTo(cx + 5, r.top() + 19);
    up.closeSubpath();
    down.moveTo(cx, r.bottom() - 12);
    down.lineTo(cx - 5, r.bottom() - 19);
    down.lineTo(cx + 5, r.bottom() - 19);
    down.closeSubpath();
    p.drawPath(up);
    p.drawPath(down);
}

void LabelledScrollBar::mousePressEvent(QMouseEvent* event)
{
    // A press outside the thumb is ignored so it passes to the parent, and the track does not
    // page.
    if (thumbHeight_ <= 0 || !thumbRect().contains(event->position().toPoint())) {
        event->ignore();
        return;
    }
    dragging_ = true;
    // Keeping the grab point makes the thumb move with the cursor rather than jump to put its top
    // under it.
    grabOffset_ = event->position().toPoint().y() - thumbOffset();
    updateLabel();
}

void LabelledScrollBar::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging_)
        return;
    const int t = track();
    // Example: offset 100 on a track of 400 with maximum 600 gives value 150. When t is 0 the
    // value is left as it is, which avoids dividing by zero.
    const int offset = std::clamp(event->position().toPoint().y() - grabOffset_, 0, t);
    if (t > 0)
        target_->setValue(int(double(offset) / t * target_->maximum() + 0.5));
    updateLabel();
}

void LabelledScrollBar::mouseReleaseEvent(QMouseEvent*)
{
    dragging_ = false;
    label_->hide();
}

void LabelledScrollBar::updateLabel()
{
    const QString text = labelFor_ ? labelFor_(labelPosition()) : QString();
    if (text.isEmpty()) {
        label_->hide();
        return;
    }
    label_->setText(text);
    label_->adjustSize();
    // The anchor is the bar's left edge at the middle of the thumb. The label's right edge goes 6
    // pixels left of it, centred on the thumb vertically.
    const QPoint topRight = mapTo(parentWidget(), QPoint(0, thumbOffset() + thumbHeight_ / 2));
    label_->move(topRight.x() - label_->width() - 6, topRight.y() - label_->height() / 2);
    label_->show();
    label_->raise();
}

} // namespace znt::gui
