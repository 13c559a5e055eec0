// Draws assets/Icones/timeline_pin.png, the current-step mark of the timeline strip.
// Build and run once (Qt 6 development files):
//   g++ -std=c++20 -fPIC scripts/make_timeline_pin.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/make_pin
//   QT_QPA_PLATFORM=offscreen /tmp/make_pin assets/Icones/timeline_pin.png
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const int size = 96;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor blue(0x15, 0x65, 0xC0); // the application's first colour
    // A map pin: a round head tapering to a point at the bottom centre.
    QPainterPath pin;
    const double cx = size / 2.0;
    const double r = size * 0.32;
    const double cy = size * 0.38;
    pin.moveTo(cx, size * 0.96);
    pin.cubicTo(cx - r * 0.35, size * 0.80, cx - r, cy + r * 0.75, cx - r, cy);
    pin.arcTo(QRectF(cx - r, cy - r, 2 * r, 2 * r), 180, -180);
    pin.cubicTo(cx + r, cy + r * 0.75, cx + r * 0.35, size * 0.80, cx, size * 0.96);
    p.setPen(Qt::NoPen);
    p.setBrush(blue);
    p.drawPath(pin);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(cx, cy), r * 0.42, r * 0.42);
    p.end();
    return image.save(QString::fromLocal8Bit(argc > 1 ? argv[1] : "timeline_pin.png")) ? 0 : 1;
}
