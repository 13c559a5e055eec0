#pragma once

// How test failures show the project's value types: as their text, not as raw bytes.

#include "util/date_time.h"

#include <QString>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace znt {
inline void PrintTo(const DateTime& d, std::ostream* os) { *os << d.toString().toStdString(); }
} // namespace znt
