#pragma once

#include "cloud/http.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

namespace znt {

class NetworkTime;
struct Settings;

// The file storage through the storage JSON API: simple media uploads and deletions, each
// authorised by a new access token of the service account (JWT-bearer grant, storage
// read-write scope). The download address of a stored file is the media link the API
// gives, moved onto the storage download base.
class Storage {
public:
    Storage(Http& http, NetworkTime& time, const Settings& settings);

    // Stores the whole content of `file` as `objectName`; gives its download address.
    QCoro::Task<QString> upload(QString file, QString objectName, QString contentType);
    // Deletes the file at a download address; a file already gone counts as deleted.
    QCoro::Task<void> remove(QString downloadAddress);

    QString uploadAddress(const QString& objectName) const;
    QString downloadAddress(const QString& mediaLink) const;
    // True for an address of an object of the bucket on the storage download base (same
    // scheme, host and port, path below "<base>/v0/b/<bucket>/o/"): only those get the token.
    bool isDownloadAddress(const QUrl& address) const;

private:
    QCoro::Task<QString> accessToken();

    Http& http_;
    NetworkTime& time_;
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

} // namespace znt
