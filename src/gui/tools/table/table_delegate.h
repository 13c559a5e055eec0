#pragma once

#include <QFont>
#include <QHash>
#include <memory>
#include <QStyledItemDelegate>

namespace znt::gui {

class TableModel;

// Paints the cells of a table: the row's number in the leading cell, the row's tick, and the
// texts on at most two lines cut with an ellipsis (in columns that take the width they need and
// in number columns, a date or a number broken only at its spaces, the cell drawn smaller down
// to 11 pixels when one does not fit its line, else cut there); a code
// (TableConfig::codeColumns) on one line, smaller down to 11 pixels, else cut. The hovered row has a light grey background
// and text in the first colour; its cell under the pointer is bold. A cut text shows whole in
// a tooltip over its cell.
class TableDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TableDelegate(const TableModel* model, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // The lines `text` takes at `width` with `font`: at most `maxLines`, the last one cut with
    // an ellipsis when the text goes on. With `numbersWhole`, as the columns that take the width
    // they need show it: a word holding a digit never breaks inside (a line it makes too wide is
    // cut), and a word of one letter goes to the next line with the word after it.
    static QStringList elidedLines(const QString& text, const QFont& font, int width, int maxLines = 2,
                                   bool numbersWhole = false);

    // The least width of a cell that shows `code` whole at the size of `font`, the cells' font.
    static int codeCellWidth(const QString& code, const QFont& font);

    // The lines of a text cell as painted in `option`'s rectangle, and their font.
    struct ShownText {
        QStringList lines;
        QFont font;
        bool cut = false; // the text does not show whole (it shows whole in a tooltip)
    };
    ShownText shownText(const QStyleOptionViewItem& option, const QModelIndex& index) const;

    // A cell's text as laid out at a width, kept for the next paint.
    struct CellKey {
        QString text;
        int width = 0;
        bool bold = false;
        bool code = false;
        bool numbersWhole = false;
        bool operator==(const CellKey&) const = default;
    };

private:
    struct LaidOutCell;
    static constexpr qsizetype MaxLaidOutCells = 1024;

    // The cell font, plain or bold, made once per font of the view.
    const QFont& fontFor(const QFont& base, bool bold) const;
    // The text laid out with the current cell font: taken from the texts laid out lately
    // (a table repeats brands, states, dates) or laid out now.
    std::shared_ptr<const LaidOutCell> laidOut(const CellKey& key) const;
    // A text cell's text as painted in `option`'s rectangle.
    std::shared_ptr<const LaidOutCell> laidOut(const QStyleOptionViewItem& option, const QModelIndex& index) const;

    const TableModel* model_;
    mutable QFont font_;
    mutable QFont boldFont_;
    mutable bool fontsMade_ = false; // a default QFont may equal the view's: no test on font_ alone
    mutable QHash<CellKey, std::shared_ptr<const LaidOutCell>> laidOut_;
    mutable QHash<CellKey, std::shared_ptr<const LaidOutCell>> laidOutBefore_;
};

std::size_t qHash(const TableDelegate::CellKey& key, std::size_t seed = 0);

} // namespace znt::gui
