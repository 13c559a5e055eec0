/*
 * Looks up a device at the NSYS service. getDeviceInfo checks the configured base address, then
 * builds a form POST from the IMEI or the serial number with setHeaders and formBody, and sends it
 * through the shared Http. A 200 answer is decoded as JSON, and deviceFacts then pulls the brand
 * and model out of that result. Nsys holds only a reference and two strings; fromSettings takes
 * them from the Cloud singleton.
 */
#include "cloud/nsys.h"

#include "cloud/cloud.h"
#include "error.h"
#include "json/json_value.h"

#include <QHostAddress>
#include <QUrl>

namespace znt {

namespace bj = boost::json;

namespace {

// https, or http on a loopback address.
bool allowedAddress(const QUrl& url)
{
    // A URL with no host, such as a bare path left by a bad setting, is refused before its scheme
    // is looked at.
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    if (url.host() == QLatin1String("localhost"))
        return true;
    const QHostAddress host(url.host());
    return !host.isNull() && host.isLoopback();
}

} // namespace

Nsys::Nsys(Http& http, QString baseUrl, QString apiKey)
    : http_(http), baseUrl_(std::move(baseUrl)), apiKey_(std::move(apiKey))
{
}

Nsys Nsys::fromSettings()
{
    Cloud& cloud = Cloud::instance();
    return Nsys(cloud.http(), cloud.settings().nsysUrl, cloud.settings().nsysApiKey);
}

QList<QPair<QByteArray, QByteArray>> Nsys::setHeaders() const
{
    return {{"Content-Type", "application/x-www-form-urlencoded"},
            {"Accept", "application/json"},
            {"X-API-key", apiKey_.toUtf8()}};
}

QByteArray Nsys::formBody(const std::optional<QString>& imei, const std::optional<QString>& serialNumber)
{
    // Each value percent-encoded on its own: a "+" left bare would be read as a blank.
    const QByteArray value = QUrl::toPercentEncoding(imei ? *imei : serialNumber.value_or(QString()));
    // An imei that is present but empty still picks "Imei=". With neither value given, the body is
    // "SerialNumber=&getAgInfo=False".
    return (imei ? QByteArray("Imei=") : QByteArray("SerialNumber=")) + value + "&getAgInfo=False";
}

QCoro::Task<std::optional<bj::value>> Nsys::getDeviceInfo(std::optional<QString> imei,
                                                          std::optional<QString> serialNumber)
{
    const QUrl url = parseAddress(baseUrl_ + QStringLiteral("/DeviceInfo"));
    if (!allowedAddress(url))
        throw Error(QStringLiteral("NSYS : l'adresse du service doit être en https."));
    QNetworkRequest request(url);
    for (const auto& [name, value] : setHeaders())
        request.setRawHeader(name, value);
    QByteArray body = formBody(imei, serialNumber);
    HttpAnswer answer = co_await http_.send("POST", std::move(request), std::move(body));
    // Any status other than 200, other 2xx included, comes back as a JSON string rather than an
    // exception. deviceFacts rejects it because a string is not an object.
    if (answer.status != 200) {
        co_return bj::value(json::str(QStringLiteral("ERROR: ") + answer.text()));
    }
    bj::value decoded = json::parse(answer.utf8Body(), QStringLiteral("La réponse de NSYS"));
    if (decoded.is_null())
        co_return std::nullopt;
    co_return decoded;
}

std::optional<DeviceFacts> deviceFacts(const std::optional<bj::value>& answer)
{
    if (!answer || !answer->is_object())
        return std::nullopt;
    const bj::object& o = answer->get_object();
    // Maps a member to one of three outcomes: absent or of another type gives nothing, null gives
    // an empty text, and a string gives its text.
    auto member = [&](const char* key) -> std::optional<QString> {
        const bj::value* v = json::member(o, key);
        if (!v)
            return std::nullopt;
        if (v->is_null())
            return QString();
        if (v->is_string())
            return json::toQString(v->get_string());
        return std::nullopt;
    };
    std::optional<QString> brand = member("Manufacturer");
    std::optional<QString> model = member("Model");
    if (!brand || !model)
        return std::nullopt;
    return DeviceFacts{std::move(*brand), std::move(*model)};
}

} // namespace znt
