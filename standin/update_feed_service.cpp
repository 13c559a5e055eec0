#include "update_feed_service.h"

#include "standin.h"

#include <QXmlStreamWriter>

namespace standin {

namespace bj = boost::json;

UpdateFeedService::UpdateFeedService(Standin& standin) : standin_(standin)
{
    standin_.addRoute([this](const HttpRequest& r) { return handle(r); });
    standin_.addService(QStringLiteral("update_feed"), standin_.baseUrl() + QStringLiteral("appcast.xml"));
}

std::optional<HttpResponse> UpdateFeedService::handle(const HttpRequest& request)
{
    if (request.path != QLatin1String("/appcast.xml"))
        return std::nullopt;
    if (request.method != "GET")
        return HttpResponse::error(405, QStringLiteral("Method not supported"));
    QByteArray xml;
    QXmlStreamWriter w(&xml);
    w.setAutoFormatting(true);
    const QString sparkle = QStringLiteral("http://www.andymatuschak.org/xml-namespaces/sparkle");
    w.writeStartDocument();
    w.writeNamespace(sparkle, QStringLiteral("sparkle"));
    w.writeStartElement(QStringLiteral("rss"));
    w.writeAttribute(QStringLiteral("version"), QStringLiteral("2.0"));
    w.writeStartElement(QStringLiteral("channel"));
    w.writeTextElement(QStringLiteral("title"), QStringLiteral("ZNT Tools"));
    const bj::value& section = standin_.section("update_feed");
    auto text = [](const bj::object& o, const char* key) {
        const bj::value* v = o.if_contains(key);
        return v && v->is_string() ? QString::fromUtf8(v->get_string().data(), qsizetype(v->get_string().size())) : QString();
    };
    if (section.is_object()) {
        if (const bj::value* releases = section.get_object().if_contains("releases"); releases && releases->is_array()) {
            for (const bj::value& r : releases->get_array()) {
                if (!r.is_object())
                    continue;
                const bj::object& o = r.get_object();
                w.writeStartElement(QStringLiteral("item"));
                w.writeTextElement(QStringLiteral("title"), text(o, "title"));
                w.writeStartElement(QStringLiteral("enclosure"));
                w.writeAttribute(QStringLiteral("url"), text(o, "url"));
                w.writeAttribute(sparkle, QStringLiteral("version"), text(o, "version"));
                w.writeAttribute(QStringLiteral("type"), QStringLiteral("application/octet-stream"));
                w.writeEndElement();
                w.writeEndElement();
            }
        }
    }
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return HttpResponse::bytes(200, xml, "application/xml");
}

} // namespace standin
