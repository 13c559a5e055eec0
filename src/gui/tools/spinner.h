#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace znt::gui {

// An indeterminate circular progress indicator.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(QWidget* parent = nullptr, QColor color = QColor(0xFF1565C0), int diameter = 40);
    QSize sizeHint() const override { return {diameter_ + 8, diameter_ + 8}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor color_;
    int diameter_;
    int angle_ = 0;
    QTimer timer_;
};

// A spinner in the first colour, centred in a box of its own: a loading view.
QWidget* spinnerBox(const QString& objectName = QString());

} // namespace znt::gui
