#pragma once

#include <QStyledItemDelegate>

namespace znt::gui {

class TableModel;

// Paints the cells of a table: the row's number in the leading cell, the row's tick, and the
// texts on at most two lines cut with an ellipsis. The hovered row has a light grey background
// and text in the first colour; its cell under the pointer is bold.
class TableDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TableDelegate(const TableModel* model, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The lines `text` takes at `width` with `font`: at most `maxLines`, the last one cut with
    // an ellipsis when the text goes on.
    static QStringList elidedLines(const QString& text, const QFont& font, int width, int maxLines = 2);

private:
    const TableModel* model_;
};

} // namespace znt::gui
