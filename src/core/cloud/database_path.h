#pragma once

#include <QString>
#include <QStringView>
#include <initializer_list>
#include <optional>

namespace znt {

// A key that comes from outside input or stored data, checked before it goes into a
// database path: refused (nothing) when empty, "." or "..", or when it holds . $ # [ ] / ?
// or a control character, or when it is not valid UTF-16 (a lone surrogate); otherwise
// percent-encoded so that it stays one path segment.
std::optional<QString> dbKey(QStringView key);
bool isValidDbKey(QStringView key);

// `base` (a path the code itself spells, e.g. "zntools/users") followed by each checked key,
// joined by "/". Nothing when a key is refused.
std::optional<QString> dbPath(QStringView base, std::initializer_list<QStringView> keys);

// The same path as a member key of a multi-location update body, where the database takes
// the keys as they are (no percent-encoding); the same keys are refused.
std::optional<QString> dbBodyPath(QStringView base, std::initializer_list<QStringView> keys);

} // namespace znt
