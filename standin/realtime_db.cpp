#include "realtime_db.h"

#include <QUrl>

#include "json/json_value.h"
#include "standin.h"

namespace standin {

namespace bj = boost::json;

namespace {

// "/a/b.json" -> {"a","b"}; nothing when the path does not end in ".json".
std::optional<QStringList> keysOf(const HttpRequest& r)
{
    // Segments are split on the encoded path so that an encoded "/" stays inside its key.
    if (!r.rawPath.endsWith(".json"))
        return std::nullopt;
    QByteArray raw = r.rawPath.chopped(5);
    QStringList keys;
    for (const QByteArray& seg : raw.split('/'))
        if (!seg.isEmpty())
            keys << QUrl::fromPercentEncoding(seg);
    return keys;
}

bj::value* find(bj::value& root, const QStringList& keys)
{
    bj::value* node = &root;
    for (const QString& k : keys) {
        if (!node->is_object())
            return nullptr;
        node = node->get_object().if_contains(k.toStdString());
        if (!node)
            return nullptr;
    }
    return node;
}

} // namespace

RealtimeDb::RealtimeDb(Standin& standin) : standin_(standin)
{
    standin_.addRoute([this](const HttpRequest& r) { return handle(r); });
}

std::optional<HttpResponse> RealtimeDb::handle(const HttpRequest& request)
{
    auto keys = keysOf(request);
    if (!keys)
        return std::nullopt;
    bj::value& root = standin_.section("database");
    if (request.method == "GET") {
        bj::value* node = find(root, *keys);
        return HttpResponse::json(200, node ? *node : bj::value(nullptr));
    }
    return HttpResponse::error(405, QStringLiteral("Method not supported"));
}

} // namespace standin
