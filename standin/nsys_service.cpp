#include "nsys_service.h"

#include "json/json_value.h"
#include "json/json_writer.h"
#include "standin.h"

#include <QUrl>

namespace standin {

namespace bj = boost::json;

namespace {

HttpResponse plain(int status, const QByteArray& text) { return HttpResponse::bytes(status, text, "text/plain; charset=utf-8"); }

// A form body as its fields in order: "+" is a blank, then %XX sequences are decoded.
std::optional<QList<QPair<QString, QString>>> formFields(const QByteArray& body)
{
    QList<QPair<QString, QString>> out;
    if (body.isEmpty())
        return out;
    for (QByteArray pair : body.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        if (eq < 0)
            return std::nullopt;
        auto decode = [](QByteArray part) { return QUrl::fromPercentEncoding(part.replace('+', ' ')); };
        out.append({decode(pair.left(eq)), decode(pair.mid(eq + 1))});
    }
    return out;
}

} // namespace

NsysService::NsysService(Standin& standin) : standin_(standin)
{
    standin_.addRoute([this](const HttpRequest& r) { return handle(r); });
    standin_.addService(QStringLiteral("nsys"), standin_.baseUrl() + QStringLiteral("ClientApi"));
}

std::optional<HttpResponse> NsysService::handle(const HttpRequest& request)
{
    if (request.path != QLatin1String("/ClientApi/DeviceInfo"))
        return std::nullopt;
    if (request.method != "POST")
        return plain(405, "Method not allowed");
    if (request.header("X-API-key") != standin_.nsysApiKey().toUtf8())
        return plain(401, "Invalid API key");
    const QByteArray type = request.header("Content-Type").split(';').first().trimmed().toLower();
    if (type != "application/x-www-form-urlencoded")
        return plain(415, "Unsupported content type");
    const auto fields = formFields(request.body);
    if (!fields || fields->size() != 2)
        return plain(400, "Bad request");
    const QString& name = fields->at(0).first;
    if ((name != QLatin1String("Imei") && name != QLatin1String("SerialNumber")) ||
        fields->at(1) != QPair<QString, QString>(QStringLiteral("getAgInfo"), QStringLiteral("False")))
        return plain(400, "Bad request");
    const QByteArray code = fields->at(0).second.toUtf8();
    const bj::string_view key(code.constData(), std::size_t(code.size()));

    const bj::value& state = standin_.section("nsys");
    const bj::object* section = state.is_object() ? &state.get_object() : nullptr;
    auto entry = [&](const char* part) -> const bj::value* {
        if (!section)
            return nullptr;
        const bj::value* map = section->if_contains(part);
        return map && map->is_object() ? map->get_object().if_contains(key) : nullptr;
    };
    int delay = 0;
    if (const bj::value* special = entry("special"); special && special->is_object()) {
        const bj::object& s = special->get_object();
        auto flag = [&](const char* k) { return s.contains(k) && s.at(k).is_bool() && s.at(k).get_bool(); };
        if (flag("hang")) {
            HttpResponse r;
            r.hang = true;
            return r;
        }
        if (flag("non_json"))
            return HttpResponse::bytes(200, "<html>Service unavailable</html>", "text/html");
        if (const bj::value* status = s.if_contains("status"); status && status->is_int64()) {
            const bj::value* body = s.if_contains("body");
            const QByteArray text = body && body->is_string() ? QByteArray(body->get_string().data(), qsizetype(body->get_string().size())) : QByteArray();
            return plain(int(status->get_int64()), text);
        }
        if (const bj::value* d = s.if_contains("delay_ms"); d && d->is_int64())
            delay = int(d->get_int64());
    }
    HttpResponse r = plain(404, "Device not found");
    if (const bj::value* answer = entry("devices"))
        r = HttpResponse::jsonText(200, znt::json::toJsonBytes(*answer));
    r.delayMs = delay;
    return r;
}

} // namespace standin
