/*
 * Draws the save chain's progress as a layer over the whole trade-in form. `setStep` stores the
 * current step and repaints. `paintEvent` dims the area beneath, draws a white disc and fills a
 * ring in proportion to the step, with the `progressText` of that step at its centre. The widget
 * starts hidden, and the page that owns it shows it, sizes it and gives it focus. It swallows key
 * and mouse presses, so the form stays untouchable while the ring is up.
 */
#include "gui/pages/pivra/dhl/progress_overlay.h"

#include "tradein/trade_in_form_texts.h"
#include "util/global_values.h"

#include <QKeyEvent>
#include <QPainter>

namespace znt::gui {

ProgressOverlay::ProgressOverlay(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("progressOverlay"));
    // Strong focus lets the page hand the keyboard to the layer while it is shown, so that no key
    // reaches the form's fields.
    setFocusPolicy(Qt::StrongFocus);
    // Hidden until the page passes a step; the page also sets its geometry, because the layer sits
    // in no layout.
    hide();
}

void ProgressOverlay::setStep(int step)
{
    step_ = step;
    update();
}

QString ProgressOverlay::text() const { return progressText(step_); }

void ProgressOverlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0, 0, 0, 97)); // 38 %
    const QColor first = QColor::fromRgba(colors::firstColor);
    const QPointF centre = QRectF(rect()).center();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(centre, 80, 80);
    const QRectF ring(centre.x() - 58, centre.y() - 58, 116, 116);
    QColor pale = first;
    pale.setAlpha(45);
    p.setPen(QPen(pale, 9));
    p.drawEllipse(ring);
    p.setPen(QPen(first, 9, Qt::SolidLine, Qt::RoundCap));
    // The filled part of the ring is step / kSaveSteps, clamped to 0..1, so a step past the end
    // shows a full ring and a negative step shows an empty one.
    const double part = std::clamp(double(step_) / kSaveSteps, 0.0, 1.0);
    // Qt angles count in sixteenths of a degree: the arc starts at 12 o'clock (90°), and a
    // negative span runs clockwise.
    p.drawArc(ring, 90 * 16, -int(part * 360 * 16));
    QFont f = font();
    f.setPixelSize(22);
    f.setBold(true);
    p.setFont(f);
    p.setPen(first);
    p.drawText(ring, Qt::AlignCenter, text());
}

// Accepting the event stops it from going on to the parent, so keys and clicks never reach the
// form under the layer.
void ProgressOverlay::keyPressEvent(QKeyEvent* event) { event->accept(); }
void ProgressOverlay::mousePressEvent(QMouseEvent* event) { event->accept(); }

} // namespace znt::gui
