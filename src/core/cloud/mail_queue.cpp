#include "cloud/mail_queue.h"

#include "cloud/cloud.h"
#include "cloud/firestore_value.h"
#include "cloud/identity_client.h"
#include "error.h"
#include "json/field_reader.h"
#include "json/json_value.h"
#include "json/json_writer.h"

namespace znt {

namespace {
const QString kService = QStringLiteral("Documents");
}

MailQueue::MailQueue(Http& http, QString firestoreUrl, QString projectId, std::shared_ptr<IdentityClient> auth)
    : http_(http), firestoreUrl_(std::move(firestoreUrl)), projectId_(std::move(projectId)), auth_(std::move(auth))
{
    while (firestoreUrl_.endsWith(QLatin1Char('/')))
        firestoreUrl_.chop(1);
}

QString MailQueue::databaseName(const QString& projectId)
{
    return QStringLiteral("projects/") + projectId + QStringLiteral("/databases/(default)/documents");
}

QString MailQueue::documentAddress(const QString& id) const
{
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String("..") || id.contains(QLatin1Char('/')))
        throw Error(QStringLiteral("%1 : identifiant de document refusé « %2 ».").arg(kService, id));
    return firestoreUrl_ + QStringLiteral("/v1/") + databaseName(QString::fromLatin1(QUrl::toPercentEncoding(projectId_)))
        + QStringLiteral("/mail/") + QString::fromLatin1(QUrl::toPercentEncoding(id));
}

QCoro::Task<void> MailQueue::write(QString id, boost::json::object fields)
{
    QNetworkRequest request(parseAddress(documentAddress(id)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json; charset=utf-8"));
    QString token;
    if (auth_) {
        token = co_await auth_->validIdToken();
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    }
    boost::json::object document;
    document["fields"] = toFirestoreFields(fields);
    const QByteArray body = json::toJsonBytes(document);
    HttpAnswer answer = co_await http_.send("PATCH", request, body);
    // A 401 wrote nothing: a token this client still counted valid was refused (it ran out while
    // the machine slept, or was revoked). Refreshed once, the write goes once more.
    if (answer.status == 401 && auth_) {
        token = co_await auth_->idTokenReplacing(token);
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        answer = co_await http_.send("PATCH", request, body);
    }
    requireSuccess(answer, kService);
    // The document store answers with the document written, named: anything else (a proxy's
    // page) is not a write that landed.
    const boost::json::value written = json::parse(answer.utf8Body(), kService);
    if (!written.is_object() || !fields::text(written.get_object(), "name"))
        throw Error(QStringLiteral("%1 : la réponse n'est pas le document écrit.").arg(kService));
}

QCoro::Task<void> cloudFirestoreSetData(boost::json::object map, QString id)
{
    Cloud& cloud = Cloud::instance();
    // A client of its own for this one write, bound to the anonymous sign-in of the moment.
    MailQueue queue(cloud.http(), cloud.settings().firestoreUrl, cloud.settings().projectId, desktopFirebaseAuth());
    co_await queue.write(std::move(id), std::move(map));
}

} // namespace znt
