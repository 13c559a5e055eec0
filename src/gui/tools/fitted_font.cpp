#include "gui/tools/fitted_font.h"

#include <QFontMetrics>

namespace znt::gui {

QFont fittedFont(QFont font, const QString& text, int width, int largest, int smallest)
{
    int size = largest;
    for (; size > smallest; --size) {
        font.setPixelSize(size);
        // The width as the text is laid out, in fractions of a pixel (rounded, it may fit where
        // the drawn text does not).
        if (QFontMetricsF(font).horizontalAdvance(text) <= width)
            break;
    }
    font.setPixelSize(std::max(size, 1));
    return font;
}

} // namespace znt::gui
