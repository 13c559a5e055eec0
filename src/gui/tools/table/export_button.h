#pragma once

#include <QWidget>

class QPushButton;

namespace znt::gui {

// The export place of a table's search row: a raised white button "EXPORTER" when the table
// is exportable, an empty place otherwise. The button is always enabled.
class ExportButton : public QWidget {
    Q_OBJECT
public:
    explicit ExportButton(bool exportable, QWidget* parent = nullptr);

    void setExportable(bool exportable);
    QPushButton* button() const { return button_; }

Q_SIGNALS:
    void pressed();

private:
    QPushButton* button_;
};

} // namespace znt::gui
