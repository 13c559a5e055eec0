#pragma once

#include "http_server.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace standin {

class Standin;

// The file storage, as strict as the real one:
// - the storage JSON API's uploads (POST /upload/storage/v1/b/<bucket>/o): multipart
//   (uploadType=multipart, a "multipart/related" body of the object's JSON metadata, then its
//   bytes) or simple media (uploadType=media&name=…), answered with the object's resource and
//   its "mediaLink"; the object's media download and metadata
//   (GET /storage/v1/b/<bucket>/o/<encoded name>, with alt=media for the bytes, and the media
//   link's GET /download/storage/v1/b/<bucket>/o/<encoded name>?alt=media) and its deletion
//   (DELETE /storage/v1/b/<bucket>/o/<encoded name>, answered 204): each only with a storage
//   access token of the token service (401 without);
// - the download service ("/v0/b/<bucket>/o/<encoded name>", GET only: the bytes with
//   alt=media, else the metadata), only with one of the object's download tokens
//   (`token=`, from its custom metadata "firebaseStorageDownloadTokens", a comma-separated list)
//   or a storage access token; else 403 "Permission denied.", as the bucket's rules refuse
//   every other read. An object stored again has the new upload's metadata only: the tokens
//   of the one it replaced serve nothing.
// Every upload gets a generation from the stand-in's clock, in microseconds, always above every
// generation given before; an address that names a generation (`generation=`) is served only
// while that generation is the stored one (404 after the object was stored again).
// Files live in the "storage" section of the state: bucket, then object name, then
// {"contentType", "generation", "updated", "metadata": {…}, "data": base64}.
class StorageService {
public:
    explicit StorageService(Standin& standin);

    std::optional<HttpResponse> handle(const HttpRequest& request);

    struct StoredFile {
        QByteArray contentType;
        QByteArray content;
        qint64 generation = 0;
        QStringList downloadTokens;
    };
    std::optional<StoredFile> file(const QString& bucket, const QString& objectName);

    // The custom metadata member that holds an object's download tokens.
    static const char* downloadTokensKey() { return "firebaseStorageDownloadTokens"; }

private:
    std::optional<HttpResponse> refuseWithoutToken(const HttpRequest& request) const;
    bool hasStorageToken(const HttpRequest& request) const;
    HttpResponse upload(const HttpRequest& request, const QString& bucket);
    // The object at `bucket`/`objectName` as the request asks for it: its bytes with alt=media,
    // else its resource. Through the download service, only with one of its download tokens or
    // a storage access token (the JSON API's routes check the access token before).
    HttpResponse serve(const HttpRequest& request, const QString& bucket, const QString& objectName, bool viaDownloadService);
    HttpResponse remove(const QString& bucket, const QString& objectName);
    qint64 nextGeneration(qint64 storedBefore);

    Standin& standin_;
    qint64 lastGeneration_ = 0;
};

} // namespace standin
