#include "cloud/file_download.h"

#include "cloud/cloud.h"
#include "util/console.h"

#include <QCoroNetworkReply>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSaveFile>
#include <memory>

namespace znt {

bool isAllowedDownloadUrl(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    if (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

QCoro::Task<bool> downloadFile(QUrl url, QString path, std::function<void(double)> onProgress, QByteArray signature)
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) {
        printLine(QStringLiteral("Impossible de créer le dossier %1").arg(info.absolutePath()));
        co_return false;
    }
    auto file = std::make_unique<QSaveFile>(info.absoluteFilePath());
    file->setDirectWriteFallback(false);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        printLine(QStringLiteral("Impossible d'écrire %1 : %2").arg(path, file->errorString()));
        co_return false;
    }

    QNetworkRequest request(url);
    // A published build is a public file: it may be served from another host.
    Http::prepare(request, Cloud::instance().settings().requestTimeout, Redirects::NoLessSafe);
    QPointer<QNetworkReply> reply = Cloud::instance().network().get(request);
    bool writeFailed = false;
    QByteArray head; // the first bytes, to compare with the signature
    QSaveFile* out = file.get();
    const qsizetype headSize = signature.size();
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, out, &writeFailed, &head, headSize] {
        const QByteArray chunk = reply->readAll();
        if (writeFailed)
            return;
        if (head.size() < headSize)
            head += chunk.left(headSize - head.size());
        qint64 written = 0;
        while (written < chunk.size()) {
            const qint64 n = out->write(chunk.constData() + written, chunk.size() - written);
            if (n <= 0) {
                writeFailed = true;
                reply->abort();
                return;
            }
            written += n;
        }
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [onProgress](qint64 received, qint64 total) {
        if (onProgress && total > 0)
            onProgress(std::clamp(double(received) / double(total), 0.0, 1.0));
    });
    co_await reply.data();
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(reply.data(), [](QNetworkReply* r) {
        if (r)
            r->deleteLater();
    });
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (writeFailed) {
        printLine(QStringLiteral("Impossible d'écrire %1 : %2").arg(path, out->errorString()));
        co_return false;
    }
    if (reply->error() != QNetworkReply::NoError || status < 200 || status >= 300) {
        printLine(QStringLiteral("Échec du téléchargement de %1 : %2").arg(url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery), status ? QStringLiteral("erreur %1").arg(status) : reply->errorString()));
        co_return false;
    }
    const QByteArray rest = reply->readAll();
    if (head.size() < headSize)
        head += rest.left(headSize - head.size());
    if (!head.startsWith(signature)) {
        printLine(QStringLiteral("Échec du téléchargement de %1 : le contenu reçu n'est pas le fichier attendu.")
                      .arg(url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)));
        co_return false;
    }
    if ((!rest.isEmpty() && out->write(rest) != rest.size()) || !out->commit()) {
        printLine(QStringLiteral("Impossible d'écrire %1 : %2").arg(path, out->errorString()));
        co_return false;
    }
    co_return true;
}

} // namespace znt
