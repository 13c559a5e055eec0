/*
 * Builds a form section's title label: a QLabel holding the text in capitals, centred and
 * word-wrapped, whose colour is taken from colors::firstColor.
 */
#include "gui/tools/section_title.h"

#include "util/global_values.h"

#include <QLabel>

namespace znt::gui {

QLabel* sectionTitle(const QString& text)
{
    auto* title = new QLabel(text.toUpper());
    title->setObjectName(QStringLiteral("sectionTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    title->setContentsMargins(10, 10, 10, 20);
    // The colour is given by its name, so any alpha in firstColor is dropped.
    title->setStyleSheet(QStringLiteral("color: %1; font-size: 20px; font-weight: bold; background: transparent;")
                             .arg(QColor::fromRgba(colors::firstColor).name()));
    return title;
}

} // namespace znt::gui
