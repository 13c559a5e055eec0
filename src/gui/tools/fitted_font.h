#pragma once

#include <QFont>
#include <QString>

namespace znt::gui {

// `font` at the largest pixel size from `largest` down to `smallest` in which `text` fits
// `width` on one line; at `smallest` when none does (whoever draws it then cuts it at the right).
QFont fittedFont(QFont font, const QString& text, int width, int largest, int smallest);

} // namespace znt::gui
