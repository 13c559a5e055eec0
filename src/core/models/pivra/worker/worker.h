#pragma once

#include "util/date_time.h"

#include <QString>
#include <optional>

namespace znt {

// A staff account of a sales point. The readers fill `username` and `password` only; the
// text form never shows the password.
struct Worker {
    std::optional<QString> userID;
    std::optional<QString> username;
    std::optional<QString> password;
    std::optional<QString> pdv;
    std::optional<QString> language;
    std::optional<DateTime> last_connection;

    QString toString() const;
};

} // namespace znt
