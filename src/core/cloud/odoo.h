#pragma once

#include "error.h"

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>
#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <optional>
#include <variant>

namespace znt {

class Odoo;

// A session of one Odoo server after a login: its session id goes as the cookie "session_id"
// with every call of this client, and never anywhere else (no shared cookie jar, never
// printed). Each client numbers its JSON-RPC calls from 1.
class OdooClient {
public:
    const QUrl& origin() const { return origin_; }
    const QString& database() const { return database_; }
    qint64 uid() const { return uid_; }

private:
    friend class Odoo;
    OdooClient(QUrl origin, QString database) : origin_(std::move(origin)), database_(std::move(database)) {}

    QUrl origin_;
    QString database_;
    qint64 uid_ = 0;
    QByteArray sessionId_;
    int nextId_ = 1;
};

// An error Odoo itself reported (the "error" member of its answer), or a login it accepted
// without giving a user id. Its message is the reason Odoo gives: the error's data.message,
// else its message, else the error as compact JSON without its traceback.
class OdooError : public Error {
public:
    OdooError(QString message, std::optional<qint64> code, boost::json::value error)
        : Error(std::move(message)), code_(code), error_(std::move(error))
    {
    }
    // Builds one from the "error" member of an answer.
    static OdooError fromAnswer(const boost::json::value& error);

    std::optional<qint64> code() const { return code_; }
    bool sessionExpired() const { return code_ == 100; }
    const boost::json::value& error() const { return error_; } // null for a refused login without one

private:
    std::optional<qint64> code_;
    boost::json::value error_;
};

// The logged-in client, or the error Odoo gave.
using OdooLogin = std::variant<OdooClient, OdooError>;

// Odoo's JSON-RPC interface on the scheme, host and port of `serverAddress`, for `database`,
// with the login and password of the settings. Made afresh for each use.
class Odoo {
public:
    Odoo(QString database, QString serverAddress);

    // A new client logged in through /web/session/authenticate. Odoo's refusals come back as
    // an OdooError; no answer, an answer that is not 2xx or not a JSON-RPC answer, or an
    // address where the password would travel in the clear throw Error. The password is sent
    // only over https (http only to the loopback).
    QCoro::Task<OdooLogin> auth();

    // search_read of "product.attribute.value" through /web/dataset/call_kw with the client's
    // session; gives the records. Odoo's errors throw OdooError, every other failure Error.
    QCoro::Task<boost::json::array> searchRead(OdooClient& client, boost::json::array domain, boost::json::array fields);

private:
    QString database_;
    QString serverAddress_;
};

} // namespace znt
