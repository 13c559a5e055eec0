#include "download_service.h"

#include "standin.h"

#include <boost/json.hpp>

namespace standin {

namespace bj = boost::json;

DownloadService::DownloadService(Standin& standin) : standin_(standin)
{
    standin_.addRoute([this](const HttpRequest& r) { return handle(r); });
}

std::optional<HttpResponse> DownloadService::handle(const HttpRequest& request)
{
    static const QString prefix = QStringLiteral("/downloads/");
    if (!request.path.startsWith(prefix))
        return std::nullopt;
    if (request.method != "GET")
        return HttpResponse::error(405, QStringLiteral("Method not supported"));
    const std::string name = request.path.mid(prefix.size()).toStdString();
    const bj::value& files = standin_.section("downloads");
    const bj::value* file = files.is_object() ? files.as_object().if_contains(name) : nullptr;
    if (!file)
        return HttpResponse::error(404, QStringLiteral("No such file"));
    QByteArray body;
    if (file->is_string()) {
        body = QByteArray(file->as_string().data(), qsizetype(file->as_string().size()));
    } else if (file->is_object() && file->as_object().contains("size") && file->as_object().at("size").is_int64()) {
        // A zip of that size: the local file header's mark, filler, and the end-of-central-
        // directory record (its mark, then zeros: no comment) that ends every zip.
        body = QByteArray(qsizetype(file->as_object().at("size").as_int64()), 'Z');
        body.replace(0, std::min<qsizetype>(4, body.size()), QByteArrayLiteral("PK\x03\x04").left(body.size()));
        if (body.size() >= 26)
            body.replace(body.size() - 22, 22, QByteArrayLiteral("PK\x05\x06") + QByteArray(18, '\0'));
    } else {
        return HttpResponse::error(500, QStringLiteral("Bad download entry"));
    }
    return HttpResponse::bytes(200, std::move(body), "application/zip");
}

} // namespace standin
