#pragma once

#include <QAbstractButton>
#include <QColor>

namespace znt::gui {

// One choice of a radio group of the trade-in form: a radio mark followed by its label. While
// selected the mark is in the choice's colour and the label bold in it; otherwise black. A
// press on the mark or the label chooses it (the form sets the selection).
class RadioChoice : public QAbstractButton {
    Q_OBJECT
public:
    RadioChoice(bool value, const QString& label, QColor color, QWidget* parent = nullptr);

    bool value() const { return value_; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool value_;
    QColor color_;
    bool selected_ = false;
};

} // namespace znt::gui
