#include "gui/tools/table/table_delegate.h"

#include "gui/tools/table/table_model.h"
#include "util/global_values.h"

#include <QApplication>
#include <QPainter>
#include <QTextLayout>

namespace znt::gui {

TableDelegate::TableDelegate(const TableModel* model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {}

QSize TableDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return {40, 48}; }

QStringList TableDelegate::elidedLines(const QString& text, const QFont& font, int width, int maxLines)
{
    QStringList out;
    if (text.isEmpty() || width <= 0 || maxLines <= 0)
        return out;
    QString flat = text;
    flat.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(flat, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const QFontMetrics metrics(font);
    layout.beginLayout();
    for (int n = 0; n < maxLines; ++n) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const int start = line.textStart();
        const bool last = n == maxLines - 1;
        const int end = start + line.textLength();
        if (last && end < flat.size()) {
            QString rest = flat.mid(start);
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            out << metrics.elidedText(rest, Qt::ElideRight, width);
        } else {
            QString part = flat.mid(start, line.textLength());
            while (!part.isEmpty() && (part.back() == QChar::LineSeparator || part.back().isSpace()))
                part.chop(1);
            out << part;
        }
    }
    layout.endLayout();
    return out;
}

void TableDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int r = index.row();
    const bool hovered = r == model_->hoveredRow();
    const QRect rect = option.rect;
    painter->save();
    if (index.column() == TableModel::LeadingColumn) {
        painter->setFont(option.font);
        painter->setPen(QColor::fromRgba(hovered ? colors::firstColor : colors::blackColor));
        painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, index.data().toString());
    } else if (index.column() == TableModel::SelectionColumn) {
        QStyleOptionButton box;
        const int side = 18;
        box.rect = QRect(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
        box.state = QStyle::State_Enabled
            | (index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, widget);
    } else {
        const int column = index.column() - TableModel::FirstTextColumn + 1;
        if (hovered)
            painter->fillRect(rect, QColor(0x9E, 0x9E, 0x9E, 50));
        QFont font = option.font;
        font.setBold(hovered && column == model_->hoveredColumn());
        painter->setFont(font);
        painter->setPen(QColor::fromRgba(hovered ? colors::firstColor : colors::blackColor));
        const QRect inner = rect.adjusted(10, 0, -10, 0);
        const QStringList lines = elidedLines(index.data().toString(), font, inner.width());
        const QFontMetrics metrics(font);
        const int height = metrics.height() * int(lines.size());
        int y = inner.top() + (inner.height() - height) / 2;
        for (const QString& line : lines) {
            painter->drawText(QRect(inner.left(), y, inner.width(), metrics.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += metrics.height();
        }
    }
    painter->restore();
}

} // namespace znt::gui
