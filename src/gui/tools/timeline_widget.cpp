#include "gui/tools/timeline_widget.h"

#include "gui/tools/app_fonts.h"

#include "util/global_values.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>

namespace znt::gui {

namespace {

// The default icon colour of the light theme.
const QColor kIconColor(0, 0, 0, 0xDD);

void drawCheckCircle(QPainter& p, const QRectF& r, const QColor& colour)
{
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(r.adjusted(r.width() * 0.083, r.height() * 0.083, -r.width() * 0.083, -r.height() * 0.083));
    QPen pen(Qt::white, r.width() * 0.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPainterPath tick;
    tick.moveTo(r.left() + r.width() * 0.30, r.top() + r.height() * 0.52);
    tick.lineTo(r.left() + r.width() * 0.44, r.top() + r.height() * 0.66);
    tick.lineTo(r.left() + r.width() * 0.72, r.top() + r.height() * 0.36);
    p.drawPath(tick);
}

void drawRing(QPainter& p, const QRectF& r, const QColor& colour)
{
    const double stroke = r.width() * 0.083;
    p.setPen(QPen(colour, stroke));
    p.setBrush(Qt::NoBrush);
    const double inset = r.width() * 0.083 + stroke / 2;
    p.drawEllipse(r.adjusted(inset, inset, -inset, -inset));
}

void drawRemoveCircle(QPainter& p, const QRectF& r, const QColor& colour)
{
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(r.adjusted(r.width() * 0.083, r.height() * 0.083, -r.width() * 0.083, -r.height() * 0.083));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(r.left() + r.width() * 0.29, r.center().y() - r.height() * 0.045, r.width() * 0.42, r.height() * 0.09));
}

void drawCancelOutlined(QPainter& p, const QRectF& r, const QColor& colour)
{
    drawRing(p, r, colour);
    p.setPen(QPen(colour, r.width() * 0.083, Qt::SolidLine, Qt::FlatCap));
    const double a = r.width() * 0.35;
    const double b = r.width() * 0.65;
    p.drawLine(QPointF(r.left() + a, r.top() + a), QPointF(r.left() + b, r.top() + b));
    p.drawLine(QPointF(r.left() + b, r.top() + a), QPointF(r.left() + a, r.top() + b));
}

void drawPin(QPainter& p, const QRectF& r)
{
    static const QPixmap pin = [] {
        ensureAssets();
        return QPixmap(QStringLiteral(":/assets/Icones/timeline_pin.png"));
    }();
    p.drawPixmap(r, pin, QRectF(pin.rect()));
}

// A card (elevation 5, radius 5) holding a square of side t - 10 with a border of 2 and
// radius 5, and the step's number in its centre.
void drawNumbered(QPainter& p, const QRectF& slot, qsizetype position, bool current)
{
    const double side = std::max(0.0, slot.width() - 10);
    const QRectF square(slot.center().x() - side / 2, slot.center().y() - side / 2, side, side);
    // The card's shadow, a few soft layers below and around it.
    p.setPen(Qt::NoPen);
    for (int i = 5; i >= 1; --i) {
        p.setBrush(QColor(0, 0, 0, 10));
        p.drawRoundedRect(square.adjusted(-i * 0.4, -i * 0.2, i * 0.4, i * 0.8), 5 + i * 0.4, 5 + i * 0.4);
    }
    const QColor first = QColor::fromRgba(colors::firstColor);
    p.setBrush(current ? QColor(Qt::white) : first);
    p.setPen(QPen(first.darker(130), 2));
    p.drawRoundedRect(square.adjusted(1, 1, -1, -1), 5, 5);
    QFont font = p.font();
    font.setPixelSize(24);
    font.setBold(current);
    p.setFont(font);
    p.setPen(current ? first : QColor(Qt::black));
    p.drawText(square, Qt::AlignCenter, QString::number(position + 1));
}

} // namespace

TimelineWidget::TimelineWidget(Timeline timeline, QWidget* parent) : QWidget(parent), timeline_(std::move(timeline))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TimelineWidget::setTimeline(Timeline timeline)
{
    timeline_ = std::move(timeline);
    updateGeometry();
    update();
}

double TimelineWidget::stripWidth() const { return timeline_.width.value_or(double(width())); }

TimelineLayout TimelineWidget::currentLayout() const
{
    return layoutTimeline(timeline_.steps, stripWidth(), timeline_.numbered.value_or(false));
}

QSize TimelineWidget::sizeHint() const
{
    const double w = timeline_.width.value_or(400);
    const TimelineLayout l = layoutTimeline(timeline_.steps, w, timeline_.numbered.value_or(false));
    return QSize(int(std::ceil(w)), int(std::ceil(std::max(0.0, l.markSize))));
}

void TimelineWidget::paintEvent(QPaintEvent*)
{
    const TimelineLayout layout = currentLayout();
    if (layout.ticks.isEmpty() || layout.markSize <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const double t = layout.markSize;
    const bool numbered = timeline_.numbered.value_or(false);
    for (const TimelineTick& tick : layout.ticks) {
        const QRectF r(tick.x, 0, t, t);
        if (numbered) {
            drawNumbered(p, r, tick.position, tick.mark == TimelineMark::Current);
            continue;
        }
        switch (tick.mark) {
        case TimelineMark::Current: drawPin(p, r); break;
        case TimelineMark::Passed: drawCheckCircle(p, r, kIconColor); break;
        case TimelineMark::Pending: drawRing(p, r, kIconColor); break;
        case TimelineMark::Skipped: drawRemoveCircle(p, r, QColor::fromRgba(colors::orangeColor)); break;
        case TimelineMark::Failed: drawCancelOutlined(p, r, QColor::fromRgba(colors::redColor)); break;
        case TimelineMark::Numbered: break;
        }
    }
}

} // namespace znt::gui
