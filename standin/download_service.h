#pragma once

#include "http_server.h"

#include <optional>

namespace standin {

class Standin;

// Serves the files of the state section "downloads" at GET /downloads/<name>: each member
// is a file, its value the content as text, or {"size": n} for a zip of n bytes (its
// header's mark, filler, then its end record).
class DownloadService {
public:
    explicit DownloadService(Standin& standin);

private:
    std::optional<HttpResponse> handle(const HttpRequest& request);

    Standin& standin_;
};

} // namespace standin
