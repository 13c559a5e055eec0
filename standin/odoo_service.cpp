#include "odoo_service.h"

#include "json/json_value.h"
#include "standin.h"

#include <QRandomGenerator>

namespace standin {

namespace bj = boost::json;

namespace {

const bj::object* objectAt(const bj::object& o, std::string_view key)
{
    const bj::value* v = o.if_contains(bj::string_view(key.data(), key.size()));
    return v && v->is_object() ? &v->get_object() : nullptr;
}

QString textAt(const bj::object& o, std::string_view key)
{
    const bj::value* v = o.if_contains(bj::string_view(key.data(), key.size()));
    return v && v->is_string() ? znt::json::toQString(v->get_string()) : QString();
}

HttpResponse answer(const bj::value& id, bj::value result)
{
    return HttpResponse::json(200, bj::object{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
}

HttpResponse failure(const bj::value& id, int code, const char* message, bj::object data)
{
    bj::object error{{"code", code}, {"message", message}, {"data", std::move(data)}};
    return HttpResponse::json(200, bj::object{{"jsonrpc", "2.0"}, {"id", id}, {"error", std::move(error)}});
}

HttpResponse serverError(const bj::value& id, const char* name, const QString& message)
{
    return failure(id, 200, "Odoo Server Error",
                   bj::object{{"name", name},
                              {"debug", "Traceback (most recent call last):\n  ...\n" + message.toStdString()},
                              {"message", message.toStdString()},
                              {"arguments", bj::array{message.toStdString()}}});
}

QByteArray freshSessionId()
{
    QByteArray raw(20, Qt::Uninitialized);
    QRandomGenerator::system()->generate(raw.begin(), raw.end());
    return raw.toHex();
}

QByteArray sessionOf(const HttpRequest& request)
{
    for (const QByteArray& part : request.header("Cookie").split(';')) {
        const QByteArray pair = part.trimmed();
        if (pair.startsWith("session_id="))
            return pair.mid(11);
    }
    return {};
}

// Field values as Odoo compares them here: equal JSON values, or a whole number and the text
// of that number ("16" finds the record 16).
bool sameValue(const bj::value& stored, const bj::value& wanted)
{
    if (stored == wanted)
        return true;
    auto asInteger = [](const bj::value& v) -> std::optional<qint64> {
        if (v.is_int64())
            return v.get_int64();
        if (v.is_uint64())
            return qint64(v.get_uint64());
        if (v.is_string()) {
            bool ok = false;
            const qint64 n = znt::json::toQString(v.get_string()).toLongLong(&ok);
            if (ok)
                return n;
        }
        return std::nullopt;
    };
    const auto a = asInteger(stored);
    const auto b = asInteger(wanted);
    return a && b && *a == *b;
}

// Whether `record` meets every condition of `domain`; nothing when a condition is not one
// this stand-in reads ([field, "in", [values]] or [field, "=", value]).
std::optional<bool> meets(const bj::object& record, const bj::array& domain)
{
    for (const bj::value& c : domain) {
        if (!c.is_array() || c.get_array().size() != 3 || !c.get_array()[0].is_string() || !c.get_array()[1].is_string())
            return std::nullopt;
        const bj::array& cond = c.get_array();
        const bj::value* stored = record.if_contains(cond[0].get_string());
        const bj::value none = false; // what Odoo gives for an empty field
        const bj::value& value = stored ? *stored : none;
        const bj::string_view op = cond[1].get_string();
        bool ok = false;
        if (op == "in") {
            if (!cond[2].is_array())
                return std::nullopt;
            for (const bj::value& w : cond[2].get_array())
                ok = ok || sameValue(value, w);
        } else if (op == "=") {
            ok = sameValue(value, cond[2]);
        } else {
            return std::nullopt;
        }
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

OdooService::OdooService(Standin& standin) : standin_(standin)
{
    standin_.addRoute([this](const HttpRequest& r) { return handle(r); });
    standin_.addService(QStringLiteral("odoo"), standin_.baseUrl().chopped(1));
}

void OdooService::reset()
{
    sessions_.clear();
    refuseWithUidFalse_ = false;
}

HttpResponse OdooService::control(const bj::object& body)
{
    if (const bj::value* v = body.if_contains("login_answer"); v && v->is_string())
        refuseWithUidFalse_ = v->get_string() == "uid_false";
    if (const bj::value* v = body.if_contains("expire_sessions"); v && v->is_bool() && v->get_bool())
        sessions_.clear();
    return HttpResponse::jsonText(200, "{}");
}

std::optional<HttpResponse> OdooService::handle(const HttpRequest& request)
{
    const bool login = request.path == QLatin1String("/web/session/authenticate");
    const bool callKwPath = request.path == QLatin1String("/web/dataset/call_kw")
        || request.path.startsWith(QLatin1String("/web/dataset/call_kw/"));
    if (!login && !callKwPath)
        return std::nullopt;
    if (request.method != "POST")
        return HttpResponse::error(405, QStringLiteral("Method not supported"));
    bj::value body;
    try {
        body = znt::json::parse(request.body);
    } catch (const std::exception&) {
        return HttpResponse::error(400, QStringLiteral("Bad Request: not a JSON-RPC call"));
    }
    const bj::object* call = body.if_object();
    const bj::object* params = call ? objectAt(*call, "params") : nullptr;
    if (!call || textAt(*call, "jsonrpc") != QLatin1String("2.0") || textAt(*call, "method") != QLatin1String("call")
        || !params)
        return HttpResponse::error(400, QStringLiteral("Bad Request: not a JSON-RPC call"));
    const bj::value* idValue = call->if_contains("id");
    const bj::value id = idValue ? *idValue : bj::value(nullptr);
    return login ? authenticate(id, *params) : callKw(request, id, *params);
}

HttpResponse OdooService::authenticate(const bj::value& id, const bj::object& params)
{
    const QString db = textAt(params, "db");
    const QString login = textAt(params, "login");
    const bj::value& section = standin_.section("odoo");
    const bj::object* databases = section.is_object() ? objectAt(section.get_object(), "databases") : nullptr;
    const QByteArray dbKey = db.toUtf8();
    const bj::object* database = databases ? objectAt(*databases, std::string_view(dbKey.constData(), std::size_t(dbKey.size()))) : nullptr;
    const bj::object* users = database ? objectAt(*database, "users") : nullptr;
    const QByteArray loginKey = login.toUtf8();
    const bj::object* user = users ? objectAt(*users, std::string_view(loginKey.constData(), std::size_t(loginKey.size()))) : nullptr;
    const bj::value* password = params.if_contains("password");
    const bj::value* storedPassword = user ? user->if_contains("password") : nullptr;
    if (!user || !password || !storedPassword || !password->is_string() || *password != *storedPassword) {
        if (refuseWithUidFalse_)
            return answer(id, bj::object{{"uid", false}});
        return serverError(id, "odoo.exceptions.AccessDenied", QStringLiteral("Access Denied"));
    }
    const bj::value* uidValue = user->if_contains("uid");
    const qint64 uid = uidValue && uidValue->is_int64() ? uidValue->get_int64() : 2;
    const QByteArray session = freshSessionId();
    sessions_.insert(session, Session{db, uid});
    bj::object result{{"uid", uid},
                      {"db", db.toStdString()},
                      {"username", login.toStdString()},
                      {"user_context", bj::object{{"lang", "fr_BE"}, {"tz", "Europe/Brussels"}, {"uid", uid}}}};
    HttpResponse r = answer(id, std::move(result));
    r.setHeader("Set-Cookie", "session_id=" + session + "; HttpOnly; Path=/");
    return r;
}

HttpResponse OdooService::callKw(const HttpRequest& request, const bj::value& id, const bj::object& params)
{
    const auto session = sessions_.constFind(sessionOf(request));
    if (session == sessions_.cend())
        return failure(id, 100, "Odoo Session Expired",
                       bj::object{{"name", "odoo.http.SessionExpiredException"}, {"debug", ""},
                                  {"message", "Session expired"}, {"arguments", bj::array{"Session expired"}}});
    const QString model = textAt(params, "model");
    const QString method = textAt(params, "method");
    const bj::value& section = standin_.section("odoo");
    const bj::object* databases = section.is_object() ? objectAt(section.get_object(), "databases") : nullptr;
    const QByteArray dbKey = session->database.toUtf8();
    const bj::object* database = databases ? objectAt(*databases, std::string_view(dbKey.constData(), std::size_t(dbKey.size()))) : nullptr;
    const bj::object* models = database ? objectAt(*database, "models") : nullptr;
    const QByteArray modelKey = model.toUtf8();
    const bj::value* records = models ? models->if_contains(bj::string_view(modelKey.constData(), std::size_t(modelKey.size()))) : nullptr;
    if (!records || !records->is_array())
        return serverError(id, "builtins.KeyError", QStringLiteral("Object %1 doesn't exist").arg(model));
    if (method != QLatin1String("search_read"))
        return serverError(id, "builtins.AttributeError",
                           QStringLiteral("The method '%1' does not exist on the model '%2'").arg(method, model));

    // Domain and fields as keywords, or as the first two positional arguments.
    const bj::object* kwargs = objectAt(params, "kwargs");
    const bj::value* args = params.if_contains("args");
    auto argument = [&](const char* name, std::size_t position) -> const bj::value* {
        if (kwargs)
            if (const bj::value* v = kwargs->if_contains(name))
                return v;
        if (args && args->is_array() && position < args->get_array().size())
            return &args->get_array()[position];
        return nullptr;
    };
    const bj::value* domainValue = argument("domain", 0);
    const bj::value* fieldsValue = argument("fields", 1);
    const bj::array noDomain;
    const bj::array& domain = domainValue && domainValue->is_array() ? domainValue->get_array() : noDomain;
    if (domainValue && !domainValue->is_array())
        return serverError(id, "builtins.ValueError", QStringLiteral("Invalid domain"));

    bj::array out;
    for (const bj::value& r : records->get_array()) {
        if (!r.is_object())
            continue;
        const std::optional<bool> keep = meets(r.get_object(), domain);
        if (!keep)
            return serverError(id, "builtins.ValueError", QStringLiteral("Invalid domain term"));
        if (!*keep)
            continue;
        if (!fieldsValue || !fieldsValue->is_array() || fieldsValue->get_array().empty()) {
            out.push_back(r);
            continue;
        }
        bj::object picked;
        const bj::value none = false;
        const bj::value* recordId = r.get_object().if_contains("id");
        picked["id"] = recordId ? *recordId : none;
        for (const bj::value& f : fieldsValue->get_array()) {
            if (!f.is_string() || f.get_string() == "id")
                continue;
            const bj::value* v = r.get_object().if_contains(f.get_string());
            picked[f.get_string()] = v ? *v : none;
        }
        out.push_back(std::move(picked));
    }
    return answer(id, std::move(out));
}

} // namespace standin
