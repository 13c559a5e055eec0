#pragma once

#include <QAbstractButton>
#include <QColor>

namespace znt::gui {

// An on/off switch: a rounded track with a round thumb, in the active colour while on.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QColor activeColor, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {48, 28}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor active_;
};

} // namespace znt::gui
