#include "cloud/storage_download.h"

#include "cloud/cloud.h"
#include "cloud/database_path.h"
#include "cloud/file_download.h"
#include "cloud/file_end.h"
#include "cloud/storage.h"
#include "error.h"
#include "util/console.h"

#include <QBuffer>
#include <QCoroNetworkReply>
#include <QImage>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>
#include <functional>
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

bool carriesToken(const QUrl& address) { return !QUrlQuery(address).queryItemValue(QStringLiteral("token")).isEmpty(); }

// Why an address of the bucket that does not serve its file by itself (`status`: 0 when it
// carries no token, else the refusal of its token) is not read with the service account.
QString refusal(const QUrl& address, const ExpectedFiles& expected, int status)
{
    const QString fix = QStringLiteral("Faites corriger cette adresse dans la fiche par un administrateur.");
    if (status == 0)
        return QStringLiteral("Lecture de « %1 » refusée : cette adresse du champ « %2 » n'a pas de jeton de téléchargement et ne "
                              "nomme pas %3. %4")
            .arg(shown(address), expected.field(), expected.what(), fix);
    return QStringLiteral("Téléchargement de « %1 » : erreur %2. Le stockage refuse le jeton de cette adresse du champ « %3 », "
                          "qui ne nomme pas %4. %5")
        .arg(shown(address), QString::number(status), expected.field(), expected.what(), fix);
}

// One request to the storage API carrying `authorization`; gives the status of its answer
// (0 when none came).
using AuthorisedRead = std::function<QCoro::Task<int>(QUrl, QByteArray)>;

// One read of `media` with the service account's token: a kept token refused (401) gives way to
// a new one, once.
QCoro::Task<int> readAuthorised(Storage storage, QUrl media, AuthorisedRead read)
{
    const Storage::Token token = co_await storage.accessToken();
    const int status = co_await read(media, token.authorization());
    if (status != 401)
        co_return status;
    const std::optional<Storage::Token> renewed = co_await storage.renewedAfter(token);
    if (!renewed)
        co_return status;
    co_return co_await read(media, renewed->authorization());
}

// Reads the object an address of the bucket names through the storage API's media download
// with the service account's token, by `read`. The token follows no redirect: it stays with the
// storage. An address stored before tokens may name a generation no longer stored (the older
// code stored some filed copies twice under one name): the file stored under the name now is
// read instead.
QCoro::Task<int> readThroughStorageApi(QUrl address, AuthorisedRead read)
{
    Storage storage = cloudStorage();
    QUrl media = *storage.mediaAddressOf(address);
    int status = co_await readAuthorised(storage, media, read);
    QUrlQuery query(media);
    const QString generation = QStringLiteral("generation");
    if (status == 404 && query.hasQueryItem(generation)) {
        query.removeAllQueryItems(generation);
        media.setQuery(query);
        status = co_await readAuthorised(storage, media, read);
    }
    co_return status;
}

QCoro::Task<int> fetchInto(Fetched* fetched, QUrl address, qint64 maxBytes, QByteArray authorization)
{
    *fetched = co_await fetchOnce(std::move(address), maxBytes, std::move(authorization));
    co_return fetched->status;
}

QCoro::Task<int> saveInto(bool* saved, QUrl address, QString path, QByteArray signature, QByteArray authorization)
{
    std::function<void(double)> noProgress;
    int status = 0;
    *saved = co_await downloadFile(std::move(address), std::move(path), std::move(noProgress), std::move(signature),
                                   std::move(authorization), &status);
    co_return status;
}

// The download; nothing for a 404 when `missingIsNothing`.
QCoro::Task<std::optional<QByteArray>> download(QString url, qint64 maxBytes, bool missingIsNothing, ExpectedFiles expected)
{
    const QUrl first = parseAddress(url);
    if (!isAllowedDownloadUrl(first))
        throw Error(QStringLiteral("Téléchargement refusé : « %1 » n'est pas une adresse https.").arg(shown(first)));
    const std::optional<QString> name = cloudStorage().objectNameOf(first);
    QUrl address = first;
    Fetched fetched;
    // A token the storage refuses (revoked), or none: only a file the caller expects is read
    // with the service account.
    int refused = 0;
    bool viaApi = name && !carriesToken(first);
    for (int redirects = 0; !viaApi; ++redirects) {
        fetched = co_await fetchOnce(address, maxBytes);
        if (fetched.status == 403 && name) {
            refused = 403;
            viaApi = true;
            break;
        }
        // An address of the bucket is a capability: it goes on only to the storage's own host.
        const Redirects where = name ? Redirects::SameOrigin : Redirects::NoLessSafe;
        std::optional<QUrl> next = nextDownloadAddress(address, fetched.status, fetched.location, redirects, where);
        if (!next)
            break;
        address = *next;
    }
    if (viaApi) {
        if (!expected.allows(*name))
            throw Error(refusal(first, expected, refused));
        address = first;
        AuthorisedRead read = [&fetched, maxBytes](QUrl media, QByteArray authorization) {
            return fetchInto(&fetched, std::move(media), maxBytes, std::move(authorization));
        };
        co_await readThroughStorageApi(first, std::move(read));
    }
    if (fetched.status >= 200 && fetched.status < 300)
        co_return std::optional<QByteArray>(std::move(fetched.body));
    if (fetched.status == 404 && missingIsNothing)
        co_return std::nullopt;
    throw Error(QStringLiteral("Téléchargement de « %1 » : erreur %2.").arg(shown(address), QString::number(fetched.status)));
}

} // namespace

ExpectedFiles ExpectedFiles::signatureOf(const QString& uid, QString field)
{
    QStringList prefixes;
    if (isValidDbKey(uid))
        prefixes << QStringLiteral("signatures/") + uid + QLatin1Char('.') << QStringLiteral("signatures/") + uid + QLatin1Char('/');
    return ExpectedFiles(std::move(field), QStringLiteral("la signature de ce client"), std::move(prefixes));
}

ExpectedFiles ExpectedFiles::qrImageOf(const QString& uid, QString field)
{
    QStringList prefixes;
    if (isValidDbKey(uid))
        prefixes << QStringLiteral("qrcode/") + uid + QLatin1Char('-');
    return ExpectedFiles(std::move(field), QStringLiteral("l'image du code QR de ce client"), std::move(prefixes));
}

ExpectedFiles ExpectedFiles::contracts(QString field)
{
    return ExpectedFiles(std::move(field), QStringLiteral("un contrat"), QStringList{QStringLiteral("contracts/")});
}

bool ExpectedFiles::allows(const QString& objectName) const
{
    for (const QString& prefix : prefixes_)
        if (objectName.startsWith(prefix) && objectName.size() > prefix.size())
            return true;
    return false;
}

QCoro::Task<QByteArray> firestorageDownloadFile(QString url, qint64 maxBytes, ExpectedFiles expected)
{
    std::optional<QByteArray> bytes = co_await download(std::move(url), maxBytes, false, std::move(expected));
    co_return std::move(*bytes);
}

QCoro::Task<std::optional<QByteArray>> firestorageDownloadStoredFile(QString url, qint64 maxBytes, ExpectedFiles expected)
{
    co_return co_await download(std::move(url), maxBytes, true, std::move(expected));
}

QCoro::Task<bool> firestorageSaveFile(QString url, QString path, QByteArray signature, ExpectedFiles expected)
{
    const QUrl address = parseAddress(url);
    std::function<void(double)> noProgress; // a local: GCC 12 mishandles conversions inside an await
    const std::optional<QString> name = cloudStorage().objectNameOf(address);
    if (!name)
        co_return co_await downloadFile(address, std::move(path), std::move(noProgress), std::move(signature));
    int refused = 0;
    if (carriesToken(address)) {
        const QByteArray noAuthorization;
        const bool saved = co_await downloadFile(address, path, noProgress, signature, noAuthorization, &refused, Redirects::SameOrigin);
        if (saved || refused != 403)
            co_return saved;
    }
    if (!expected.allows(*name)) {
        printLine(refusal(address, expected, refused));
        co_return false;
    }
    bool saved = false;
    AuthorisedRead read = [&saved, path, signature](QUrl media, QByteArray authorization) {
        return saveInto(&saved, std::move(media), path, signature, std::move(authorization));
    };
    co_await readThroughStorageApi(address, std::move(read));
    co_return saved;
}

QCoro::Task<bool> firestorageSaveContract(QString url, QString path)
{
    QByteArray pdf(kPdfSignature);
    ExpectedFiles contract = ExpectedFiles::contracts(QStringLiteral("fileURL"));
    const bool saved = co_await firestorageSaveFile(std::move(url), std::move(path), std::move(pdf), std::move(contract));
    co_return saved;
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

QCoro::Task<QImage> firestorageDownloadImage(QString url, QString what, ExpectedFiles expected)
{
    QByteArray bytes;
    try {
        bytes = co_await firestorageDownloadFile(std::move(url), kMaxImageBytes, std::move(expected));
    } catch (const Error& e) {
        throw Error(what + QStringLiteral(" : ") + e.message());
    }
    co_return decodeImage(bytes, what);
}

} // namespace znt
