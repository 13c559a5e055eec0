#include "gui/tools/fitted_font.h"

#include <QFontMetrics>
#include <QResizeEvent>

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

FittedLabel::FittedLabel(const QString& text, int largest, int smallest, bool bold, Qt::Alignment alignment)
    : full_(text), largest_(largest), smallest_(smallest)
{
    setTextFormat(Qt::PlainText);
    setAlignment(alignment);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setMinimumWidth(0);
    QFont f = font();
    f.setBold(bold);
    f.setPixelSize(largest_);
    setFont(f);
    setText(full_);
}

void FittedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    fit();
}

void FittedLabel::fit()
{
    const int width = contentsRect().width();
    const QFont f = fittedFont(font(), full_, width, largest_, smallest_);
    if (f != font())
        setFont(f);
    const QString shown = QFontMetrics(f).elidedText(full_, Qt::ElideRight, width);
    if (shown != text())
        setText(shown);
    setToolTip(shown == full_ ? QString() : full_);
}

} // namespace znt::gui
