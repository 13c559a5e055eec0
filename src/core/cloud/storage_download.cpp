#include "cloud/storage_download.h"

#include "cloud/cloud.h"
#include "cloud/file_download.h"
#include "cloud/storage.h"
#include "error.h"

#include <QBuffer>
#include <QCoroNetworkReply>
#include <QImage>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <memory>

namespace znt {

namespace {

// Enough for a 4000 x 4000 picture; a small file that claims far larger pixels is refused.
constexpr int kImageAllocationLimitMiB = 64;

// The address as shown in messages: no query, which may hold the file's access token.
QString shown(const QUrl& url) { return url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment); }

// One GET of the download: its status, the redirect target it names, and the body read so far.
struct Fetched {
    int status = 0;
    QUrl location;
    QByteArray body;
};

// `authorization`: the header of a read of the storage API; none for any other address.
QCoro::Task<Fetched> fetchOnce(QUrl address, qint64 maxBytes, QByteArray authorization = {})
{
    Cloud& cloud = Cloud::instance();
    QNetworkRequest request(address);
    Http::prepare(request, cloud.settings().requestTimeout, Redirects::NoLessSafe);
    if (!authorization.isEmpty())
        request.setRawHeader("Authorization", authorization);
    // Redirects are followed by the caller (nextDownloadAddress).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Nothing of the session goes along: no cookie sent or kept, no remembered credentials.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);

    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(cloud.network().get(request),
                                                                   [](QNetworkReply* r) { r->deleteLater(); });
    QNetworkReply* r = reply.get();
    Http::requireMinimumRate(r, cloud.settings().requestTimeout);
    Fetched fetched;
    bool tooLarge = false;
    // Stops as soon as the announced length, or what has arrived, passes the limit.
    QObject::connect(r, &QNetworkReply::metaDataChanged, r, [r, maxBytes, &tooLarge] {
        const QVariant length = r->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maxBytes) {
            tooLarge = true;
            r->abort();
        }
    });
    QObject::connect(r, &QNetworkReply::readyRead, r, [r, maxBytes, &tooLarge, &fetched] {
        if (tooLarge)
            return;
        if (fetched.body.size() + r->bytesAvailable() > maxBytes) {
            tooLarge = true;
            r->abort();
            return;
        }
        fetched.body += r->readAll();
    });
    co_await r;

    auto tooLargeError = [&] {
        return Error(QStringLiteral("Téléchargement de « %1 » interrompu : le fichier dépasse %2 octets.").arg(shown(address), QString::number(maxBytes)));
    };
    if (tooLarge)
        throw tooLargeError();
    const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = r->error();
    if (!status.isValid() || (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)
        || error == QNetworkReply::ProtocolFailure) {
        if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError)
            throw Error(Http::lateMessage(*r, address.host(), cloud.settings().requestTimeout));
        throw Error(QStringLiteral("Téléchargement de « %1 » : %2").arg(shown(address), r->errorString()));
    }
    fetched.status = status.toInt();
    fetched.location = r->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    const QByteArray rest = r->readAll();
    if (fetched.body.size() + rest.size() > maxBytes)
        throw tooLargeError();
    fetched.body += rest;
    BodyEdges edges;
    edges.add(fetched.body);
    if (const std::optional<QString> cut = cutBodyReason(*r, edges))
        throw Error(QStringLiteral("Téléchargement de « %1 » interrompu : %2").arg(shown(address), *cut));
    co_return fetched;
}

// The first answer to a read of a stored file's address: an address of the bucket without its
// download token goes to the storage API with the service account's token (a kept token refused
// gives way to a new one, once), and follows no redirect: the token stays with the storage.
QCoro::Task<std::optional<Fetched>> fetchFromStorage(QUrl address, qint64 maxBytes)
{
    Storage storage = cloudStorage();
    const std::optional<QUrl> media = storage.mediaAddressOf(address);
    if (!media)
        co_return std::nullopt;
    const Storage::Token token = co_await storage.accessToken();
    Fetched fetched = co_await fetchOnce(*media, maxBytes, token.authorization());
    if (fetched.status == 401) {
        const std::optional<Storage::Token> renewed = co_await storage.renewedAfter(token);
        if (renewed)
            fetched = co_await fetchOnce(*media, maxBytes, renewed->authorization());
    }
    co_return fetched;
}

// The download; nothing for a 404 when `missingIsNothing`.
QCoro::Task<std::optional<QByteArray>> download(QString url, qint64 maxBytes, bool missingIsNothing)
{
    QUrl address = parseAddress(url);
    if (!isAllowedDownloadUrl(address))
        throw Error(QStringLiteral("Téléchargement refusé : « %1 » n'est pas une adresse https.").arg(shown(address)));
    std::optional<Fetched> fromStorage = co_await fetchFromStorage(address, maxBytes);
    if (fromStorage) {
        if (fromStorage->status >= 200 && fromStorage->status < 300)
            co_return std::optional<QByteArray>(std::move(fromStorage->body));
        if (fromStorage->status == 404 && missingIsNothing)
            co_return std::nullopt;
        throw Error(QStringLiteral("Téléchargement de « %1 » : erreur %2.").arg(shown(address), QString::number(fromStorage->status)));
    }
    for (int redirects = 0;; ++redirects) {
        Fetched fetched = co_await fetchOnce(address, maxBytes);
        if (fetched.status >= 200 && fetched.status < 300)
            co_return std::optional<QByteArray>(std::move(fetched.body));
        if (fetched.status == 404 && missingIsNothing)
            co_return std::nullopt;
        std::optional<QUrl> next = nextDownloadAddress(address, fetched.status, fetched.location, redirects);
        if (!next)
            throw Error(QStringLiteral("Téléchargement de « %1 » : erreur %2.").arg(shown(address), QString::number(fetched.status)));
        address = *next;
    }
}

} // namespace

QCoro::Task<QByteArray> firestorageDownloadFile(QString url, qint64 maxBytes)
{
    std::optional<QByteArray> bytes = co_await download(std::move(url), maxBytes, false);
    co_return std::move(*bytes);
}

QCoro::Task<std::optional<QByteArray>> firestorageDownloadStoredFile(QString url, qint64 maxBytes)
{
    co_return co_await download(std::move(url), maxBytes, true);
}

QCoro::Task<bool> firestorageSaveFile(QString url, QString path, QByteArray signature)
{
    const QUrl address = parseAddress(url);
    std::function<void(double)> noProgress; // a local: GCC 12 mishandles conversions inside an await
    Storage storage = cloudStorage();
    const std::optional<QUrl> media = storage.mediaAddressOf(address);
    if (!media)
        co_return co_await downloadFile(address, std::move(path), std::move(noProgress), std::move(signature));
    const Storage::Token token = co_await storage.accessToken();
    int status = 0;
    const bool saved = co_await downloadFile(*media, path, noProgress, signature, token.authorization(), &status);
    if (saved || status != 401)
        co_return saved;
    const std::optional<Storage::Token> renewed = co_await storage.renewedAfter(token);
    if (!renewed)
        co_return false;
    co_return co_await downloadFile(*media, std::move(path), std::move(noProgress), std::move(signature), renewed->authorization());
}

QImage decodeImage(const QByteArray& bytes, const QString& what)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(kImageAllocationLimitMiB);
    const QByteArray format = reader.format();
    if (format != "png" && format != "jpeg")
        throw Error(QStringLiteral("%1 : le fichier n'est pas une image PNG ou JPEG.").arg(what));
    QImage image = reader.read();
    if (image.isNull())
        throw Error(QStringLiteral("%1 : l'image ne peut pas être lue (%2).").arg(what, reader.errorString()));
    return image;
}

QCoro::Task<QImage> firestorageDownloadImage(QString url, QString what)
{
    QByteArray bytes;
    try {
        bytes = co_await firestorageDownloadFile(std::move(url), kMaxImageBytes);
    } catch (const Error& e) {
        throw Error(what + QStringLiteral(" : ") + e.message());
    }
    co_return decodeImage(bytes, what);
}

} // namespace znt
