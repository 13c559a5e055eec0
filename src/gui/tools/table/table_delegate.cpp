#include "gui/tools/table/table_delegate.h"

#include "gui/tools/fitted_font.h"
#include "gui/tools/table/table_model.h"
#include "util/global_values.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QTextLayout>
#include <QToolTip>

namespace znt::gui {

TableDelegate::TableDelegate(const TableModel* model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {}

QSize TableDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return {40, 48}; }

namespace {

// The text of a cell laid out once on at most `maxLines` lines of `width`: the lines are drawn
// from this layout, the last one replaced by its cut text when the text goes on.
class CellLines {
public:
    CellLines(const QString& text, const QFont& font, int width, int maxLines) : layout_(flatten(text), font)
    {
        if (text.isEmpty() || width <= 0 || maxLines <= 0)
            return;
        const QString& flat = layout_.text();
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout_.setTextOption(option);
        const QFontMetrics metrics(font);
        layout_.beginLayout();
        for (; count_ < maxLines; ++count_) {
            QTextLine line = layout_.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            line.setPosition(QPointF(0, count_ * metrics.height()));
            const int start = line.textStart();
            if (count_ == maxLines - 1 && start + line.textLength() < flat.size()) {
                QString rest = flat.mid(start);
                rest.replace(QChar::LineSeparator, QLatin1Char(' '));
                cut_ = metrics.elidedText(rest, Qt::ElideRight, width);
                cutLine_ = count_;
            }
        }
        layout_.endLayout();
    }

    int count() const { return count_; }
    bool isCut() const { return cutLine_ >= 0; }
    QString text(int n) const
    {
        if (n == cutLine_)
            return cut_;
        const QTextLine line = layout_.lineAt(n);
        QString part = layout_.text().mid(line.textStart(), line.textLength());
        while (!part.isEmpty() && (part.back() == QChar::LineSeparator || part.back().isSpace()))
            part.chop(1);
        return part;
    }
    // Draws the lines with the painter's font and pen, the first one's top at `topLeft`.
    void draw(QPainter* painter, QPointF topLeft, int lineHeight, int ascent) const
    {
        for (int n = 0; n < count_; ++n) {
            if (n == cutLine_)
                painter->drawText(topLeft + QPointF(0, n * lineHeight + ascent), cut_);
            else
                layout_.lineAt(n).draw(painter, topLeft);
        }
    }

private:
    static QString flatten(const QString& text)
    {
        if (!text.contains(QLatin1Char('\n')))
            return text;
        QString flat = text;
        flat.replace(QLatin1Char('\n'), QChar::LineSeparator);
        return flat;
    }

    QTextLayout layout_;
    int count_ = 0;
    int cutLine_ = -1;
    QString cut_;
};

} // namespace

QStringList TableDelegate::elidedLines(const QString& text, const QFont& font, int width, int maxLines)
{
    const CellLines lines(text, font, width, maxLines);
    QStringList out;
    for (int n = 0; n < lines.count(); ++n)
        out << lines.text(n);
    return out;
}

struct TableDelegate::LaidOutCell {
    LaidOutCell(const QString& text, const QFont& font, int width, int maxLines)
        : font(font), lines(text, font, width, maxLines)
    {
    }
    QFont font;
    CellLines lines;
};

std::size_t qHash(const TableDelegate::CellKey& key, std::size_t seed)
{
    return qHashMulti(seed, key.text, key.width, key.bold, key.code);
}

const QFont& TableDelegate::fontFor(const QFont& base, bool bold) const
{
    if (!fontsMade_ || base != font_) {
        fontsMade_ = true;
        font_ = base;
        boldFont_ = base;
        boldFont_.setBold(true);
        laidOut_.clear();
        laidOutBefore_.clear();
    }
    return bold ? boldFont_ : font_;
}

std::shared_ptr<const TableDelegate::LaidOutCell> TableDelegate::laidOut(const QString& text, bool bold, bool code,
                                                                        int width) const
{
    CellKey key{text, width, bold, code};
    if (auto it = laidOut_.constFind(key); it != laidOut_.cend())
        return *it;
    std::shared_ptr<const LaidOutCell> cell;
    if (auto it = laidOutBefore_.constFind(key); it != laidOutBefore_.cend())
        cell = *it;
    else if (code) {
        // On one line, as the scan list shows a code.
        const QFont& normal = fontFor(font_, bold);
        const int size = QFontInfo(normal).pixelSize();
        cell = std::make_shared<const LaidOutCell>(text, fittedFont(normal, text, width, size, std::min(size, 11)), width, 1);
    } else
        cell = std::make_shared<const LaidOutCell>(text, fontFor(font_, bold), width, 2);
    // Two generations: the texts of the current one stay, the older ones go when it is full.
    if (laidOut_.size() >= MaxLaidOutCells) {
        laidOutBefore_ = std::move(laidOut_);
        laidOut_.clear();
    }
    laidOut_.insert(std::move(key), cell);
    return cell;
}

std::shared_ptr<const TableDelegate::LaidOutCell> TableDelegate::laidOut(const QStyleOptionViewItem& option,
                                                                        const QModelIndex& index) const
{
    const int column = index.column() - TableModel::FirstTextColumn + 1;
    const bool bold = index.row() == model_->hoveredRow() && column == model_->hoveredColumn();
    fontFor(option.font, bold);
    return laidOut(index.data().toString(), bold, model_->isCodeColumn(column), option.rect.adjusted(10, 0, -10, 0).width());
}

TableDelegate::ShownText TableDelegate::shownText(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const std::shared_ptr<const LaidOutCell> cell = laidOut(option, index);
    ShownText shown{{}, cell->font};
    for (int n = 0; n < cell->lines.count(); ++n)
        shown.lines << cell->lines.text(n);
    return shown;
}

bool TableDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                              const QModelIndex& index)
{
    if (event->type() != QEvent::ToolTip || !index.isValid() || index.column() < TableModel::FirstTextColumn)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    if (laidOut(option, index)->lines.isCut())
        QToolTip::showText(event->globalPos(), index.data().toString(), view->viewport(), option.rect);
    else
        QToolTip::hideText();
    return true;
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
        if (hovered)
            painter->fillRect(rect, QColor(0x9E, 0x9E, 0x9E, 50));
        const std::shared_ptr<const LaidOutCell> cell = laidOut(option, index);
        painter->setFont(cell->font);
        painter->setPen(QColor::fromRgba(hovered ? colors::firstColor : colors::blackColor));
        const QRect inner = rect.adjusted(10, 0, -10, 0);
        const QFontMetrics metrics(cell->font);
        const int height = metrics.height() * cell->lines.count();
        const int top = inner.top() + (inner.height() - height) / 2;
        cell->lines.draw(painter, QPointF(inner.left(), top), metrics.height(), metrics.ascent());
    }
    painter->restore();
}

} // namespace znt::gui
