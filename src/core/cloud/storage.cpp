/*
 * Uploads files to a cloud storage bucket and deletes them, on behalf of the service account.
 * Storage builds its addresses from the settings' bucket and bases, and gets an access token
 * through accessToken, either from the shared AccessTokenCache or from a fresh exchange. Every
 * call goes through sendAuthorised, which retries once with a new token after a 401 to a cached
 * one. upload returns a download address carrying a random token stored in the object's metadata,
 * and objectNameOf reads such addresses back for remove and firestorageObjectName. Each free
 * function builds a new Storage from the Cloud singleton, so the token cache is the state they
 * share.
 */
#include "cloud/storage.h"

#include "cloud/access_token_cache.h"
#include "cloud/cloud.h"
#include "cloud/network_time.h"
#include "cloud/service_account.h"
#include "error.h"
#include "json/field_reader.h"
#include "json/json_value.h"
#include "json/json_writer.h"
#include "settings/settings.h"

#include <QFile>
#include <QUrlQuery>
#include <QUuid>

namespace znt {

namespace {

const QString kService = QStringLiteral("Stockage");
const QString kUploadFailed = QStringLiteral("Error while uploading the file : ");
const QString kDeleteFailed = QStringLiteral("Error while deleting the file : ");
// The object's custom metadata member that holds its download tokens (a comma-separated list).
constexpr std::string_view kDownloadTokens = "firebaseStorageDownloadTokens";

QString withoutTrailingSlash(QString address)
{
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    return address;
}

// Percent-encodes every character outside the unreserved set, '/' included: "a/b.pdf" becomes
// "a%2Fb.pdf", a single path segment.
QString encoded(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

} // namespace

Storage::Storage(Http& http, NetworkTime& time, const Settings& settings, AccessTokenCache& tokens)
    : http_(http), time_(time), tokens_(tokens), bucket_(settings.storageBucket), apiBase_(withoutTrailingSlash(settings.storageApiBase)),
      downloadBase_(withoutTrailingSlash(settings.storageDownloadBase)), keyFile_(settings.serviceAccountKeyFile),
      tokenUrl_(settings.oauthTokenUrl)
{
}

QString Storage::uploadAddress() const
{
    return apiBase_ + QStringLiteral("/upload/storage/v1/b/") + encoded(bucket_) + QStringLiteral("/o?uploadType=multipart");
}

QString Storage::downloadAddress(const QString& objectName, const QString& token) const
{
    return downloadBase_ + QStringLiteral("/v0/b/") + encoded(bucket_) + QStringLiteral("/o/") + encoded(objectName)
        + QStringLiteral("?alt=media&token=") + encoded(token);
}

QString Storage::objectAddress(const QString& objectName) const
{
    return apiBase_ + QStringLiteral("/storage/v1/b/") + encoded(bucket_) + QStringLiteral("/o/") + encoded(objectName);
}

std::optional<QString> Storage::objectNameOf(const QUrl& address) const
{
    const QUrl base(downloadBase_);
    // The scheme and host must match the download base, ignoring case.
    if (!address.isValid() || !base.isValid() || address.scheme().compare(base.scheme(), Qt::CaseInsensitive) != 0
        || address.host().compare(base.host(), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const int defaultPort = base.scheme() == QLatin1String("https") ? 443 : 80;
    if (address.port(defaultPort) != base.port(defaultPort))
        return std::nullopt;
    // Compared in the encoded form: the object name is one encoded segment ("a%2Fb.pdf").
    const QString prefix = base.path(QUrl::FullyEncoded) + QStringLiteral("/v0/b/") + encoded(bucket_) + QStringLiteral("/o/");
    const QString path = address.path(QUrl::FullyEncoded);
    if (!path.startsWith(prefix))
        return std::nullopt;
    const QString object = path.mid(prefix.size());
    // A raw slash, ".", or ".." is refused, so the match names exactly one object; an encoded
    // slash is kept here and decoded below.
    if (object.isEmpty() || object.contains(QLatin1Char('/')) || object == QLatin1String(".") || object == QLatin1String(".."))
        return std::nullopt;
    const QString name = QUrl::fromPercentEncoding(object.toLatin1());
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

std::optional<QUrl> Storage::mediaAddressOf(const QUrl& address) const
{
    const QUrlQuery query(address);
    const std::optional<QString> name = objectNameOf(address);
    if (!name)
        return std::nullopt;
    QUrl media = parseAddress(objectAddress(*name));
    QUrlQuery asked;
    // Only generation is carried over; the download token and any other query item are dropped.
    // Example: ".../o/a%2Fb.pdf?alt=media&token=t&generation=7" gives the object address of
    // "a/b.pdf" with "?generation=7&alt=media".
    const QString generation = query.queryItemValue(QStringLiteral("generation"), QUrl::FullyEncoded);
    if (!generation.isEmpty())
        asked.addQueryItem(QStringLiteral("generation"), generation);
    asked.addQueryItem(QStringLiteral("alt"), QStringLiteral("media"));
    media.setQuery(asked);
    return media;
}

QCoro::Task<Storage::Token> Storage::accessToken()
{
    if (std::optional<QString> kept = tokens_.token())
        co_return Token{*kept, true};
    // Taken before the exchange, so the kept lifetime is counted from before the request and never
    // runs past what was granted.
    const auto askedAt = tokens_.now();
    const ServiceAccount account = ServiceAccount::load(keyFile_);
    const qint64 nowSeconds = (co_await time_.nowEpochMicroseconds()) / 1000000;
    ServiceAccountToken granted = co_await fetchServiceAccountToken(http_, account, tokenUrl_, kStorageReadWriteScope, nowSeconds);
    // A token with no lifetime is used for this call but not kept, so the next call asks for a new
    // one.
    if (granted.lifetime)
        tokens_.keep(granted.accessToken, *granted.lifetime, askedAt);
    co_return Token{granted.accessToken, false};
}

QCoro::Task<std::optional<Storage::Token>> Storage::renewedAfter(Token refused)
{
    // A freshly fetched token that is still refused is not renewed, which limits the retry to one.
    if (!refused.kept)
        co_return std::nullopt;
    tokens_.forget(refused.value);
    Token renewed = co_await accessToken();
    co_return renewed;
}

QCoro::Task<HttpAnswer> Storage::sendAuthorised(QByteArray verb, QNetworkRequest request, QByteArray body)
{
    const Token token = co_await accessToken();
    request.setRawHeader("Authorization", token.authorization());
    HttpAnswer answer = co_await http_.send(verb, request, body);
    // Only a 401 triggers a retry; a 403 or any other status goes straight back to the caller.
    if (answer.status != 401)
        co_return answer;
    const std::optional<Token> renewed = co_await renewedAfter(token);
    if (!renewed)
        co_return answer;
    request.setRawHeader("Authorization", renewed->authorization());
    // The second attempt reuses the same verb, request and body, with only the Authorization
    // header replaced.
    co_return co_await http_.send(verb, std::move(request), std::move(body));
}

QCoro::Task<QString> Storage::upload(QString file, QString objectName, QString contentType)
{
    QFile source(file);
    if (!source.open(QIODevice::ReadOnly))
        throw Error(kUploadFailed + QStringLiteral("le fichier %1 est introuvable ou illisible.").arg(file));
    // The whole file is read into memory before the body is built.
    const QByteArray content = source.readAll();
    source.close();

    const QString token = newDownloadToken();
    boost::json::object custom;
    custom[kDownloadTokens] = json::str(token);
    boost::json::object resource;
    resource["name"] = json::str(objectName);
    resource["contentType"] = json::str(contentType);
    resource["metadata"] = std::move(custom);
    const QByteArray metadata = json::toJsonBytes(resource);
    // The boundary is random and occurs nowhere in what it separates.
    QByteArray boundary;
    // A new boundary is drawn while the current one occurs in the file or the metadata, where it
    // would cut the multipart body short.
    do
        boundary = "znt-" + QUuid::createUuid().toByteArray(QUuid::Id128);
    while (content.contains(boundary) || metadata.contains(boundary));
    // A multipart/related body: the JSON metadata part comes first, then the file under its
    // content type. Each part opens with the boundary, and the boundary followed by "--" closes
    // the whole.
    const QByteArray body = "--" + boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n" + metadata + "\r\n--"
        + boundary + "\r\nContent-Type: " + contentType.toUtf8() + "\r\n\r\n" + content + "\r\n--" + boundary + "--\r\n";

    QNetworkRequest request(parseAddress(uploadAddress()));
    request.setRawHeader("Content-Type", "multipart/related; boundary=" + boundary);
    HttpAnswer answer = co_await sendAuthorised("POST", std::move(request), body);
    // Only 200 counts as success here; every other status fails, other 2xx ones included.
    if (answer.status != 200)
        throw Error(QStringLiteral("Error %1 while uploading the file : %2").arg(answer.status).arg(answer.text()));
    // The address serves the file only when the object stored is this one, with this token.
    std::optional<QString> storedName;
    QStringList storedTokens;
    try {
        boost::json::value v = json::parse(answer.utf8Body(), kService);
        if (v.is_object()) {
            storedName = fields::text(v.get_object(), "name");
            if (const boost::json::value* stored = json::member(v.get_object(), "metadata"); stored && stored->is_object())
                storedTokens = fields::text(stored->get_object(), kDownloadTokens).value_or(QString()).split(u',');
        }
    } catch (const Error& e) {
        throw Error(kUploadFailed + e.message());
    }
    // An absent name (nullopt) never equals objectName, so an answer without a name also fails.
    if (storedName != objectName)
        throw Error(kUploadFailed + QStringLiteral("la réponse du stockage ne nomme pas l'objet « %1 ».").arg(objectName));
    if (!storedTokens.contains(token))
        throw Error(kUploadFailed + QStringLiteral("la réponse du stockage ne donne pas au fichier son jeton de téléchargement."));
    co_return downloadAddress(objectName, token);
}

QCoro::Task<void> Storage::remove(QString downloadAddress)
{
    const QUrl address = parseAddress(downloadAddress);
    // The address comes from stored data: it only names an object of the configured storage,
    // and the token goes to the storage's own address, nowhere else.
    const std::optional<QString> objectName = objectNameOf(address);
    // The message shows only the host of the address, so no token from its query is repeated.
    if (!objectName)
        throw Error(kDeleteFailed + QStringLiteral("l'adresse n'est pas celle d'un fichier du stockage configuré (hôte « %1 »).")
                                        .arg(address.host()));
    QNetworkRequest request(parseAddress(objectAddress(*objectName)));
    HttpAnswer answer;
    try {
        answer = co_await sendAuthorised("DELETE", std::move(request));
    } catch (const Error& e) {
        throw Error(kDeleteFailed + e.message());
    }
    // A 404 counts as done, since the object is already gone.
    if (answer.status == 404) // nothing left to delete
        co_return;
    try {
        requireSuccess(answer, kService);
        // The storage answers a deletion with no content (or JSON); a page of some proxy is no
        // sign that the file went.
        if (answer.status != 204 && !answer.body.trimmed().isEmpty())
            (void)json::parse(answer.utf8Body(), kService);
    } catch (const Error& e) {
        throw Error(kDeleteFailed + e.message());
    }
}

QString newDownloadToken() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

Storage cloudStorage()
{
    Cloud& cloud = Cloud::instance();
    return Storage(cloud.http(), cloud.time(), cloud.settings(), cloud.storageTokens());
}

QCoro::Task<QString> firestorageUploadFile(QString file, QString objectName, QString contentType)
{
    Storage storage = cloudStorage();
    co_return co_await storage.upload(std::move(file), std::move(objectName), std::move(contentType));
}

QCoro::Task<void> firestorageDeleteFile(QString url)
{
    Storage storage = cloudStorage();
    co_await storage.remove(std::move(url));
}

// Gives nothing for any address that is not a download address of the configured bucket.
std::optional<QString> firestorageObjectName(const QString& url) { return cloudStorage().objectNameOf(parseAddress(url)); }

} // namespace znt
