/*
 * Builds the export place of a table's search row: a white, shadowed button in the application's
 * first colour and font, whose clicks are passed on as this widget's own pressed signal. Whether
 * the button shows is set at construction and can be changed later with setExportable.
 */
#include "gui/tools/table/export_button.h"

#include "util/global_values.h"

#include <QGraphicsDropShadowEffect>
#include <QPushButton>
#include <QVBoxLayout>

namespace znt::gui {

ExportButton::ExportButton(bool exportable, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 0, 6, 0);
    button_ = new QPushButton(QStringLiteral("Exporter").toUpper());
    button_->setObjectName(QStringLiteral("exportButton"));
    button_->setCursor(Qt::PointingHandCursor);
    button_->setFixedHeight(75);
    button_->setStyleSheet(QStringLiteral("QPushButton { background: white; color: %1; border: none; border-radius: 5px;"
                                          " font-family: '%2'; font-size: 15px; font-weight: 700; }")
                               .arg(QColor::fromRgba(colors::firstColor).name(), globals().fontFamily));
    auto* shadow = new QGraphicsDropShadowEffect(button_);
    shadow->setBlurRadius(10);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 80));
    button_->setGraphicsEffect(shadow);
    layout->addWidget(button_);
    // Listeners connect to the pressed signal and never need to reach the inner QPushButton.
    connect(button_, &QPushButton::clicked, this, &ExportButton::pressed);
    setExportable(exportable);
}

// Only the inner button is hidden, so the outer widget with its 6-pixel side margins stays in the
// row.
void ExportButton::setExportable(bool exportable) { button_->setVisible(exportable); }

} // namespace znt::gui
