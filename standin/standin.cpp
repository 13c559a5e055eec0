#include "standin.h"

#include "document_store.h"
#include "identity_service.h"
#include "json/json_value.h"
#include "json/json_writer.h"
#include "download_service.h"
#include "nsys_service.h"
#include "odoo_service.h"
#include "realtime_db.h"
#include "sntp_server.h"
#include "storage_service.h"
#include "token_service.h"
#include "update_feed_service.h"

#include <boost/json/parse.hpp>
#include <algorithm>
#include <QFile>
#include <QSaveFile>

namespace standin {

namespace bj = boost::json;

namespace {

// Levels of lists and objects in `v` (a plain value: 0).
std::size_t depthOf(const bj::value& v)
{
    // {"a": [1]} gives 2, one level for the array and one for the object around it; an empty
    // object or array counts as 1.
    std::size_t deepest = 0;
    if (v.is_object())
        for (const auto& member : v.get_object())
            deepest = std::max(deepest, depthOf(member.value()));
    else if (v.is_array())
        for (const bj::value& item : v.get_array())
            deepest = std::max(deepest, depthOf(item));
    else
        return 0;
    return deepest + 1;
}

} // namespace

// The limit is the default of Boost.JSON's parse_options, the same settings start uses to read the
// state file.
std::size_t maxStateDepth() { return bj::parse_options().max_depth; }

bool nestsTooDeepForState(std::size_t levelsAbove, const bj::value& value)
{
    // `levelsAbove` counts the containers the value will sit inside, so a value nested 3 deep
    // placed under 2 objects needs 5 levels.
    return levelsAbove + depthOf(value) > maxStateDepth();
}

QByteArray LoggedRequest::header(const QByteArray& name) const
{
    // Names are compared without regard to case and the first match wins; a missing header gives
    // an empty array.
    for (const auto& [k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

Standin::Standin(QObject* parent)
    : QObject(parent), http_(this), sntp_(std::make_unique<SntpServer>(*this))
{
    http_.setHandler([this](const HttpRequest& r) { return handle(r); });
}

Standin::~Standin() = default;

bool Standin::start(const QString& dataFile, quint16 port, QString* error)
{
    dataFile_ = dataFile;
    if (!dataFile.isEmpty() && QFile::exists(dataFile)) {
        QFile f(dataFile);
        if (!f.open(QIODevice::ReadOnly)) {
            if (error)
                *error = QStringLiteral("cannot read %1").arg(dataFile);
            return false;
        }
        const QByteArray text = f.readAll();
        boost::system::error_code ec;
        bj::value v = bj::parse(bj::string_view(text.constData(), std::size_t(text.size())), ec);
        // A file that parses to anything other than an object is refused too, since the state must
        // be a map of sections.
        if (ec || !v.is_object()) {
            if (error)
                *error = !ec ? QStringLiteral("%1 is not a JSON object").arg(dataFile)
                    : ec == bj::error::too_deep
                    ? QStringLiteral("%1 cannot be read: it nests deeper than the JSON parser's limit of %2 levels")
                          .arg(dataFile)
                          .arg(bj::parse_options().max_depth)
                    : QStringLiteral("%1 cannot be read as JSON: %2").arg(dataFile, QString::fromStdString(ec.message()));
            return false;
        }
        state_ = std::move(v.get_object());
    }
    // The database is built first, so its route, added in its constructor, is tried before routes
    // added by the services built after it.
    database_ = std::make_unique<RealtimeDb>(*this);
    identity_ = std::make_unique<IdentityService>(*this);
    downloads_ = std::make_unique<DownloadService>(*this);
    documents_ = std::make_unique<DocumentStore>(*this);
    tokens_ = std::make_unique<TokenService>(*this);
    storage_ = std::make_unique<StorageService>(*this);
    if (!http_.listen(QHostAddress::LocalHost, port)) {
        if (error)
            *error = QStringLiteral("cannot listen on port %1").arg(port);
        return false;
    }
    // listen() with no port lets the system pick one; sntpPort reports which one.
    if (!sntp_->listen()) {
        if (error)
            *error = QStringLiteral("cannot open the time service port");
        return false;
    }
    // The port is known only now: texts of the loaded state that name the stand-in get it.
    if (fillAddressPlaceholders(state_))
        saveState();
    addService(QStringLiteral("database"), baseUrl());
    addService(QStringLiteral("control"), baseUrl() + QStringLiteral("_standin/"));
    // chopped(1) drops the trailing slash of baseUrl, so these services are announced as the bare
    // scheme, host and port.
    addService(QStringLiteral("identity"), baseUrl().chopped(1));
    addService(QStringLiteral("downloads"), baseUrl() + QStringLiteral("downloads/"));
    addService(QStringLiteral("documents"), baseUrl().chopped(1));
    addService(QStringLiteral("storage"), baseUrl().chopped(1));
    addService(QStringLiteral("oauth_token"), baseUrl() + QStringLiteral("token"));
    addService(QStringLiteral("sntp"), QStringLiteral("127.0.0.1:%1").arg(sntp_->port()));
    updateFeed_ = std::make_unique<UpdateFeedService>(*this);
    odoo_ = std::make_unique<OdooService>(*this);
    nsys_ = std::make_unique<NsysService>(*this);
    return true;
}

QString Standin::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/").arg(http_.port()); }
quint16 Standin::httpPort() const { return http_.port(); }
quint16 Standin::sntpPort() const { return sntp_->port(); }

void Standin::addService(const QString& name, const QString& address)
{
    // A name given again replaces its address and keeps its place; a new name goes to the end.
    for (auto& [k, v] : services_)
        if (k == name) {
            v = address;
            return;
        }
    services_.append({name, address});
}

QByteArray Standin::announceLine() const
{
    bj::object o;
    for (const auto& [k, v] : services_)
        o[k.toStdString()] = v.toStdString();
    return znt::json::toJsonBytes(o);
}

void Standin::addRoute(Route route) { routes_.append(std::move(route)); }

bj::value& Standin::section(const char* name)
{
    // operator[] of a Boost.JSON object inserts a null member when the name is absent, so asking
    // for a section creates it in the state.
    return state_[name];
}

void Standin::setState(bj::object state)
{
    // The state is saved even when no placeholder was filled, so the data file always holds the
    // new state.
    state_ = std::move(state);
    fillAddressPlaceholders(state_);
    saveState();
}

namespace {

bool fillPlaceholders(bj::value& value, std::string_view placeholder, std::string_view address)
{
    if (value.is_string()) {
        bj::string& text = value.get_string();
        // Only strings that contain the placeholder are rebuilt; others leave `changed` untouched.
        if (std::string_view(text).find(placeholder) == std::string_view::npos)
            return false;
        std::string filled;
        std::string_view rest = text;
        // Each pass copies the text up to the next placeholder, then the address, and cuts the
        // input past that placeholder. With placeholder P, "P/x/P" becomes address, "/x/",
        // address, and the empty rest.
        for (std::size_t at; (at = rest.find(placeholder)) != std::string_view::npos; rest.remove_prefix(at + placeholder.size()))
            filled.append(rest.substr(0, at)).append(address);
        filled.append(rest);
        text = filled;
        return true;
    }
    bool changed = false;
    if (value.is_object())
        for (auto& member : value.get_object())
            changed = fillPlaceholders(member.value(), placeholder, address) || changed;
    else if (value.is_array())
        for (bj::value& item : value.get_array())
            changed = fillPlaceholders(item, placeholder, address) || changed;
    return changed;
}

} // namespace

bool Standin::fillAddressPlaceholders(bj::object& state) const
{
    const std::string placeholder = addressPlaceholder().toStdString();
    // The address has no trailing slash, so a placeholder followed by "/path" keeps a single
    // slash.
    const std::string address = baseUrl().chopped(1).toStdString();
    bool changed = false;
    for (auto& member : state)
        changed = fillPlaceholders(member.value(), placeholder, address) || changed;
    return changed;
}

void Standin::saveState()
{
    if (dataFile_.isEmpty())
        return;
    QSaveFile f(dataFile_);
    // QSaveFile writes to a temporary file and replaces the data file only on commit, so a failed
    // save leaves the previous file in place; the failure is only logged.
    if (!f.open(QIODevice::WriteOnly) || f.write(znt::json::toJsonBytes(state_)) < 0 || !f.commit())
        qWarning("znt-standin: cannot save the state to %s: %s", qPrintable(dataFile_), qPrintable(f.errorString()));
}

QList<LoggedRequest> Standin::requestsTo(const QString& pathPrefix) const
{
    QList<LoggedRequest> out;
    for (const auto& r : log_)
        if (r.path.startsWith(pathPrefix))
            out.append(r);
    return out;
}

qint64 Standin::nowEpochMs() const
{
    // A fixed clock wins and ignores the offset; the offset only shifts the real clock.
    if (fixedClockMs_)
        return *fixedClockMs_;
    return QDateTime::currentMSecsSinceEpoch() + clockOffsetMs_;
}

HttpResponse Standin::handle(const HttpRequest& request)
{
    // Control requests are answered here, so they are never logged and no fault applies to them.
    if (auto r = control(request))
        return *r;
    log_.append(LoggedRequest{request.method, request.path, request.target, request.headers, request.body});

    int delay = 0;
    bool hold = false;
    // The delay and the holding of the faults that matched go with whatever answers.
    auto timed = [&](HttpResponse r) {
        r.delayMs = std::max(r.delayMs, delay);
        r.held = r.held || hold;
        return r;
    };
    // Method, target and body together identify a request, so a resend of the same request can be
    // recognised.
    const QByteArray signature = request.method + ' ' + request.target + '\n' + request.body;
    const qint64 seen = ++requestsSeen_;
    bool dropAnswer = false;
    int applyAfter = 0;
    bool answerWhenApplied = false;
    bool keep = false;
    std::optional<HttpResponse> gateway; // the status a fault answers once the request is served
    // The outage flag is tested before the faults are walked, so a fault that sets it takes effect
    // from the following request, while this request is still logged and counted.
    if (outage_)
        return HttpResponse::error(503, QStringLiteral("Service unavailable"));
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if ((!it->method.isEmpty() && it->method != request.method) || !request.path.startsWith(it->pathPrefix))
            continue;
        if (std::any_of(it->spared.begin(), it->spared.end(), [&](const QString& p) { return request.path.startsWith(p); }))
            continue;
        // A client resends at once a request whose connection closed before any answer: that
        // copy is still the request the fault dropped, and counts as none of its own.
        const bool resent = it->drop && it->droppedAsRequest == seen - 1 && it->dropped == signature;
        // Every matching fault forgets its dropped request here, so only the very next request can
        // count as a resend.
        it->dropped.clear();
        it->droppedAsRequest = -1;
        if (resent) {
            HttpResponse r;
            r.drop = true;
            return r;
        }
        // A fault first lets `skip` matching requests through untouched. After that, `remaining`
        // limits how many requests it acts on, with -1 meaning no limit and 0 meaning spent.
        if (it->skip > 0) {
            --it->skip;
            continue;
        }
        if (it->remaining == 0)
            continue;
        if (it->remaining > 0)
            --it->remaining;
        delay = std::max(delay, it->delayMs);
        hold = hold || it->hold;
        dropAnswer = dropAnswer || it->dropAnswer;
        applyAfter = std::max(applyAfter, it->applyAfterMs);
        answerWhenApplied = answerWhenApplied || it->answerWhenApplied;
        keep = keep || it->keepUntilReleased;
        outage_ = outage_ || it->outage;
        // The drop returns before later faults are looked at, so their counters stay as they were;
        // the same holds for each early return below.
        if (it->drop) {
            it->dropped = signature;
            it->droppedAsRequest = seen;
            HttpResponse r;
            r.drop = true;
            return r;
        }
        if (!it->redirectTo.isEmpty()) {
            HttpResponse r = HttpResponse::error(307, QStringLiteral("Temporary Redirect"));
            r.setHeader("Location", it->redirectTo.toUtf8() + request.target);
            return timed(std::move(r));
        }
        if (it->nonJson)
            return timed(HttpResponse::bytes(200, "<html>not json</html>", "text/html"));
        // Without "applied", the fault answers its status and the request is never served. With
        // it, the request is served and the status replaces the service's answer.
        if (it->status && !it->applied)
            return timed(HttpResponse::error(it->status, it->message));
        if (it->status)
            gateway = HttpResponse::error(it->status, it->message);
    }
    // The request served later, on its own copy.
    const auto servingLater = [this, &request] {
        return [this, request] {
            for (const Route& route : routes_)
                if (auto r = route(request))
                    return *r;
            return HttpResponse::error(404, QStringLiteral("No such service"));
        };
    };
    // Kept requests hang with no answer until releaseKeptRequests serves them; the delay, dropped
    // answer and gateway status collected above do not apply to them.
    if (keep) {
        kept_.append(request);
        HttpResponse r;
        r.hang = true;
        return r;
    }
    if (applyAfter > 0) {
        const auto serve = servingLater();
        HttpResponse r;
        // With answerWhenApplied, the response carries the delay and the deferred serving for the
        // HTTP server to run. Otherwise a timer serves the request after the delay while the
        // connection hangs without an answer.
        if (answerWhenApplied) {
            r.delayMs = applyAfter;
            r.servedLater = serve;
            return r;
        }
        QTimer::singleShot(applyAfter, this, serve);
        r.hang = true;
        return r;
    }
    for (const Route& route : routes_) {
        if (auto r = route(request)) {
            // The route has already run, so its change is made even though the client sees the
            // fault's status.
            if (gateway)
                return timed(std::move(*gateway));
            // Served, its answer lost on the way back.
            r->drop = r->drop || dropAnswer;
            return timed(std::move(*r));
        }
    }
    return timed(HttpResponse::error(404, QStringLiteral("No such service")));
}

void Standin::releaseKeptRequests()
{
    // kept_ is emptied before serving, so requests kept again meanwhile wait for the next release;
    // the routes' answers are discarded.
    const QList<HttpRequest> kept = std::exchange(kept_, {});
    for (const HttpRequest& request : kept)
        for (const Route& route : routes_)
            if (route(request))
                break;
}

std::optional<HttpResponse> Standin::control(const HttpRequest& request)
{
    static const QString prefix = QStringLiteral("/_standin/");
    if (!request.path.startsWith(prefix))
        return std::nullopt;
    const QString what = request.path.mid(prefix.size());
    bj::object body;
    if (!request.body.isEmpty()) {
        try {
            // A body that parses to anything but an object is treated as an empty object.
            bj::value v = znt::json::parse(request.body);
            if (v.is_object())
                body = v.get_object();
        } catch (const std::exception&) {
            return HttpResponse::error(400, QStringLiteral("body is not JSON"));
        }
    }
    auto ok = [] { return HttpResponse::jsonText(200, "{}"); };
    if (what == QLatin1String("log")) {
        if (request.method == "DELETE") {
            clearLog();
            return ok();
        }
        bj::array out;
        for (const auto& r : log_) {
            bj::object e;
            e["method"] = r.method.toStdString();
            e["path"] = r.path.toStdString();
            e["target"] = r.target.toStdString();
            bj::object h;
            for (const auto& [k, v] : r.headers)
                h[k.toStdString()] = v.toStdString();
            e["headers"] = std::move(h);
            e["body"] = r.body.toStdString();
            out.push_back(std::move(e));
        }
        return HttpResponse::json(200, out);
    }
    if (what == QLatin1String("faults")) {
        if (request.method == "DELETE") {
            clearFaults();
            return ok();
        }
        Fault f;
        // Values of the wrong JSON type count as absent: text gives an empty string, num its
        // default and flag false; num reads only integers.
        auto text = [&](const char* k) { return znt::json::toQString(body.contains(k) && body.at(k).is_string() ? bj::string_view(body.at(k).get_string()) : bj::string_view()); };
        auto num = [&](const char* k, int d) { return body.contains(k) && body.at(k).is_int64() ? int(body.at(k).get_int64()) : d; };
        auto flag = [&](const char* k) { return body.contains(k) && body.at(k).is_bool() && body.at(k).get_bool(); };
        f.method = text("method").toUtf8();
        f.pathPrefix = text("path");
        f.status = num("status", 0);
        if (body.contains("message"))
            f.message = text("message");
        f.nonJson = flag("non_json");
        f.applied = flag("applied");
        f.drop = flag("drop");
        f.dropAnswer = flag("drop_answer");
        f.redirectTo = text("redirect_to");
        f.delayMs = num("delay_ms", 0);
        f.applyAfterMs = std::max(0, num("apply_after_ms", 0));
        f.answerWhenApplied = flag("answer_when_applied");
        f.outage = flag("outage");
        // Without "count", a fault acts on every matching request.
        f.remaining = num("count", -1);
        f.skip = std::max(0, num("skip", 0));
        // A fault for "sntp" only silences the time server; the other fields are ignored and no
        // HTTP fault is added.
        if (text("service") == QLatin1String("sntp")) {
            sntp_->setSilent(true);
            return ok();
        }
        addFault(f);
        return ok();
    }
    if (what == QLatin1String("reset")) {
        clearFaults();
        clearLog();
        sntp_->setSilent(false);
        odoo_->reset();
        http_.releaseHung();
        // A reset without a "state" object starts from an empty state, which is also saved.
        setState(body.contains("state") && body.at("state").is_object() ? body.at("state").get_object() : bj::object());
        return ok();
    }
    if (what == QLatin1String("clock")) {
        if (body.contains("epoch_ms") && body.at("epoch_ms").is_int64())
            setClockFixed(body.at("epoch_ms").get_int64());
        else
            setClockFixed(std::nullopt);
        // Each clock call sets both values: a missing "epoch_ms" frees the clock and a missing
        // "offset_ms" sets the offset back to 0.
        setClockOffsetMs(body.contains("offset_ms") && body.at("offset_ms").is_int64() ? body.at("offset_ms").get_int64() : 0);
        return ok();
    }
    if (what == QLatin1String("odoo"))
        return odoo_->control(body);
    return HttpResponse::error(404, QStringLiteral("unknown control"));
}

} // namespace standin
