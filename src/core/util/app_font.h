#pragma once

#include <QFont>
#include <QString>

namespace znt {

// The application's font as bundled ("fonts/<family>-Regular.ttf" and "-Bold.ttf" among the
// core assets), registered on first use, for what is drawn outside the widgets (documents).
// Throws znt::Error when the family's file is not bundled or cannot be read.
QFont appFont(const QString& family, bool bold, qreal pointSize);

} // namespace znt
