#pragma once

#include <QWidget>

namespace znt::gui {

// One title of a table header: the title in capitals, bold, in the first colour when its
// column is the sort column, followed then by an arrow (up when ascending). A press anywhere
// on the cell emits `tapped`.
class TitleCell : public QWidget {
    Q_OBJECT
public:
    TitleCell(int column, const QString& title, QWidget* parent = nullptr);

    int column() const { return column_; }
    QString text() const { return title_.toUpper(); }
    void setSort(bool sorted, bool ascending);
    bool isSorted() const { return sorted_; }
    bool arrowUp() const { return ascending_; }
    // The width of the title followed by its arrow, which it shows whole in a cell this wide.
    int widthWithArrow() const;
    QSize sizeHint() const override;

Q_SIGNALS:
    void tapped(int column);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int column_;
    QString title_;
    bool sorted_ = false;
    bool ascending_ = true;
};

} // namespace znt::gui
