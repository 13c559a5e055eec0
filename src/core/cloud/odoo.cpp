/*
 * Talks JSON-RPC to an Odoo server. Odoo::auth logs in with the settings' credentials and returns
 * an OdooClient carrying the origin, user id and session id, which searchRead passes on to each
 * later call. Every call goes through rpc: it posts the envelope built by call, sends the session
 * only as its own Cookie header, and turns the answer into the result member, an OdooError or an
 * Error. The client's nextId_ counter is the state shared between its calls, and it numbers their
 * ids in order.
 */
#include "cloud/odoo.h"

#include "cloud/cloud.h"
#include "cloud/file_download.h"
#include "json/json_value.h"
#include "json/json_writer.h"

#include <boost/json/object.hpp>
#include <QNetworkCookie>
#include <QNetworkRequest>

namespace znt {

namespace bj = boost::json;

namespace {

const QString kService = QStringLiteral("Odoo");

// The scheme, host and port of an address.
QUrl originOf(const QString& address)
{
    const QUrl parsed = parseAddress(address.trimmed());
    QUrl origin;
    origin.setScheme(parsed.scheme().toLower());
    origin.setHost(parsed.host());
    origin.setPort(parsed.port());
    return origin;
}

bj::object call(int id, bj::object params)
{
    bj::object body;
    body["jsonrpc"] = "2.0";
    body["method"] = "call";
    body["params"] = std::move(params);
    body["id"] = id;
    return body;
}

// One JSON-RPC call of `client`: its session cookie when it has one, no cookie of the shared
// jar, no redirect to another origin. Gives the "result" member; throws OdooError for an
// "error" member and Error for anything that is no JSON-RPC answer.
QCoro::Task<bj::value> rpc(QUrl origin, QString path, QByteArray sessionId, bj::object body, HttpAnswer* answerOut)
{
    QUrl url = origin;
    url.setPath(path);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Accept", "application/json");
    // Manual cookie control keeps the network layer's cookie jar out of both directions: no stored
    // cookie is added, and the answer's Set-Cookie is not saved but is read by sessionCookie
    // instead.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    if (!sessionId.isEmpty())
        request.setRawHeader("Cookie", QByteArrayLiteral("session_id=") + sessionId);
    const QByteArray payload = json::toJsonBytes(body);
    HttpAnswer answer = co_await Cloud::instance().http().send("POST", request, payload);
    // The status is checked before the body is parsed, so an error page fails on its status rather
    // than as bad JSON.
    requireSuccess(answer, kService);
    bj::value parsed;
    try {
        parsed = json::parse(answer.utf8Body());
    } catch (const Error&) {
        throw Error(QStringLiteral("Odoo : la réponse n'est pas du JSON."));
    }
    if (!parsed.is_object())
        throw Error(QStringLiteral("Odoo : la réponse n'est pas un objet JSON-RPC."));
    bj::object& o = parsed.get_object();
    // An "error" member wins even when a "result" member is present too.
    if (const bj::value* error = o.if_contains("error"))
        throw OdooError::fromAnswer(*error);
    bj::value* result = o.if_contains("result");
    if (!result)
        throw Error(QStringLiteral("Odoo : la réponse ne porte ni résultat ni erreur."));
    // answerOut is filled only on success, after the result was found; auth reads its headers for
    // the session cookie.
    if (answerOut)
        *answerOut = std::move(answer);
    co_return std::move(*result);
}

// The session id the server set in its answer.
QByteArray sessionCookie(const HttpAnswer& answer)
{
    for (const auto& [name, value] : answer.headers) {
        if (name.compare("Set-Cookie", Qt::CaseInsensitive) != 0)
            continue;
        // The first non-empty session_id across all Set-Cookie headers wins. An empty one, as sent
        // to clear the cookie, is skipped.
        for (const QNetworkCookie& c : QNetworkCookie::parseCookies(value))
            if (c.name() == "session_id" && !c.value().isEmpty())
                return c.value();
    }
    return {};
}

// data.message, else message, else the error itself without its traceback.
QString errorMessage(const bj::value& error)
{
    // Example: {"message":"Server Error","data":{"message":"Access Denied","debug":"Traceback…"}}
    // gives "Access Denied". With no usable message, a copy of the object is printed as JSON after
    // its data.debug is removed.
    if (!error.is_object())
        return json::valueAsText(error);
    const bj::object& o = error.get_object();
    if (const bj::value* data = o.if_contains("data"); data && data->is_object())
        if (const bj::value* m = data->get_object().if_contains("message"); m && m->is_string() && !m->get_string().empty())
            return json::toQString(m->get_string());
    if (const bj::value* m = o.if_contains("message"); m && m->is_string() && !m->get_string().empty())
        return json::toQString(m->get_string());
    bj::object shown = o;
    if (bj::value* data = shown.if_contains("data"); data && data->is_object())
        data->get_object().erase("debug");
    return QString::fromStdString(json::toJson(shown));
}

} // namespace

OdooError OdooError::fromAnswer(const bj::value& error)
{
    std::optional<qint64> code;
    // Only a code held as int64 counts. A non-object error, or a code of any other JSON type,
    // leaves it unset, and then sessionExpired is false.
    if (error.is_object())
        if (const bj::value* c = error.get_object().if_contains("code"); c && c->is_int64())
            code = c->get_int64();
    return OdooError(errorMessage(error), code, error);
}

Odoo::Odoo(QString database, QString serverAddress)
    : database_(std::move(database)), serverAddress_(std::move(serverAddress))
{
}

QCoro::Task<OdooLogin> Odoo::auth()
{
    const Settings& settings = Cloud::instance().settings();
    OdooClient client(originOf(serverAddress_), database_);
    // The same rule as for downloads: https, or plain http to this machine only.
    if (!isAllowedDownloadUrl(client.origin_))
        throw Error(QStringLiteral("Odoo : l'adresse du serveur doit être en https (%1).")
                        .arg(client.origin_.toDisplayString(QUrl::RemoveUserInfo)));
    bj::object params;
    params["db"] = json::str(client.database_);
    params["login"] = json::str(settings.odooLogin);
    params["password"] = json::str(settings.odooPassword);
    // The login takes id 1 of the fresh client, so the searchRead calls on it go on from 2.
    bj::object body = call(client.nextId_++, std::move(params));
    HttpAnswer answer;
    bj::value result;
    std::optional<OdooError> refused;
    try {
        // Left empty, so rpc sends no Cookie header at all.
        QByteArray noSession; // no session cookie before the login
        result = co_await rpc(client.origin_, QStringLiteral("/web/session/authenticate"), std::move(noSession), std::move(body), &answer);
    } catch (const OdooError& e) {
        refused = e;
    }
    // Only OdooError is caught here; transport, status and format failures still leave auth as
    // Error.
    if (refused)
        co_return OdooLogin(std::move(*refused));
    const bj::value* uid = result.is_object() ? result.get_object().if_contains("uid") : nullptr;
    // A result that is no object, or whose uid is missing or not an integer, counts as a refused
    // login whose error value is null.
    if (!uid || !uid->is_int64())
        co_return OdooLogin(OdooError(QStringLiteral("Authentication failed"), std::nullopt, nullptr));
    client.uid_ = uid->get_int64();
    client.sessionId_ = sessionCookie(answer);
    if (client.sessionId_.isEmpty()) {
        // Older servers give the session in the result instead of a cookie.
        if (const bj::value* s = result.get_object().if_contains("session_id"); s && s->is_string())
            client.sessionId_ = QByteArray(s->get_string().data(), qsizetype(s->get_string().size()));
    }
    // A login with a uid but with no session from either source cannot make later calls, so it
    // fails as Error rather than as OdooError.
    if (client.sessionId_.isEmpty())
        throw Error(QStringLiteral("Odoo : la connexion n'a pas ouvert de session."));
    co_return OdooLogin(std::move(client));
}

QCoro::Task<bj::array> Odoo::searchRead(OdooClient& client, bj::array domain, bj::array fields)
{
    bj::object kwargs;
    // The model and the empty positional argument list are fixed; the filter and the field list go
    // as keyword arguments.
    kwargs["context"] = bj::object();
    kwargs["domain"] = std::move(domain);
    kwargs["fields"] = std::move(fields);
    bj::object params;
    params["model"] = "product.attribute.value";
    params["method"] = "search_read";
    params["args"] = bj::array();
    params["kwargs"] = std::move(kwargs);
    bj::object body = call(client.nextId_++, std::move(params));
    // An expired session comes back as an OdooError whose sessionExpired() is true; no new login
    // is made here.
    bj::value result = co_await rpc(client.origin_, QStringLiteral("/web/dataset/call_kw"), client.sessionId_, std::move(body), nullptr);
    if (!result.is_array())
        throw Error(QStringLiteral("Odoo : search_read n'a pas donné de liste."));
    co_return std::move(result.get_array());
}

} // namespace znt
