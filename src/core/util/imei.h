#pragma once

#include <QString>
#include <optional>

namespace znt {

// The IMEI of a scanned or typed device code: blanks and "/" removed, the first 15
// characters kept; they must be 15 decimal digits passing the Luhn check. Gives those
// digits (leading zeros kept), or nothing.
std::optional<QString> checkIMEIValidity(const std::optional<QString>& text);

} // namespace znt
