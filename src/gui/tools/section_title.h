#pragma once

#include <QString>

class QLabel;

namespace znt::gui {

// The title of a section of a form: the text in capitals (accented letters too), centred,
// bold, size 20, in the first colour, with a margin of 10 on the left, top and right and 20
// below. It reads nothing of the page that shows it.
QLabel* sectionTitle(const QString& text);

} // namespace znt::gui
