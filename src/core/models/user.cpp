#include "models/user.h"

#include "json/field_reader.h"
#include "json/json_value.h"

#include <QStringList>

namespace znt {

namespace bj = boost::json;

User User::fromJson(const bj::object& o)
{
    User u;
    u.userID = fields::text(o, "userID");
    u.username = fields::text(o, "username");
    u.password = fields::text(o, "password");
    u.firstname = fields::text(o, "firstname");
    u.lastname = fields::text(o, "lastname");
    u.type = fields::text(o, "type");
    u.state = fields::integer(o, "state");
    u.last_connection = fields::date(o, "last_connection");
    return u;
}

bj::object User::toJson() const
{
    bj::object o;
    auto put = [&](const char* key, const std::optional<QString>& v) {
        if (v)
            o[key] = json::str(*v);
    };
    put("userID", userID);
    put("username", username);
    put("password", password);
    put("firstname", firstname);
    put("lastname", lastname);
    put("type", type);
    if (state)
        o["state"] = *state;
    if (last_connection)
        o["last_connection"] = json::str(last_connection->toString());
    return o;
}

QString User::toString() const
{
    const QString null = QStringLiteral("null");
    auto v = [&](const std::optional<QString>& s) { return s ? *s : null; };
    const QStringList lines{
        QStringLiteral("userID : ") + v(userID),
        QStringLiteral("username : ") + v(username),
        QStringLiteral("firstname : ") + v(firstname),
        QStringLiteral("lastname : ") + v(lastname),
        QStringLiteral("type : ") + v(type),
        QStringLiteral("state : ") + (state ? QString::number(*state) : null),
        QStringLiteral("last_connection : ") + (last_connection ? last_connection->toString() : null),
        QStringLiteral("\nodoo_client : ") + null,
    };
    return lines.join(QLatin1Char('\n'));
}

} // namespace znt
