/*
 * A radio choice painted by hand on top of `QAbstractButton`, which supplies the click, focus and
 * enabled handling. Its selection is its own `selected_` flag, not the button's checked state: a
 * click only emits `clicked`, and the owner decides whether to call `setSelected`. `sizeHint` and
 * `paintEvent` share one geometry: a 20 px mark inset 4 px from the left, an 8 px gap, then the
 * label.
 */
#include "gui/pages/pivra/dhl/radio_choice.h"

#include <QPainter>

namespace znt::gui {

namespace {

constexpr int kMark = 20;
constexpr int kGap = 8;

} // namespace

// `value_` is the answer this choice stands for. The form compares it with its own field to decide
// which choice shows as selected.
RadioChoice::RadioChoice(bool value, const QString& label, QColor color, QWidget* parent)
    : QAbstractButton(parent), value_(value), color_(color)
{
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    QFont f = font();
    f.setPixelSize(16);
    setFont(f);
}

void RadioChoice::setSelected(bool selected)
{
    selected_ = selected;
    // Without this, the layout would keep the size it measured before the change.
    updateGeometry(); // the bold label is wider
    update();
}

QSize RadioChoice::sizeHint() const
{
    QFont bold = font();
    bold.setBold(true);
    const QFontMetrics m(bold);
    // The width is always measured with the bold font, so it is the same whether or not the choice
    // is selected. Worked through: 4 + 20 + 8 + label + 4, so a 60 px label asks for 96 px. The
    // height is the larger of 28 and the font height plus 8.
    return {4 + kMark + kGap + m.horizontalAdvance(text()) + 4, std::max(kMark + 8, m.height() + 8)};
}

void RadioChoice::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The selection stays visible while disabled; it is only faded, so a locked choice still shows
    // the answer that was sent.
    if (!isEnabled()) // locked: shown as it is, faded
        p.setOpacity(0.45);
    const QRectF mark(4, (height() - kMark) / 2.0, kMark, kMark);
    // The 2 px ring is inset by 1 px so that its stroke stays inside the 20 px mark.
    p.setPen(QPen(selected_ ? color_ : QColor(0x75, 0x75, 0x75), 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(mark.adjusted(1, 1, -1, -1));
    if (selected_) {
        p.setPen(Qt::NoPen);
        p.setBrush(color_);
        // An inset of 5 on each side leaves a 10 px dot centred in the 20 px mark.
        p.drawEllipse(mark.adjusted(5, 5, -5, -5));
    }
    if (hasFocus()) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 25));
        // The focus halo grows 3 px past the mark on each side, to 26 px, and stays inside the 4
        // px left inset.
        p.drawEllipse(mark.adjusted(-3, -3, 3, 3));
    }
    QFont f = font();
    f.setBold(selected_);
    p.setFont(f);
    p.setPen(selected_ ? color_ : QColor(Qt::black));
    p.drawText(QRectF(mark.right() + kGap, 0, width() - mark.right() - kGap, height()), Qt::AlignVCenter | Qt::AlignLeft,
               text());
}

} // namespace znt::gui
