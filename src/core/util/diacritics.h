#pragma once

#include <QString>

namespace znt {

// The lower-case ASCII stem of a name: every non-ASCII letter of the diacritics table
// replaced by its base letters ("Ærø" gives "aero"), "'" and " " turned into "_", then the
// whole text lower-cased ("O'Neil" gives "o_neil").
QString removeDiacritics(const QString& text);

} // namespace znt
