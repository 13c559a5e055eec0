#pragma once

#include <QString>

namespace znt {

// A new time-based UUID (RFC 4122 version 1), lower case, e.g.
// "6f1c2a4e-dc5b-11ee-9c3a-0242ac120002".
QString uuidV1();

} // namespace znt
