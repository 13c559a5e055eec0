#include "storage_service.h"

#include "cloud/service_account.h"
#include "google_api.h"
#include "json/field_reader.h"
#include "json/json_value.h"
#include "standin.h"
#include "token_service.h"

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <QDateTime>
#include <QUrl>

namespace standin {

namespace bj = boost::json;

namespace {

// Splits the raw, still percent-encoded path, so a name such as "a%2Fb.png" stays one segment and
// the segment counts in handle() hold for names that contain slashes. Empty segments from leading,
// doubled or trailing slashes are dropped.
QStringList rawSegments(const HttpRequest& r)
{
    QStringList out;
    for (const QByteArray& seg : r.rawPath.split('/'))
        if (!seg.isEmpty())
            out << QString::fromLatin1(seg);
    return out;
}

// Segments are decoded only after the route is chosen, so "%2F" turns into "/" inside the bucket
// or object name.
QString decoded(const QString& segment) { return QUrl::fromPercentEncoding(segment.toLatin1()); }
// Leaves only unreserved characters bare, so "x/y.png" becomes "x%2Fy.png" and the links built by
// upload() come back through handle() as single segments.
QString encoded(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

HttpResponse notFound() { return googleError(404, QStringLiteral("Not Found.")); }
HttpResponse badRequest(const QString& message) { return googleError(400, message); }

// The value of a header parameter ("multipart/related; boundary=xyz" gives "xyz" for
// "boundary"), quotes taken off.
QByteArray headerParameter(const QByteArray& header, const QByteArray& name)
{
    // The first piece is the media type itself and is skipped. Parameter names are compared
    // lower-cased, so callers must pass `name` in lower case: "multipart/related;
    // Boundary=\"xyz\"" gives "xyz" for "boundary".
    for (const QByteArray& piece : header.split(';').mid(1)) {
        const qsizetype equals = piece.indexOf('=');
        if (equals < 0 || piece.left(equals).trimmed().toLower() != name)
            continue;
        QByteArray value = piece.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return {};
}

// One body part. Only its Content-Type header is kept; the other headers are skipped.
struct Part {
    QByteArray contentType;
    QByteArray content;
};

// The parts of a multipart body (RFC 2046): each after a "--<boundary>" line, its headers up
// to an empty line, its content up to the CRLF before the next delimiter; the last delimiter
// ends with "--". Nothing for a body of another form.
std::optional<QList<Part>> multipartParts(const QByteArray& body, const QByteArray& boundary)
{
    // With no boundary parameter there is nothing to split on, so the body is refused.
    if (boundary.isEmpty())
        return std::nullopt;
    const QByteArray delimiter = "--" + boundary;
    // The first delimiter either opens the body or follows a CRLF. Any preamble before it is
    // skipped, and the +2 below steps over that CRLF.
    qsizetype at = body.startsWith(delimiter) ? 0 : body.indexOf("\r\n" + delimiter);
    if (at < 0)
        return std::nullopt;
    if (at > 0)
        at += 2;
    QList<Part> parts;
    for (;;) {
        at += delimiter.size();
        // A closing "--" ends the walk. A body opening with "--<boundary>--" therefore gives an
        // empty list, which upload() refuses because it needs exactly two parts.
        if (body.mid(at, 2) == "--")
            return parts;
        // Transport padding may follow a delimiter.
        while (at < body.size() && (body[at] == ' ' || body[at] == '\t'))
            ++at;
        if (body.mid(at, 2) != "\r\n")
            return std::nullopt;
        at += 2;
        Part part;
        // Header lines run up to the empty line. Running out of CRLFs first means a truncated body
        // and gives nothing.
        while (body.mid(at, 2) != "\r\n") {
            const qsizetype lineEnd = body.indexOf("\r\n", at);
            if (lineEnd < 0)
                return std::nullopt;
            const QByteArray line = body.mid(at, lineEnd - at);
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == "content-type")
                part.contentType = line.mid(colon + 1).trimmed();
            at = lineEnd + 2;
        }
        at += 2;
        // Content ends at the CRLF before the next delimiter, so a part with no closing delimiter
        // fails the whole body. Setting `at` to next + 2 leaves it on that delimiter for the next
        // pass.
        const qsizetype next = body.indexOf("\r\n" + delimiter, at);
        if (next < 0)
            return std::nullopt;
        part.content = body.mid(at, next - at);
        parts.append(std::move(part));
        at = next + 2;
    }
}

// The download tokens are one comma-separated text. Each token is trimmed and empty pieces are
// dropped, so "a, ,b" gives ["a", "b"], and a missing field gives none.
QStringList tokensIn(const bj::object& metadata)
{
    QStringList tokens;
    const std::optional<QString> listed = znt::fields::text(metadata, StorageService::downloadTokensKey());
    for (const QString& token : listed.value_or(QString()).split(u','))
        if (!token.trimmed().isEmpty())
            tokens << token.trimmed();
    return tokens;
}

} // namespace

StorageService::StorageService(Standin& standin) : standin_(standin)
{
    standin_.addRoute([this](const HttpRequest& r) { return handle(r); });
}

std::optional<HttpResponse> StorageService::handle(const HttpRequest& request)
{
    // Paths of any other shape fall through with nullopt, so later routes can still answer them.
    // In each branch the method is checked before the token, so a wrong method answers 405 even
    // without credentials.
    const QStringList s = rawSegments(request);
    // upload/storage/v1/b/<bucket>/o
    if (s.size() == 6 && s[0] == QLatin1String("upload") && s[1] == QLatin1String("storage") && s[2] == QLatin1String("v1")
        && s[3] == QLatin1String("b") && s[5] == QLatin1String("o")) {
        if (request.method != "POST")
            return googleError(405, QStringLiteral("Method not allowed"));
        if (auto refused = refuseWithoutToken(request))
            return refused;
        return upload(request, decoded(s[4]));
    }
    // storage/v1/b/<bucket>/o/<encoded name>: the object itself
    if (s.size() == 6 && s[0] == QLatin1String("storage") && s[1] == QLatin1String("v1") && s[2] == QLatin1String("b")
        && s[4] == QLatin1String("o")) {
        if (request.method != "DELETE" && request.method != "GET")
            return googleError(405, QStringLiteral("Method not allowed"));
        if (auto refused = refuseWithoutToken(request))
            return refused;
        if (request.method == "GET")
            return serve(request, decoded(s[3]), decoded(s[5]), false);
        return remove(decoded(s[3]), decoded(s[5]));
    }
    // download/storage/v1/b/<bucket>/o/<encoded name>: the media link
    if (s.size() == 7 && s[0] == QLatin1String("download") && s[1] == QLatin1String("storage") && s[2] == QLatin1String("v1")
        && s[3] == QLatin1String("b") && s[5] == QLatin1String("o")) {
        if (request.method != "GET")
            return googleError(405, QStringLiteral("Method not allowed"));
        if (auto refused = refuseWithoutToken(request))
            return refused;
        return serve(request, decoded(s[4]), decoded(s[6]), false);
    }
    // v0/b/<bucket>/o/<encoded name>: downloads only
    if (s.size() == 5 && s[0] == QLatin1String("v0") && s[1] == QLatin1String("b") && s[3] == QLatin1String("o")) {
        if (request.method == "GET")
            return serve(request, decoded(s[2]), decoded(s[4]), true);
        return googleError(405, QStringLiteral("Method not allowed"));
    }
    return std::nullopt;
}

// A token passes only if it is present and the token service grants it the storage read/write
// scope.
bool StorageService::hasStorageToken(const HttpRequest& request) const
{
    const QByteArray token = bearerToken(request);
    return !token.isEmpty() && standin_.tokens().accessTokenAllows(token, znt::kStorageReadWriteScope);
}

// A missing token and a rejected one both answer 401 UNAUTHENTICATED, with different messages.
std::optional<HttpResponse> StorageService::refuseWithoutToken(const HttpRequest& request) const
{
    if (bearerToken(request).isEmpty())
        return googleError(401, QStringLiteral("Login Required."), QStringLiteral("UNAUTHENTICATED"));
    if (!hasStorageToken(request))
        return googleError(401, QStringLiteral("Invalid Credentials"), QStringLiteral("UNAUTHENTICATED"));
    return std::nullopt;
}

// Generations are the clock in microseconds, but they always rise past both the last one issued
// and the object's stored one. With the clock at 1000 ms, two uploads give 1000000 and 1000001;
// with the clock moved back, storedBefore + 1 still outruns an old "?generation=" link.
qint64 StorageService::nextGeneration(qint64 storedBefore)
{
    lastGeneration_ = std::max({standin_.nowEpochMs() * 1000, lastGeneration_ + 1, storedBefore + 1});
    return lastGeneration_;
}

HttpResponse StorageService::upload(const HttpRequest& request, const QString& bucket)
{
    const QString uploadType = request.queryValue(QStringLiteral("uploadType"));
    QString name = request.queryValue(QStringLiteral("name"));
    QByteArray contentType = request.header("Content-Type");
    QByteArray content;
    bj::object metadata;
    // In a multipart upload the first part is the JSON resource and the second is the content. A
    // name in the resource overrides the "name" query value, and the resource's contentType
    // overrides the second part's Content-Type.
    if (uploadType == QLatin1String("multipart")) {
        if (!contentType.trimmed().toLower().startsWith("multipart/related"))
            return badRequest(QStringLiteral("Multipart uploads need a multipart/related body."));
        const auto parts = multipartParts(request.body, headerParameter(contentType, "boundary"));
        if (!parts || parts->size() != 2)
            return badRequest(QStringLiteral("Metadata part is too large or the body is no multipart/related body of two parts."));
        boost::system::error_code ec;
        bj::value resource = bj::parse(bj::string_view(parts->at(0).content.constData(), std::size_t(parts->at(0).content.size())), ec);
        if (ec || !resource.is_object())
            return badRequest(QStringLiteral("Parse Error: the metadata part is no JSON object."));
        const bj::object& given = resource.get_object();
        if (const std::optional<QString> named = znt::fields::text(given, "name"))
            name = *named;
        contentType = znt::fields::text(given, "contentType").value_or(QString::fromLatin1(parts->at(1).contentType)).toUtf8();
        // Custom metadata must be an object of texts only. It is stored whole, download tokens
        // included. A media upload carries none, so its object has no download tokens.
        if (const bj::value* custom = given.if_contains("metadata")) {
            if (!custom->is_object())
                return badRequest(QStringLiteral("Invalid value for metadata."));
            for (const auto& member : custom->get_object())
                if (!member.value().is_string())
                    return badRequest(QStringLiteral("Invalid value for metadata: custom values are texts."));
            metadata = custom->get_object();
        }
        content = parts->at(1).content;
    } else if (uploadType == QLatin1String("media")) {
        content = request.body;
    } else {
        return badRequest(QStringLiteral("This stand-in takes multipart and simple media uploads only (uploadType=multipart or media)."));
    }
    if (name.isEmpty())
        return badRequest(QStringLiteral("Required parameter: name"));
    if (contentType.isEmpty())
        contentType = "application/octet-stream";

    // The section and the bucket are made objects when missing or of another type; any non-object
    // value already there is replaced.
    bj::value& section = standin_.section("storage");
    if (!section.is_object())
        section = bj::object();
    bj::value& files = section.get_object()[bucket.toStdString()];
    if (!files.is_object())
        files = bj::object();
    // The replaced object's generation is read before the new entry overwrites it.
    const std::optional<StoredFile> before = file(bucket, name);
    const qint64 generation = nextGeneration(before ? before->generation : 0);
    // An object stored again has only the new upload's metadata, as on the real service: the
    // tokens of the one it replaced are gone, and their addresses answer 403.
    const std::string time = QDateTime::fromMSecsSinceEpoch(standin_.nowEpochMs(), Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
    bj::object entry{{"contentType", contentType.toStdString()}, {"generation", generation}, {"updated", time}};
    if (!metadata.empty())
        entry["metadata"] = metadata;
    entry["data"] = content.toBase64().toStdString();
    files.get_object()[name.toStdString()] = std::move(entry);
    standin_.saveState();

    // baseUrl() ends in "/". Chopping it gives links such as
    // "<base>/download/storage/v1/b/b/o/x%2Fy.png?generation=5&alt=media", which pin the
    // generation, so serve() answers 404 to that link once the object is stored again.
    const QString base = standin_.baseUrl().chopped(1);
    const QString path = QStringLiteral("/b/") + encoded(bucket) + QStringLiteral("/o/") + encoded(name);
    bj::object resource;
    resource["kind"] = "storage#object";
    resource["id"] = (bucket + QLatin1Char('/') + name + QLatin1Char('/') + QString::number(generation)).toStdString();
    resource["selfLink"] = (base + QStringLiteral("/storage/v1") + path).toStdString();
    resource["mediaLink"] = (base + QStringLiteral("/download/storage/v1") + path + QStringLiteral("?generation=")
                             + QString::number(generation) + QStringLiteral("&alt=media"))
                                .toStdString();
    resource["name"] = name.toStdString();
    resource["bucket"] = bucket.toStdString();
    // Generation and size are sent as decimal texts, while the stored entry keeps the generation
    // as a number.
    resource["generation"] = std::to_string(generation);
    resource["contentType"] = contentType.toStdString();
    resource["size"] = std::to_string(content.size());
    resource["timeCreated"] = time;
    resource["updated"] = time;
    if (!metadata.empty())
        resource["metadata"] = std::move(metadata);
    return HttpResponse::json(200, resource);
}

// Answers nothing when the bucket or object is absent or not an object. A missing contentType or
// data field gives an empty value, and generation is read only when it is stored as an int64.
std::optional<StorageService::StoredFile> StorageService::file(const QString& bucket, const QString& objectName)
{
    const bj::value& section = standin_.section("storage");
    const bj::value* files = section.is_object() ? section.get_object().if_contains(bucket.toStdString()) : nullptr;
    const bj::value* entry = files && files->is_object() ? files->get_object().if_contains(objectName.toStdString()) : nullptr;
    if (!entry || !entry->is_object())
        return std::nullopt;
    const bj::object& o = entry->get_object();
    StoredFile stored;
    stored.contentType = znt::fields::text(o, "contentType").value_or(QString()).toUtf8();
    stored.content = QByteArray::fromBase64(znt::fields::text(o, "data").value_or(QString()).toLatin1());
    if (const bj::value* generation = o.if_contains("generation"); generation && generation->is_int64())
        stored.generation = generation->get_int64();
    if (const bj::value* metadata = o.if_contains("metadata"); metadata && metadata->is_object())
        stored.downloadTokens = tokensIn(metadata->get_object());
    return stored;
}

HttpResponse StorageService::serve(const HttpRequest& request, const QString& bucket, const QString& objectName,
                                   bool viaDownloadService)
{
    const auto stored = file(bucket, objectName);
    if (!stored)
        return notFound();
    // A generation named is served only while it is the stored one.
    if (request.hasQuery(QStringLiteral("generation"))
        && request.queryValue(QStringLiteral("generation")) != QString::number(stored->generation))
        return notFound();
    // Existence and generation are checked first, so a request holding no credentials can still
    // tell 404 from 403 here. The token must be one of the object's stored tokens.
    if (viaDownloadService) {
        const QString token = request.queryValue(QStringLiteral("token"));
        const bool holdsToken = !token.isEmpty() && stored->downloadTokens.contains(token);
        if (!holdsToken && !hasStorageToken(request))
            return googleError(403, QStringLiteral("Permission denied."));
    }
    // alt=media answers the raw bytes with the stored content type; otherwise the object's
    // metadata is answered as JSON.
    if (request.queryValue(QStringLiteral("alt")) == QLatin1String("media"))
        return HttpResponse::bytes(200, stored->content, stored->contentType);
    bj::object resource{{"name", objectName.toStdString()},
                        {"bucket", bucket.toStdString()},
                        {"generation", std::to_string(stored->generation)},
                        {"contentType", stored->contentType.toStdString()},
                        {"size", std::to_string(stored->content.size())}};
    // Only the download-service form lists the tokens: the joined text, which is empty when there
    // are none.
    if (viaDownloadService)
        resource["downloadTokens"] = stored->downloadTokens.join(u',').toStdString();
    return HttpResponse::json(200, resource);
}

HttpResponse StorageService::remove(const QString& bucket, const QString& objectName)
{
    bj::value& section = standin_.section("storage");
    bj::value* files = section.is_object() ? section.get_object().if_contains(bucket.toStdString()) : nullptr;
    // erase() returns how many members it removed, so an unknown object answers 404. The bucket
    // object stays even when emptied, and no generation is checked.
    if (!files || !files->is_object() || !files->get_object().erase(objectName.toStdString()))
        return notFound();
    standin_.saveState();
    // A successful delete answers 204 with no body, after the state is saved.
    HttpResponse r;
    r.status = 204;
    return r;
}

} // namespace standin
