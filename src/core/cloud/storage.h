#pragma once

#include "cloud/http.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <QNetworkRequest>
#include <optional>

namespace znt {

class AccessTokenCache;
class NetworkTime;
struct Settings;

// The file storage through the storage JSON API: uploads and deletions, each authorised by an
// access token of the service account (JWT-bearer grant, storage read-write scope), kept in
// `tokens` until shortly before it expires; a kept token the storage refuses (401) is forgotten
// and the request sent once more with a new one. Each upload is one multipart request (the
// object's metadata, then its bytes) whose metadata gives the object a new random download
// token (a version-4 UUID); the download address of a stored file is the download service's
// address of the object with that token (`alt=media&token=…`), which serves the file whatever
// the bucket's rules say, and only to a holder of the address. A deletion names the object by
// its download address and goes to the API's own object address.
class Storage {
public:
    Storage(Http& http, NetworkTime& time, const Settings& settings, AccessTokenCache& tokens);

    // Stores the whole content of `file` as `objectName`, replacing an object of that name (and
    // its token); gives its download address.
    QCoro::Task<QString> upload(QString file, QString objectName, QString contentType);
    // Deletes the file at a download address; a file already gone counts as deleted.
    QCoro::Task<void> remove(QString downloadAddress);

    // "<api base>/upload/storage/v1/b/<bucket>/o?uploadType=multipart"
    QString uploadAddress() const;
    // "<download base>/v0/b/<bucket>/o/<encoded name>?alt=media&token=<token>"
    QString downloadAddress(const QString& objectName, const QString& token) const;
    // "<api base>/storage/v1/b/<bucket>/o/<encoded name>"
    QString objectAddress(const QString& objectName) const;
    // The object name of an address of an object of the bucket on the storage download base
    // (same scheme, host and port, path below "<base>/v0/b/<bucket>/o/"); nothing for any
    // other address: only those objects are deleted with the token.
    std::optional<QString> objectNameOf(const QUrl& downloadAddress) const;
    // Where the application reads, with the service account's access token, the object a
    // download address of the bucket names when the address does not serve it (no download
    // token, or one the storage refuses): the JSON API's media download,
    // "<object address>?alt=media", naming the generation the address names. Nothing for an
    // address of no object of the bucket: those are read as they are, with no credential.
    std::optional<QUrl> mediaAddressOf(const QUrl& downloadAddress) const;

    struct Token {
        QString value;
        bool kept = false; // from the cache, not asked for now
        QByteArray authorization() const { return "Bearer " + value.toUtf8(); }
    };
    QCoro::Task<Token> accessToken();
    // After the storage refused `refused` (401): a new token when that one was kept (revoked, or
    // the clocks disagree on its end), which is forgotten; nothing when it was new: the refusal
    // stands.
    QCoro::Task<std::optional<Token>> renewedAfter(Token refused);

private:
    // Sends `request` with the token; a kept token refused gives way to a new one, once.
    QCoro::Task<HttpAnswer> sendAuthorised(QByteArray verb, QNetworkRequest request, QByteArray body = {});

    Http& http_;
    NetworkTime& time_;
    AccessTokenCache& tokens_;
    QString bucket_;
    QString apiBase_;
    QString downloadBase_;
    QString keyFile_;
    QString tokenUrl_;
};

// A new random download token: a version-4 UUID, in its usual form (lower-case, no braces).
QString newDownloadToken();

// The storage of the process-wide Cloud, and the helpers the pages call over it.
Storage cloudStorage();
QCoro::Task<QString> firestorageUploadFile(QString file, QString objectName,
                                           QString contentType = QStringLiteral("application/pdf"));
QCoro::Task<void> firestorageDeleteFile(QString url);
// The object name of a download address of the configured storage; nothing for any other.
std::optional<QString> firestorageObjectName(const QString& url);

} // namespace znt
