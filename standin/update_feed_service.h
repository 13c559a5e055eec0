#pragma once

#include "http_server.h"

#include <optional>

namespace standin {

class Standin;

// The update feed: GET /appcast.xml gives an appcast of the releases listed in the state
// section "update_feed" ({"releases": [{"version", "title", "url"}]}); none when it is empty.
class UpdateFeedService {
public:
    explicit UpdateFeedService(Standin& standin);

    std::optional<HttpResponse> handle(const HttpRequest& request);

private:
    Standin& standin_;
};

} // namespace standin
