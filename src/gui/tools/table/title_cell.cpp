#include "gui/tools/table/title_cell.h"

#include "util/global_values.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace znt::gui {

namespace {
constexpr int ArrowSpace = 10 + 18; // the gap before the arrow, the arrow

QFont titleFont(const QFont& base)
{
    QFont f = base;
    f.setPixelSize(16);
    f.setBold(true);
    return f;
}
} // namespace

TitleCell::TitleCell(int column, const QString& title, QWidget* parent) : QWidget(parent), column_(column), title_(title)
{
    setObjectName(QStringLiteral("title_%1").arg(column));
    setCursor(Qt::PointingHandCursor);
}

void TitleCell::setSort(bool sorted, bool ascending)
{
    sorted_ = sorted;
    ascending_ = ascending;
    update();
}

int TitleCell::widthWithArrow() const { return QFontMetrics(titleFont(font())).horizontalAdvance(text()) + ArrowSpace; }

QSize TitleCell::sizeHint() const
{
    const QFontMetrics m(titleFont(font()));
    return {m.horizontalAdvance(text()) + (sorted_ ? ArrowSpace : 0), 52};
}

void TitleCell::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont f = titleFont(font());
    p.setFont(f);
    const QColor colour = QColor::fromRgba(sorted_ ? colors::firstColor : colors::blackColor);
    p.setPen(colour);
    const QFontMetrics m(f);
    const int arrowSpace = sorted_ ? ArrowSpace : 0;
    const QString shown = m.elidedText(text(), Qt::ElideRight, std::max(0, width() - arrowSpace));
    const QRect textRect(0, 0, m.horizontalAdvance(shown), height());
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, shown);
    if (!sorted_)
        return;
    // An arrow 18 high: a shaft and a head, pointing up when ascending.
    const double x = textRect.right() + 10 + 9;
    const double top = height() / 2.0 - 9, bottom = height() / 2.0 + 9;
    QPainterPath path;
    const double tip = ascending_ ? top : bottom, tail = ascending_ ? bottom : top;
    const double dir = ascending_ ? 1 : -1;
    path.moveTo(x, tail);
    path.lineTo(x, tip);
    path.moveTo(x - 6, tip + dir * 6);
    path.lineTo(x, tip);
    path.lineTo(x + 6, tip + dir * 6);
    p.setPen(QPen(colour, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
}

void TitleCell::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT tapped(column_);
}

} // namespace znt::gui
