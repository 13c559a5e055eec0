#pragma once

#include "util/date_time.h"

#include <boost/json/object.hpp>
#include <QString>
#include <optional>

namespace znt {

// One staff account, stored at zntools/users/<username>. Every field may be absent.
struct User {
    std::optional<QString> userID;     // anonymous sign-in id of the last sign-in
    std::optional<QString> username;   // also the record's key
    std::optional<QString> password;   // an Argon2id hash, or clear text for accounts from before
    std::optional<QString> firstname;
    std::optional<QString> lastname;
    std::optional<QString> type;       // the role: "Administrateur", "Analyste" or "Réparateur"
    std::optional<qint64> state;       // below 0: deactivated; absent counts as 0
    std::optional<DateTime> last_connection;

    static User empty() { return {}; }

    // Reads each field in a guarded step of its own; a failing step leaves only that field absent.
    static User fromJson(const boost::json::object& record);
    // The stored form: the present fields under their keys.
    boost::json::object toJson() const;

    // An absent state counts as active.
    bool isDeactivated() const { return state.value_or(0) < 0; }

    // One line per field ("null" when absent), then a blank line and "odoo_client : null".
    // The password is never part of it.
    QString toString() const;

    bool operator==(const User&) const = default;
};

} // namespace znt
