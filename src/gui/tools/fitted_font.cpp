#include "gui/tools/fitted_font.h"

#include <QFontMetrics>

namespace znt::gui {

QFont fittedFont(QFont font, const QString& text, int width, int largest, int smallest)
{
    int size = largest;
    for (; size > smallest; --size) {
        font.setPixelSize(size);
        if (QFontMetrics(font).horizontalAdvance(text) <= width)
            break;
    }
    font.setPixelSize(std::max(size, 1));
    return font;
}

} // namespace znt::gui
