#include "storage_service.h"

#include "cloud/service_account.h"
#include "google_api.h"
#include "json/field_reader.h"
#include "json/json_value.h"
#include "standin.h"
#include "token_service.h"

#include <boost/json/object.hpp>
#include <QDateTime>
#include <QUrl>

namespace standin {

namespace bj = boost::json;

namespace {

QStringList rawSegments(const HttpRequest& r)
{
    QStringList out;
    for (const QByteArray& seg : r.rawPath.split('/'))
        if (!seg.isEmpty())
            out << QString::fromLatin1(seg);
    return out;
}

QString decoded(const QString& segment) { return QUrl::fromPercentEncoding(segment.toLatin1()); }
QString encoded(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

HttpResponse notFound() { return googleError(404, QStringLiteral("Not Found.")); }

} // namespace

StorageService::StorageService(Standin& standin) : standin_(standin)
{
    standin_.addRoute([this](const HttpRequest& r) { return handle(r); });
}

std::optional<HttpResponse> StorageService::handle(const HttpRequest& request)
{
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
        if (request.method != "DELETE")
            return googleError(405, QStringLiteral("Method not allowed"));
        if (auto refused = refuseWithoutToken(request))
            return refused;
        return remove(decoded(s[3]), decoded(s[5]));
    }
    // v0/b/<bucket>/o/<encoded name>: downloads only
    if (s.size() == 5 && s[0] == QLatin1String("v0") && s[1] == QLatin1String("b") && s[3] == QLatin1String("o")) {
        if (request.method == "GET")
            return download(request, decoded(s[2]), decoded(s[4]));
        return googleError(405, QStringLiteral("Method not allowed"));
    }
    return std::nullopt;
}

std::optional<HttpResponse> StorageService::refuseWithoutToken(const HttpRequest& request) const
{
    const QByteArray token = bearerToken(request);
    if (token.isEmpty())
        return googleError(401, QStringLiteral("Login Required."), QStringLiteral("UNAUTHENTICATED"));
    if (!standin_.tokens().accessTokenAllows(token, znt::kStorageReadWriteScope))
        return googleError(401, QStringLiteral("Invalid Credentials"), QStringLiteral("UNAUTHENTICATED"));
    return std::nullopt;
}

HttpResponse StorageService::upload(const HttpRequest& request, const QString& bucket)
{
    if (request.queryValue(QStringLiteral("uploadType")) != QLatin1String("media"))
        return googleError(400, QStringLiteral("This stand-in takes simple media uploads only (uploadType=media)."));
    const QString name = request.queryValue(QStringLiteral("name"));
    if (name.isEmpty())
        return googleError(400, QStringLiteral("Required parameter: name"));
    QByteArray contentType = request.header("Content-Type");
    if (contentType.isEmpty())
        contentType = "application/octet-stream";

    bj::value& section = standin_.section("storage");
    if (!section.is_object())
        section = bj::object();
    bj::value& files = section.get_object()[bucket.toStdString()];
    if (!files.is_object())
        files = bj::object();
    const qint64 generation = standin_.nowEpochMs() * 1000;
    const std::string time = QDateTime::fromMSecsSinceEpoch(standin_.nowEpochMs(), Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
    files.get_object()[name.toStdString()] = bj::object{{"contentType", contentType.toStdString()},
                                                        {"generation", generation},
                                                        {"updated", time},
                                                        {"data", request.body.toBase64().toStdString()}};
    standin_.saveState();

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
    resource["generation"] = std::to_string(generation);
    resource["contentType"] = contentType.toStdString();
    resource["size"] = std::to_string(request.body.size());
    resource["timeCreated"] = time;
    resource["updated"] = time;
    return HttpResponse::json(200, resource);
}

std::optional<StorageService::StoredFile> StorageService::file(const QString& bucket, const QString& objectName)
{
    const bj::value& section = standin_.section("storage");
    const bj::value* files = section.is_object() ? section.get_object().if_contains(bucket.toStdString()) : nullptr;
    const bj::value* entry = files && files->is_object() ? files->get_object().if_contains(objectName.toStdString()) : nullptr;
    if (!entry || !entry->is_object())
        return std::nullopt;
    return StoredFile{znt::fields::text(entry->get_object(), "contentType").value_or(QString()).toUtf8(),
                      QByteArray::fromBase64(znt::fields::text(entry->get_object(), "data").value_or(QString()).toLatin1())};
}

HttpResponse StorageService::download(const HttpRequest& request, const QString& bucket, const QString& objectName)
{
    const auto stored = file(bucket, objectName);
    if (!stored)
        return notFound();
    if (request.queryValue(QStringLiteral("alt")) == QLatin1String("media"))
        return HttpResponse::bytes(200, stored->content, stored->contentType);
    return HttpResponse::json(200, bj::object{{"name", objectName.toStdString()},
                                              {"bucket", bucket.toStdString()},
                                              {"contentType", stored->contentType.toStdString()},
                                              {"size", std::to_string(stored->content.size())}});
}

HttpResponse StorageService::remove(const QString& bucket, const QString& objectName)
{
    bj::value& section = standin_.section("storage");
    bj::value* files = section.is_object() ? section.get_object().if_contains(bucket.toStdString()) : nullptr;
    if (!files || !files->is_object() || !files->get_object().erase(objectName.toStdString()))
        return notFound();
    standin_.saveState();
    HttpResponse r;
    r.status = 204;
    return r;
}

} // namespace standin
