#pragma once

#include "http_server.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <QString>
#include <optional>

namespace standin {

class Standin;

// The document store's REST document interface: PATCH of a document (created, or replaced
// whole; typed field values checked), authorised by a bearer ID token of the identity
// service; GET of a document, and of a collection as a listing (for tests, unauthorised).
// Documents live in the "documents" section of the state, keyed by their full name.
class DocumentStore {
public:
    explicit DocumentStore(Standin& standin);

    std::optional<HttpResponse> handle(const HttpRequest& request);

    // The stored documents of `collection` (e.g. "mail") in any database, in their REST form.
    boost::json::array documents(const QString& collection);
    // The fields of document `id` of `collection` as plain JSON; nothing when there is none.
    std::optional<boost::json::object> plainFields(const QString& collection, const QString& id);

private:
    HttpResponse write(const HttpRequest& request, const QString& name);
    boost::json::object& stored();

    Standin& standin_;
};

} // namespace standin
