#pragma once

#include "http_server.h"

#include <boost/json/object.hpp>
#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>

namespace standin {

class Standin;

// Odoo's JSON-RPC interface: session login (POST /web/session/authenticate) and keyword calls
// (POST /web/dataset/call_kw, also /web/dataset/call_kw/<model>/<method>) of search_read, on
// the state section "odoo":
//   {"databases": {"<db>": {"users": {"<login>": {"password", "uid"}},
//                           "models": {"<model>": [records with an "id"]}}}}
// Sessions live in memory, one per login, sent back as the cookie "session_id".
class OdooService {
public:
    explicit OdooService(Standin& standin);

    std::optional<HttpResponse> handle(const HttpRequest& request);

    // POST /_standin/odoo: {"login_answer": "uid_false"} makes refused logins answer
    // {"uid": false} instead of an access error ("error" brings the error back);
    // {"expire_sessions": true} forgets every session.
    HttpResponse control(const boost::json::object& body);
    void reset();

    int sessionCount() const { return int(sessions_.size()); }

private:
    struct Session {
        QString database;
        qint64 uid = 0;
    };

    HttpResponse authenticate(const boost::json::value& id, const boost::json::object& params);
    HttpResponse callKw(const HttpRequest& request, const boost::json::value& id, const boost::json::object& params);

    Standin& standin_;
    QHash<QByteArray, Session> sessions_;
    bool refuseWithUidFalse_ = false;
};

} // namespace standin
