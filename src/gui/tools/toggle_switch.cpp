#include "gui/tools/toggle_switch.h"

#include <QPainter>

namespace znt::gui {

ToggleSwitch::ToggleSwitch(QColor activeColor, QWidget* parent) : QAbstractButton(parent), active_(activeColor)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ToggleSwitch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) // locked: shown as it is, faded
        p.setOpacity(0.45);
    const QRectF track = QRectF(rect()).adjusted(4, 7, -4, -7);
    QColor trackColor = isChecked() ? active_ : QColor(0x9E, 0x9E, 0x9E);
    trackColor.setAlpha(isChecked() ? 130 : 110);
    p.setPen(Qt::NoPen);
    p.setBrush(trackColor);
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const qreal d = height() - 6;
    const QRectF thumb(isChecked() ? width() - d - 2 : 2, 3, d, d);
    p.setBrush(QColor(0, 0, 0, 40));
    p.drawEllipse(thumb.translated(0, 1));
    p.setBrush(isChecked() ? active_ : QColor(0xFA, 0xFA, 0xFA));
    p.drawEllipse(thumb);
    if (hasFocus()) {
        p.setPen(QPen(QColor(0, 0, 0, 60), 1));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(thumb.adjusted(-2, -2, 2, 2));
    }
}

} // namespace znt::gui
