#pragma once

#include "cloud/http.h"
#include "error.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <QCoroTask>
#include <functional>
#include <optional>

namespace znt {

// Whether an error status answering a write says that the database applied nothing: a 4xx
// other than 408 (time-out) and 429 (too many requests), which a gateway or a busy front may
// answer about a write it had already forwarded. Every other failure once a write was sent (a
// 5xx, 408, 429, a time-out, a dropped connection, an answer that is not the database's) leaves
// its outcome unknown: it may have landed, or land later, and only a read settles it.
bool isRefusal(int status);

// A write whose outcome is unknown (see isRefusal): it may have landed, or land later. The
// same record sent again, after reading what is stored, settles it.
class UnsettledWrite : public Error {
public:
    using Error::Error;
};

// Whether the failure `e` of a sending leaves its outcome unknown.
inline bool leftUnsettled(const std::exception& e) { return dynamic_cast<const UnsettledWrite*>(&e) != nullptr; }

// The realtime database through its REST interface. Reads address the database address,
// the path and ".json?"; writes the path and ".json"; both carry the session's ID token as
// "auth" once the process has signed in. Every answer is checked: a status that
// is not 2xx fails the call with the status and the service's error text. A write that fails
// tells which way: Refused when the database applied nothing, UnsettledWrite when it may have.
class Database {
public:
    Database(Http& http, QString baseUrl);

    // The value at `path`; nothing when the database holds nothing there ("null").
    QCoro::Task<std::optional<boost::json::value>> get(QString path);
    // The value at a complete query address (database address, path, ".json", query).
    QCoro::Task<std::optional<boost::json::value>> getUrl(QString url);
    // Partial update (merge) of the object at `path`. Fails with Refused or UnsettledWrite.
    QCoro::Task<void> update(boost::json::object map, QString path);
    QCoro::Task<void> remove(QString path); // fails with Refused or UnsettledWrite

    // A value with the tag the database gives its current content; the tag of an empty
    // node matches "null" too, so a first claim works the same way.
    struct TaggedValue {
        std::optional<boost::json::value> value; // nothing when the node is empty
        QByteArray etag;
    };
    // Conditional writes, for what must be unique (counters, claimed keys): read the value
    // with its tag, then write the whole node only while it still carries that tag.
    QCoro::Task<TaggedValue> getWithEtag(QString path);
    // True when stored; false when the node changed since `etag` was read (412). A refusal
    // (isRefusal) fails the call with Refused: nothing was written. Any other failure once the
    // write was sent fails it with UnsettledWrite: the write may or may not have landed, which
    // the caller settles by reading again.
    QCoro::Task<bool> putIfMatch(QString path, boost::json::value value, QByteArray etag);

    // The database answered a write with a refusal (isRefusal): it wrote nothing.
    class Refused : public Error {
    public:
        using Error::Error;
    };

    const QString& baseUrl() const { return baseUrl_; }
    QString readAddress(const QString& path) const { return baseUrl_ + path + QStringLiteral(".json?"); }
    QString writeAddress(const QString& path) const { return baseUrl_ + path + QStringLiteral(".json"); }

private:
    // One request to the database, as built before the ID token is added to its address.
    struct Request {
        QByteArray verb;
        QString address;
        QList<QPair<QByteArray, QByteArray>> headers{};
        QByteArray body{};
        std::function<void(QByteArrayView)> onBody{}; // a GET whose answer is handed on as it arrives
    };
    Request write(QByteArray verb, const QString& path, QByteArray body) const;

    QCoro::Task<std::optional<boost::json::value>> read(QString address);
    // Sends `call` with the ID token of the process's anonymous session as the "auth"
    // parameter when it holds one (refreshed first when expired), as the database's rules expect
    // of a signed-in client; a 401 refreshes the token and sends the request once more. Such an
    // address is never printed.
    QCoro::Task<HttpAnswer> exchange(Request call);
    // A write whose request fails once on its way (time-out, dropped connection, a redirect not
    // followed) fails with UnsettledWrite.
    QCoro::Task<HttpAnswer> sendOnce(const Request& call, QString token);
    static QUrl signedUrl(const QString& address, const QString& token);

    Http& http_;
    QString baseUrl_;
};

} // namespace znt
