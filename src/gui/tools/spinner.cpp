/*
 * Draws a spinning 270-degree arc that turns only while the widget is shown: a 16 ms timer
 * advances the angle and repaints, and spinnerBox wraps one in a centred box.
 */
#include "gui/tools/spinner.h"

#include "util/global_values.h"

#include <QPainter>
#include <QVBoxLayout>

namespace znt::gui {

Spinner::Spinner(QWidget* parent, QColor color, int diameter) : QWidget(parent), color_(color), diameter_(diameter)
{
    // Each 16 ms tick adds 6 degrees, so a full turn takes 60 ticks, about 0.96 s; the modulo
    // keeps angle_ within 0 to 354.
    timer_.setInterval(16);
    connect(&timer_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 6) % 360;
        update();
    });
    setAttribute(Qt::WA_TranslucentBackground);
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color_, 4);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // The 8 pixels taken off leave room for the 4-pixel pen, so its rounded stroke is not clipped;
    // the diameter never exceeds diameter_.
    const int d = std::min({diameter_, width() - 8, height() - 8});
    QRectF r((width() - d) / 2.0, (height() - d) / 2.0, d, d);
    // Qt takes arc angles in sixteenths of a degree, so both values are multiplied by 16.
    p.drawArc(r, -angle_ * 16, 270 * 16);
}

void Spinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The timer runs only while the spinner is shown, so a hidden spinner costs no repaints.
    timer_.start();
}

void Spinner::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    timer_.stop();
}

QWidget* spinnerBox(const QString& objectName)
{
    auto* box = new QWidget;
    box->setObjectName(objectName);
    auto* layout = new QVBoxLayout(box);
    layout->addWidget(new Spinner(box, QColor::fromRgba(colors::firstColor)), 0, Qt::AlignCenter);
    return box;
}

} // namespace znt::gui
