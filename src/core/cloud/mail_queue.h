#pragma once

#include "cloud/http.h"

#include <boost/json/object.hpp>
#include <QCoroTask>
#include <QString>
#include <memory>

namespace znt {

class IdentityClient;

// The outgoing mail queue: the collection "mail" of the document store, written through its
// REST document interface. A mail service outside the system sends every document written
// there. Each write replaces the document whole (no field mask) and carries the current ID
// token of the anonymous sign-in when there is one.
class MailQueue {
public:
    MailQueue(Http& http, QString firestoreUrl, QString projectId, std::shared_ptr<IdentityClient> auth);

    // "projects/<id>/databases/(default)/documents"
    static QString databaseName(const QString& projectId);
    // The REST address of document `id` of "mail"; throws znt::Error for an id that is no
    // single document name (empty, ".", "..", or holding "/").
    QString documentAddress(const QString& id) const;

    QCoro::Task<void> write(QString id, boost::json::object fields);

private:
    Http& http_;
    QString firestoreUrl_;
    QString projectId_;
    std::shared_ptr<IdentityClient> auth_;
};

// Writes the mail document `id` with the fields of `map` (created, or replaced whole). Fails
// with the document store's error when it refuses the write.
QCoro::Task<void> cloudFirestoreSetData(boost::json::object map, QString id);

} // namespace znt
