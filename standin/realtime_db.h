#pragma once

#include "db_tree.h"
#include "http_server.h"

#include <optional>

namespace standin {

class Standin;

// The realtime database REST interface over the "database" section of the stand-in's state:
// GET (with the queries of DbQuery and ETags on request), PUT (with if-match), PATCH and
// DELETE on "<path>.json". Every change is saved at once.
class RealtimeDb {
public:
    explicit RealtimeDb(Standin& standin);

    std::optional<HttpResponse> handle(const HttpRequest& request);

    // With it, the rules of a project that wants a signed-in client: a request whose "auth"
    // parameter is no valid ID token of the identity service is refused (401 "Permission
    // denied"), as the real database refuses it.
    void setRequireSignIn(bool required) { requireSignIn_ = required; }

private:
    HttpResponse get(const HttpRequest& request, const dbtree::Keys& keys);
    HttpResponse put(const HttpRequest& request, const dbtree::Keys& keys);
    HttpResponse patch(const HttpRequest& request, const dbtree::Keys& keys);
    HttpResponse remove(const HttpRequest& request, const dbtree::Keys& keys);

    Standin& standin_;
    bool requireSignIn_ = false;
};

} // namespace standin
