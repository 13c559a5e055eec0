#pragma once

#include "http_server.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace standin {

class Standin;

// The file storage: the storage JSON API's simple media upload
// (POST /upload/storage/v1/b/<bucket>/o?uploadType=media&name=…), answered with the object's
// resource and its "mediaLink"; the object's deletion
// (DELETE /storage/v1/b/<bucket>/o/<encoded name>, answered 204); the download address
// "/v0/b/<bucket>/o/<encoded name>" (GET only: the bytes with alt=media, else the metadata).
// Uploads and deletions need a storage access token of the token service. Files live in the
// "storage" section of the state.
class StorageService {
public:
    explicit StorageService(Standin& standin);

    std::optional<HttpResponse> handle(const HttpRequest& request);

    struct StoredFile {
        QByteArray contentType;
        QByteArray content;
    };
    std::optional<StoredFile> file(const QString& bucket, const QString& objectName);

private:
    std::optional<HttpResponse> refuseWithoutToken(const HttpRequest& request) const;
    HttpResponse upload(const HttpRequest& request, const QString& bucket);
    HttpResponse download(const HttpRequest& request, const QString& bucket, const QString& objectName);
    HttpResponse remove(const QString& bucket, const QString& objectName);

    Standin& standin_;
};

} // namespace standin
