#pragma once

#include <QCheckBox>

namespace znt::gui {

// A check box on a coloured title bar, drawn by itself so the platform's look never shows
// through: before its label, a box that is white with the tick in the first colour when
// ticked and a white outline when not; the label white and bold, cut at the right with an
// ellipsis when the room given is too small for it. A press anywhere on it toggles it.
class TitleCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit TitleCheckBox(const QString& text, QWidget* parent = nullptr);

    // The label as drawn at the present width (the whole text, or its start and "…").
    QString shownText() const;
    // Where the box is drawn.
    QRect indicatorRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QRect labelRect() const;

    bool keyboardFocus_ = false;
};

} // namespace znt::gui
