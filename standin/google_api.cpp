#include "google_api.h"

#include "json/json_value.h"
#include "util/rsa_key.h"

#include <boost/json/object.hpp>
#include <QCryptographicHash>
#include <QRandomGenerator>

namespace standin {

namespace bj = boost::json;

HttpResponse googleError(int code, const QString& message, const QString& status)
{
    bj::object error{{"code", code}, {"message", znt::json::str(message)}};
    if (!status.isEmpty())
        error["status"] = znt::json::str(status);
    return HttpResponse::json(code, bj::object{{"error", std::move(error)}});
}

QByteArray bearerToken(const HttpRequest& request)
{
    const QByteArray value = request.header("Authorization").trimmed();
    static const QByteArray prefix = "Bearer ";
    if (!value.startsWith(prefix))
        return {};
    return value.mid(prefix.size()).trimmed();
}

QByteArray randomToken()
{
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    return znt::base64Url(bytes);
}

std::string tokenDigest(const QByteArray& token)
{
    return QCryptographicHash::hash(token, QCryptographicHash::Sha256).toHex().toStdString();
}

} // namespace standin
