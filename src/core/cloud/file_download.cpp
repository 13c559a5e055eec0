#include "cloud/file_download.h"

#include "cloud/cloud.h"
#include "error.h"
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
#include <tuple>

namespace znt {

namespace {

constexpr int kMaxRedirects = 5;

// The address as shown in messages: no query, which may hold the file's access token.
QString shown(const QUrl& url) { return url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment); }

// The scheme, host and port of an address, the port its scheme's when it names none.
std::tuple<QString, QString, int> originOf(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return {scheme, url.host().toLower(), url.port(scheme == QLatin1String("https") ? 443 : 80)};
}

} // namespace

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

std::optional<QUrl> nextDownloadAddress(const QUrl& from, int status, const QUrl& target, int followed, Redirects redirects)
{
    if (status < 300 || status >= 400 || target.isEmpty())
        return std::nullopt;
    const QUrl to = from.resolved(target);
    if (!isAllowedDownloadUrl(to))
        throw Error(QStringLiteral("Téléchargement de « %1 » refusé : l'adresse renvoie vers « %2 », qui n'est pas une adresse https.")
                        .arg(shown(from), shown(to)));
    if (redirects == Redirects::SameOrigin && originOf(to) != originOf(from))
        throw Error(QStringLiteral("Téléchargement de « %1 » refusé : l'adresse renvoie vers « %2 », hors de l'hôte du stockage, "
                                   "où le jeton de l'adresse ne va pas.")
                        .arg(shown(from), shown(to)));
    if (followed >= kMaxRedirects)
        throw Error(QStringLiteral("Téléchargement de « %1 » : trop de redirections.").arg(shown(from)));
    return to;
}

void BodyEdges::add(QByteArrayView piece)
{
    constexpr qsizetype kHeadBytes = 16;
    size_ += piece.size();
    if (head_.size() < kHeadBytes)
        head_ += piece.first(std::min(piece.size(), kHeadBytes - head_.size()));
    end_.add(piece);
}

std::optional<QString> cutBodyReason(const QNetworkReply& reply, const BodyEdges& body)
{
    const QByteArray encoding = reply.rawHeader("Content-Encoding").trimmed().toLower();
    const bool compressed = !encoding.isEmpty() && encoding != "identity";
    bool announced = false;
    const QByteArray lengthText = reply.rawHeader("Content-Length").trimmed();
    const qint64 length = lengthText.toLongLong(&announced);
    if (!compressed && announced && length != body.size())
        return QStringLiteral("%1 octets reçus sur les %2 annoncés.").arg(body.size()).arg(QString::fromLatin1(lengthText));
    if (!body.end().reached()) {
        // A body too short to tell its kind has none yet.
        const QString kind = body.end().kind();
        const QString file = kind.isEmpty() ? QStringLiteral("le fichier") : QStringLiteral("le fichier ") + kind;
        return QStringLiteral("%1 reçu s'arrête avant sa fin (%2 octets).").arg(file).arg(body.size());
    }
    return std::nullopt;
}

QCoro::Task<bool> downloadFile(QUrl url, QString path, std::function<void(double)> onProgress, QByteArray signature,
                               QByteArray authorization, int* lastStatus, Redirects redirects)
{
    if (lastStatus)
        *lastStatus = 0;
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

    bool writeFailed = false;
    BodyEdges body; // of the file's body
    QSaveFile* out = file.get();
    QUrl address = url;
    for (int followed = 0;; ++followed) {
        QNetworkRequest request(address);
        Http::prepare(request, Cloud::instance().settings().requestTimeout, Redirects::NoLessSafe);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        if (!authorization.isEmpty())
            request.setRawHeader("Authorization", authorization);
        QPointer<QNetworkReply> reply = Cloud::instance().network().get(request);
        Http::requireMinimumRate(reply, Cloud::instance().settings().requestTimeout);
        // Only the body of a 2xx answer is the file; that of a redirect is dropped.
        auto isFile = [r = reply.data()] {
            const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            return status >= 200 && status < 300;
        };
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, out, isFile, &writeFailed, &body] {
            const QByteArray chunk = reply->readAll();
            if (writeFailed || !isFile())
                return;
            body.add(chunk);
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
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [onProgress, isFile](qint64 received, qint64 total) {
            if (onProgress && total > 0 && isFile())
                onProgress(std::clamp(double(received) / double(total), 0.0, 1.0));
        });
        co_await reply.data();
        std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(reply.data(), [](QNetworkReply* r) {
            if (r)
                r->deleteLater();
        });
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (lastStatus)
            *lastStatus = status;
        if (writeFailed) {
            printLine(QStringLiteral("Impossible d'écrire %1 : %2").arg(path, out->errorString()));
            co_return false;
        }
        const QNetworkReply::NetworkError error = reply->error();
        const bool transferBroke = (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)
            || error == QNetworkReply::ProtocolFailure;
        if (!transferBroke) {
            std::optional<QUrl> next;
            try {
                next = nextDownloadAddress(address, status, reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl(),
                                           followed, redirects);
            } catch (const Error& e) {
                printLine(e.message());
                co_return false;
            }
            if (next && !authorization.isEmpty()) {
                printLine(QStringLiteral("Échec du téléchargement de %1 : l'adresse renvoie ailleurs, où son accès ne va pas.").arg(shown(address)));
                co_return false;
            }
            if (next) {
                address = *next;
                continue;
            }
        }
        if (error != QNetworkReply::NoError || status < 200 || status >= 300) {
            const bool late = error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError;
            const bool refused = status && (status < 200 || status >= 300);
            QString reason = reply->errorString();
            if (late)
                reason = Http::lateMessage(*reply, address.host(), Cloud::instance().settings().requestTimeout);
            else if (refused)
                reason = QStringLiteral("erreur %1").arg(status);
            printLine(QStringLiteral("Échec du téléchargement de %1 : %2").arg(shown(address), reason));
            co_return false;
        }
        const QByteArray rest = reply->readAll();
        body.add(rest);
        if (const std::optional<QString> cut = cutBodyReason(*reply, body)) {
            printLine(QStringLiteral("Échec du téléchargement de %1 : %2").arg(shown(address), *cut));
            co_return false;
        }
        if (!body.head().startsWith(signature)) {
            printLine(QStringLiteral("Échec du téléchargement de %1 : le contenu reçu n'est pas le fichier attendu.").arg(shown(address)));
            co_return false;
        }
        if ((!rest.isEmpty() && out->write(rest) != rest.size()) || !out->commit()) {
            printLine(QStringLiteral("Impossible d'écrire %1 : %2").arg(path, out->errorString()));
            co_return false;
        }
        co_return true;
    }
}

} // namespace znt
