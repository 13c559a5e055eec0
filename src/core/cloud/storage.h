#pragma once

#include "cloud/http.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <optional>

namespace znt {

class AccessTokenCache;
class NetworkTime;
struct Settings;

// The file storage through the storage JSON API: simple media uploads and deletions, each
// authorised by an access token of the service account (JWT-bearer grant, storage read-write
// scope), kept in `tokens` until shortly before it expires; a kept token the storage refuses
// (401) is forgotten and the request sent once more with a new one. The download address of a stored file is the media link the API
// gives, moved onto the storage download base; a deletion names the object by that address
// and goes to the API's own object address.
class Storage {
public:
    Storage(Http& http, NetworkTime& time, const Settings& settings, AccessTokenCache& tokens);

    // Stores the whole content of `file` as `objectName`; gives its download address.
    QCoro::Task<QString> upload(QString file, QString objectName, QString contentType);
    // Deletes the file at a download address; a file already gone counts as deleted.
    QCoro::Task<void> remove(QString downloadAddress);

    QString uploadAddress(const QString& objectName) const;
    QString downloadAddress(const QString& mediaLink) const;
    // "<api base>/storage/v1/b/<bucket>/o/<encoded name>"
    QString objectAddress(const QString& objectName) const;
    // The object name of an address of an object of the bucket on the storage download base
    // (same scheme, host and port, path below "<base>/v0/b/<bucket>/o/"); nothing for any
    // other address: only those objects are deleted with the token.
    std::optional<QString> objectNameOf(const QUrl& downloadAddress) const;
    bool isDownloadAddress(const QUrl& address) const { return objectNameOf(address).has_value(); }

private:
    struct Token {
        QString value;
        bool kept = false; // from the cache, not asked for now
    };
    QCoro::Task<Token> accessToken();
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

// The helpers the pages call, over the process-wide Cloud.
QCoro::Task<QString> firestorageUploadFile(QString file, QString objectName,
                                           QString contentType = QStringLiteral("application/pdf"));
QCoro::Task<void> firestorageDeleteFile(QString url);
// The object name of a download address of the configured storage; nothing for any other.
std::optional<QString> firestorageObjectName(const QString& url);

} // namespace znt
