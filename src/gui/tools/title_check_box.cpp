#include "gui/tools/title_check_box.h"

#include "util/global_values.h"

#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>

namespace znt::gui {

namespace {

constexpr int kBox = 18;     // side of the box
constexpr int kSpacing = 8;  // between the box and the label
constexpr int kPadding = 2;  // around the whole

} // namespace

TitleCheckBox::TitleCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent)
{
    QFont f = font();
    f.setBold(true);
    setFont(f);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QRect TitleCheckBox::indicatorRect() const
{
    return QRect(kPadding, (height() - kBox) / 2, kBox, kBox);
}

QRect TitleCheckBox::labelRect() const
{
    const int left = kPadding + kBox + kSpacing;
    return QRect(left, 0, std::max(0, width() - left - kPadding), height());
}

QString TitleCheckBox::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, labelRect().width());
}

QSize TitleCheckBox::sizeHint() const
{
    const QFontMetrics m = fontMetrics();
    return QSize(kPadding + kBox + kSpacing + m.horizontalAdvance(text()) + kPadding,
                 std::max(kBox, m.height()) + 2 * kPadding);
}

QSize TitleCheckBox::minimumSizeHint() const
{
    // The box and the first letters with the ellipsis.
    const QFontMetrics m = fontMetrics();
    return QSize(kPadding + kBox + kSpacing + m.horizontalAdvance(text().left(3) + QChar(0x2026)) + kPadding,
                 sizeHint().height());
}

bool TitleCheckBox::hitButton(const QPoint& pos) const { return rect().contains(pos); }

void TitleCheckBox::focusInEvent(QFocusEvent* event)
{
    keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason
        || event->reason() == Qt::ShortcutFocusReason;
    QCheckBox::focusInEvent(event);
    update();
}

void TitleCheckBox::focusOutEvent(QFocusEvent* event)
{
    keyboardFocus_ = false;
    QCheckBox::focusOutEvent(event);
    update();
}

void TitleCheckBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor white(Qt::white);
    const QRectF box = QRectF(indicatorRect()).adjusted(1, 1, -1, -1);
    if (isChecked()) {
        p.setPen(Qt::NoPen);
        p.setBrush(white);
        p.drawRoundedRect(box, 2, 2);
        QPainterPath tick;
        tick.moveTo(box.left() + box.width() * 0.22, box.top() + box.height() * 0.52);
        tick.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.72);
        tick.lineTo(box.left() + box.width() * 0.80, box.top() + box.height() * 0.30);
        p.setPen(QPen(QColor::fromRgba(colors::firstColor), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
    } else {
        p.setPen(QPen(white, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box, 2, 2);
    }
    p.setPen(isEnabled() ? white : QColor(255, 255, 255, 140));
    p.drawText(labelRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
    if (hasFocus() && keyboardFocus_) {
        p.setPen(QPen(white, 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    }
}

} // namespace znt::gui
