#pragma once

#include "http_server.h"

#include <optional>

namespace standin {

class Standin;

// The realtime database REST interface over the "database" section of the stand-in's state.
class RealtimeDb {
public:
    explicit RealtimeDb(Standin& standin);

    std::optional<HttpResponse> handle(const HttpRequest& request);

private:
    Standin& standin_;
};

} // namespace standin
