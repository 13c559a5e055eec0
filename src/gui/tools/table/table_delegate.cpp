#include "gui/tools/table/table_delegate.h"

#include "gui/tools/fitted_font.h"
#include "gui/tools/table/table_model.h"
#include "util/global_values.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QTextLayout>
#include <QToolTip>
#include <cmath>

namespace znt::gui {

TableDelegate::TableDelegate(const TableModel* model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {}

QSize TableDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return {40, 48}; }

namespace {

constexpr int Margin = 10; // left and right of a cell's text
constexpr int SmallestCodeSize = 11;

// The font of a code or a number at the cells' size, in whole pixels as its size goes down
// from it.
QFont largestCodeFont(const QFont& cellFont)
{
    QFont f = cellFont;
    f.setPixelSize(QFontInfo(cellFont).pixelSize());
    return f;
}

// A code on its one line: at the largest size down to 11 pixels in which it fits `width`.
QFont fittedCodeFont(const QFont& cellFont, const QString& code, int width)
{
    const QFont largest = largestCodeFont(cellFont);
    const int size = largest.pixelSize();
    return fittedFont(largest, code, width, size, std::min(size, SmallestCodeSize));
}

// What separates the words of a laid-out text; a no-break space belongs to its word.
bool separatesWords(QChar c) { return c != QChar::Nbsp && (c.isSpace() || c == QChar::LineSeparator); }

// The text as it is laid out: a word of one letter ("à") is tied to the word after it by a
// no-break space, so that no line ends with it ("07/03/2023" then "à 14:05"). The same length
// as `text`: a position in one is the same position in the other.
QString tieShortWords(const QString& text)
{
    QString tied = text;
    for (qsizetype i = 0; i + 2 < tied.size(); ++i) {
        const bool alone = tied[i].isLetter() && (i == 0 || separatesWords(tied[i - 1]));
        if (alone && tied[i + 1] == QLatin1Char(' ') && !separatesWords(tied[i + 2]))
            tied[i + 1] = QChar::Nbsp;
    }
    return tied;
}

// Whether a line starting at `at` would split a word that holds a digit (a date, a time, a
// number) of the laid-out `text`.
bool splitsNumber(const QString& text, qsizetype at)
{
    if (at <= 0 || at >= text.size() || separatesWords(text[at - 1]) || separatesWords(text[at]))
        return false;
    qsizetype start = at, end = at;
    while (start > 0 && !separatesWords(text[start - 1]))
        --start;
    while (end < text.size() && !separatesWords(text[end]))
        ++end;
    for (qsizetype i = start; i < end; ++i)
        if (text[i].isDigit())
            return true;
    return false;
}

// The text of a cell laid out once on at most `maxLines` lines of `width`: the lines are drawn
// from this layout, a cut one replaced by its cut text. Words break at their spaces, or inside
// where one does not fit its line. With `numbersWhole`, a word holding a digit never breaks
// inside: when it does not fit, its line is cut; and a word of one letter is tied to the next.
class CellLines {
public:
    CellLines(const QString& text, const QFont& font, int width, int maxLines, bool numbersWhole)
        : text_(flatten(text)), layout_(numbersWhole ? tieShortWords(text_) : text_, font)
    {
        if (text.isEmpty() || width <= 0 || maxLines <= 0)
            return;
        const QFontMetrics metrics(font);
        layOut(QTextOption::WrapAtWordBoundaryOrAnywhere, width, maxLines, metrics);
        for (int n = 1; numbersWhole && n < count_; ++n) {
            if (splitsNumber(layout_.text(), layout_.lineAt(n).textStart())) {
                layOut(QTextOption::WordWrap, width, maxLines, metrics);
                break;
            }
        }
    }

    int count() const { return count_; }
    bool isCut() const { return !cuts_.isEmpty(); }
    QString text(int n) const
    {
        if (auto it = cuts_.constFind(n); it != cuts_.cend())
            return *it;
        return lineText(n);
    }
    // Draws the lines with the painter's font and pen, the first one's top at `topLeft`.
    void draw(QPainter* painter, QPointF topLeft, int lineHeight, int ascent) const
    {
        for (int n = 0; n < count_; ++n) {
            if (auto it = cuts_.constFind(n); it != cuts_.cend())
                painter->drawText(topLeft + QPointF(0, n * lineHeight + ascent), *it);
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

    // Line n as the text has it (plain spaces), without its trailing spaces.
    QString lineText(int n) const
    {
        const QTextLine line = layout_.lineAt(n);
        QString part = text_.mid(line.textStart(), line.textLength());
        while (!part.isEmpty() && (part.back() == QChar::LineSeparator || part.back().isSpace()))
            part.chop(1);
        return part;
    }

    // Lays the lines out anew; the last one is cut when the text goes on, and with words that
    // never break inside, a line that a word makes too wide is cut too.
    void layOut(QTextOption::WrapMode mode, int width, int maxLines, const QFontMetrics& metrics)
    {
        QTextOption option;
        option.setWrapMode(mode);
        layout_.setTextOption(option);
        count_ = 0;
        cuts_.clear();
        layout_.beginLayout();
        for (; count_ < maxLines; ++count_) {
            QTextLine line = layout_.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            line.setPosition(QPointF(0, count_ * metrics.height()));
            const int start = line.textStart();
            if (count_ == maxLines - 1 && start + line.textLength() < text_.size()) {
                QString rest = text_.mid(start);
                rest.replace(QChar::LineSeparator, QLatin1Char(' '));
                cuts_.insert(count_, metrics.elidedText(rest, Qt::ElideRight, width));
            } else if (mode == QTextOption::WordWrap && line.naturalTextWidth() > width) {
                cuts_.insert(count_, metrics.elidedText(lineText(count_), Qt::ElideRight, width));
            }
        }
        layout_.endLayout();
    }

    QString text_; // the cell's text, its line breaks as line separators
    QTextLayout layout_;
    int count_ = 0;
    QHash<int, QString> cuts_; // the cut lines' texts
};

// The cell font for a text whose dates and numbers never break inside: the font itself when the
// widest word holding a digit (with a one-letter word tied to it) fits `width`, else smaller, as
// a code is, so that it does.
QFont numbersFittedFont(const QFont& cellFont, const QString& text, int width)
{
    const QString tied = tieShortWords(text);
    const QFontMetricsF metrics(largestCodeFont(cellFont));
    QString widest;
    qreal most = 0;
    for (qsizetype start = 0, end = 0; start < tied.size(); start = end + 1) {
        end = start;
        bool digit = false;
        for (; end < tied.size() && !separatesWords(tied[end]); ++end)
            digit = digit || tied[end].isDigit();
        const QString word = tied.mid(start, end - start);
        if (const qreal advance = digit ? metrics.horizontalAdvance(word) : 0; advance > most) {
            most = advance;
            widest = word;
        }
    }
    return most <= width ? cellFont : fittedCodeFont(cellFont, widest, width);
}

} // namespace

int TableDelegate::codeCellWidth(const QString& code, const QFont& font)
{
    return int(std::ceil(QFontMetricsF(largestCodeFont(font)).horizontalAdvance(code))) + 2 * Margin;
}

QStringList TableDelegate::elidedLines(const QString& text, const QFont& font, int width, int maxLines, bool numbersWhole)
{
    const CellLines lines(text, font, width, maxLines, numbersWhole);
    QStringList out;
    for (int n = 0; n < lines.count(); ++n)
        out << lines.text(n);
    return out;
}

struct TableDelegate::LaidOutCell {
    LaidOutCell(const CellKey& key, const QFont& font, int maxLines)
        : font(font), lines(key.text, font, key.width, maxLines, key.numbersWhole)
    {
    }
    QFont font;
    CellLines lines;
};

std::size_t qHash(const TableDelegate::CellKey& key, std::size_t seed)
{
    return qHashMulti(seed, key.text, key.width, key.bold, key.code, key.numbersWhole);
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

std::shared_ptr<const TableDelegate::LaidOutCell> TableDelegate::laidOut(const CellKey& key) const
{
    if (auto it = laidOut_.constFind(key); it != laidOut_.cend())
        return *it;
    std::shared_ptr<const LaidOutCell> cell;
    if (auto it = laidOutBefore_.constFind(key); it != laidOutBefore_.cend())
        cell = *it;
    else if (key.code) // on one line, as the scan list shows a code
        cell = std::make_shared<const LaidOutCell>(key, fittedCodeFont(fontFor(font_, key.bold), key.text, key.width), 1);
    else if (key.numbersWhole)
        cell = std::make_shared<const LaidOutCell>(key, numbersFittedFont(fontFor(font_, key.bold), key.text, key.width), 2);
    else
        cell = std::make_shared<const LaidOutCell>(key, fontFor(font_, key.bold), 2);
    // Two generations: the texts of the current one stay, the older ones go when it is full.
    if (laidOut_.size() >= MaxLaidOutCells) {
        laidOutBefore_ = std::move(laidOut_);
        laidOut_.clear();
    }
    laidOut_.insert(key, cell);
    return cell;
}

std::shared_ptr<const TableDelegate::LaidOutCell> TableDelegate::laidOut(const QStyleOptionViewItem& option,
                                                                        const QModelIndex& index) const
{
    const int column = index.column() - TableModel::FirstTextColumn + 1;
    const bool bold = index.row() == model_->hoveredRow() && column == model_->hoveredColumn();
    fontFor(option.font, bold);
    return laidOut(CellKey{index.data().toString(), option.rect.adjusted(Margin, 0, -Margin, 0).width(), bold,
                           model_->isCodeColumn(column), model_->keepsNumbersWhole(column)});
}

TableDelegate::ShownText TableDelegate::shownText(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const std::shared_ptr<const LaidOutCell> cell = laidOut(option, index);
    ShownText shown{{}, cell->font, cell->lines.isCut()};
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
        const QRect inner = rect.adjusted(Margin, 0, -Margin, 0);
        const QFontMetrics metrics(cell->font);
        const int height = metrics.height() * cell->lines.count();
        const int top = inner.top() + (inner.height() - height) / 2;
        cell->lines.draw(painter, QPointF(inner.left(), top), metrics.height(), metrics.ascent());
    }
    painter->restore();
}

} // namespace znt::gui
