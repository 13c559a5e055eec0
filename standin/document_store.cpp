#include "document_store.h"

#include "cloud/firestore_value.h"
#include "google_api.h"
#include "identity_service.h"
#include "json/json_value.h"
#include "standin.h"

#include <QDateTime>
#include <QUrl>

namespace standin {

namespace bj = boost::json;

namespace {

// "/v1/projects/p/databases/d/documents/mail/x" -> segments after "documents" and the full
// name "projects/p/databases/d/documents/mail/x"; nothing for other paths.
struct DocumentPath {
    QString name;
    QStringList segments;
};

std::optional<DocumentPath> documentPath(const HttpRequest& r)
{
    QStringList all;
    for (const QByteArray& seg : r.rawPath.split('/'))
        if (!seg.isEmpty())
            all << QUrl::fromPercentEncoding(seg);
    if (all.size() < 7 || all[0] != QLatin1String("v1") || all[1] != QLatin1String("projects")
        || all[3] != QLatin1String("databases") || all[5] != QLatin1String("documents"))
        return std::nullopt;
    return DocumentPath{all.mid(1).join(QLatin1Char('/')), all.mid(6)};
}

QString timestamp(qint64 epochMs)
{
    return QDateTime::fromMSecsSinceEpoch(epochMs, Qt::UTC).toString(Qt::ISODateWithMs);
}

HttpResponse invalid(const QString& message) { return googleError(400, message, QStringLiteral("INVALID_ARGUMENT")); }

} // namespace

DocumentStore::DocumentStore(Standin& standin) : standin_(standin)
{
    standin_.addRoute([this](const HttpRequest& r) { return handle(r); });
}

bj::object& DocumentStore::stored()
{
    bj::value& s = standin_.section("documents");
    if (!s.is_object())
        s = bj::object();
    return s.get_object();
}

std::optional<HttpResponse> DocumentStore::handle(const HttpRequest& request)
{
    const auto path = documentPath(request);
    if (!path)
        return std::nullopt;
    const bool isDocument = path->segments.size() % 2 == 0;
    if (request.method == "PATCH") {
        if (!isDocument)
            return invalid(QStringLiteral("Document name \"%1\" has odd number of segments").arg(path->name));
        return write(request, path->name);
    }
    if (request.method != "GET")
        return googleError(405, QStringLiteral("Method not allowed"));
    if (isDocument) {
        if (const bj::value* doc = stored().if_contains(path->name.toStdString()))
            return HttpResponse::json(200, *doc);
        return googleError(404, QStringLiteral("Document \"%1\" not found.").arg(path->name), QStringLiteral("NOT_FOUND"));
    }
    bj::array listed;
    const std::string parent = path->name.toStdString() + "/";
    for (const auto& [name, doc] : stored())
        if (name.starts_with(parent) && name.find('/', parent.size()) == bj::string_view::npos)
            listed.push_back(doc);
    bj::object answer;
    if (!listed.empty())
        answer["documents"] = std::move(listed);
    return HttpResponse::json(200, answer);
}

HttpResponse DocumentStore::write(const HttpRequest& request, const QString& name)
{
    const QByteArray token = bearerToken(request);
    if (token.isEmpty())
        return googleError(403, QStringLiteral("Missing or insufficient permissions."), QStringLiteral("PERMISSION_DENIED"));
    if (!standin_.identity().userOfIdToken(token))
        return googleError(401,
                           QStringLiteral("Request had invalid authentication credentials. Expected OAuth 2 access token, "
                                          "login cookie or other valid authentication credential."),
                           QStringLiteral("UNAUTHENTICATED"));
    for (const auto& [key, value] : request.query.queryItems())
        if (key.startsWith(QLatin1String("updateMask")) || key.startsWith(QLatin1String("mask")))
            return invalid(QStringLiteral("This stand-in writes whole documents only (no field mask)."));
    bj::value body;
    try {
        body = znt::json::parse(request.body);
    } catch (const std::exception&) {
        return invalid(QStringLiteral("Invalid JSON payload received."));
    }
    if (!body.is_object())
        return invalid(QStringLiteral("Invalid JSON payload received. The document must be an object."));
    bj::value fields = bj::object();
    if (const bj::value* f = body.get_object().if_contains("fields"))
        fields = *f;
    if (!znt::fromFirestoreFields(fields))
        return invalid(QStringLiteral("Invalid JSON payload received. A field value is not a typed document value."));
    // Stored as {"documents": {<name>: {"fields": …}}}: three objects above the fields.
    if (nestsTooDeepForState(3, fields))
        return invalid(QStringLiteral("Invalid JSON payload received. The document nests deeper than %1 levels.")
                           .arg(maxStateDepth() - 3));

    const qint64 now = standin_.nowEpochMs();
    bj::object& documents = stored();
    std::string created = timestamp(now).toStdString();
    if (const bj::value* earlier = documents.if_contains(name.toStdString()); earlier && earlier->is_object())
        if (const bj::value* c = earlier->get_object().if_contains("createTime"); c && c->is_string())
            created = c->get_string();
    bj::object document;
    document["name"] = name.toStdString();
    document["fields"] = std::move(fields);
    document["createTime"] = created;
    document["updateTime"] = timestamp(now).toStdString();
    documents[name.toStdString()] = document;
    standin_.saveState();
    return HttpResponse::json(200, document);
}

bj::array DocumentStore::documents(const QString& collection)
{
    bj::array out;
    const std::string marker = "/documents/" + collection.toStdString() + "/";
    for (const auto& [name, doc] : stored()) {
        const auto at = name.find(marker);
        if (at != bj::string_view::npos && name.find('/', at + marker.size()) == bj::string_view::npos)
            out.push_back(doc);
    }
    return out;
}

std::optional<bj::object> DocumentStore::plainFields(const QString& collection, const QString& id)
{
    const std::string suffix = "/documents/" + collection.toStdString() + "/" + id.toStdString();
    for (const auto& [name, doc] : stored())
        if (name.ends_with(suffix) && doc.is_object())
            if (const bj::value* fields = doc.get_object().if_contains("fields"))
                return znt::fromFirestoreFields(*fields);
    return std::nullopt;
}

} // namespace standin
