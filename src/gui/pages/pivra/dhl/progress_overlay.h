#pragma once

#include <QWidget>

namespace znt::gui {

// The progress of the save chain over the whole trade-in form: a dark layer and, in its centre,
// a white disc with a ring filled to step / 15 and that part as a percentage. It takes the
// pointer and the keyboard from the form beneath.
class ProgressOverlay : public QWidget {
    Q_OBJECT
public:
    explicit ProgressOverlay(QWidget* parent);
    void setStep(int step);
    QString text() const; // "46.7 %"

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    int step_ = 0;
};

} // namespace znt::gui
