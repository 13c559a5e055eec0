#pragma once

#include "http_server.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace standin {

class DocumentStore;
class IdentityService;
class OdooService;
class DownloadService;
class StorageService;
class TokenService;
class RealtimeDb;
class SntpServer;
class UpdateFeedService;
class NsysService;

struct LoggedRequest {
    QByteArray method;
    QString path;       // decoded path
    QByteArray target;  // path and query as sent
    HeaderList headers;
    QByteArray body;
    QByteArray header(const QByteArray& name) const;
};

// A fault the stand-in plays on the requests whose method and path match.
struct Fault {
    QByteArray method{};     // empty: every method
    QString pathPrefix{};    // decoded path prefix, e.g. "/zntools/users"
    int status = 0;          // answer this status with {"error": message}
    // With status: the request is served first, then answered with the status instead of its
    // own answer, as a gateway that forwarded it answers when the way back fails.
    bool applied = false;
    QString message = QStringLiteral("Injected failure");
    bool nonJson = false;    // answer 200 with a body that is no JSON
    int delayMs = 0;         // answer (normally or with the fault) after this delay
    bool drop = false;       // close the connection without answering (also the client's resend of it)
    QString redirectTo{};    // answer 307 to this base address followed by the request's path and query
    bool hold = false;       // serve the request at once but keep its answer until releaseHeldAnswers()
    int skip = 0;            // the first this many matching requests pass untouched
    int remaining = -1;      // how many requests it applies to after those; -1 for all
    bool dropAnswer = false; // serve the request, then close the connection without its answer
    // Hold the request and serve it only after this delay, its answer never sent: a write that
    // lands after the client's time-out lost its answer (delayMs serves at once, answers late).
    int applyAfterMs = 0;
    // With applyAfterMs: the answer is sent once the request is served (a request held on its
    // way, not lost).
    bool answerWhenApplied = false;
    // Once this fault applies, every later request is refused unserved (503) until the faults
    // are cleared: the client stopped, or lost the network, at this request (refused by the
    // fault's status) or just after it (served).
    bool outage = false;
    // Hold the request unserved, its answer never sent, until releaseKeptRequests(): a copy on
    // its way that lands when the test says, after the client gave up on it.
    bool keepUntilReleased = false;
    // Requests under these prefixes pass untouched and count for nothing (the skip included):
    // a fault placed by a request's position among the application's own.
    QList<QString> spared{};
    // The request last dropped (method, target, body) and when: an HTTP client sends a request
    // again at once when its connection closed before any answer, and that copy, the very next
    // request the stand-in sees, is still the request dropped. A later identical request is
    // another one.
    QByteArray dropped{};
    qint64 droppedAsRequest = -1; // the stand-in's count of requests at the drop
};

// Whether `value`, stored below `levelsAbove` enclosing objects of the state (the state's own
// object counts as one), would nest the state file deeper than the JSON parser reads back at the
// next start. The services refuse such a write, as the real ones refuse data nested too deep.
bool nestsTooDeepForState(std::size_t levelsAbove, const boost::json::value& value);
// The deepest the state file may nest.
std::size_t maxStateDepth();

// The stand-in of every outside service, on loopback: one HTTP port, one UDP port for the
// network time. Its state is one JSON object of sections (the database tree under
// "database", later services under their own keys), loaded from a file and saved
// atomically after every change.
class Standin : public QObject {
    Q_OBJECT
public:
    // A service answers the requests it knows, nothing for the others.
    using Route = std::function<std::optional<HttpResponse>(const HttpRequest&)>;

    explicit Standin(QObject* parent = nullptr);
    ~Standin() override;

    // `dataFile` empty: state in memory only, starting empty. Port 0: any free port.
    bool start(const QString& dataFile = {}, quint16 port = 0, QString* error = nullptr);

    QString baseUrl() const;          // "http://127.0.0.1:<port>/"
    // The text a stored state may hold in place of the base address (without the trailing
    // "/"), e.g. "{standin}/v0/b/<bucket>/o/<name>": every loaded state (the data file at
    // start, setState, the reset control) gets the address of this run there.
    static QString addressPlaceholder() { return QStringLiteral("{standin}"); }
    quint16 httpPort() const;
    quint16 sntpPort() const;
    // The JSON line naming the base address of each service.
    QByteArray announceLine() const;
    void addService(const QString& name, const QString& address);

    // Routes are tried in the order added, after the control interface.
    void addRoute(Route route);

    // State
    boost::json::value& section(const char* name); // created as null when missing
    // Loads a whole state (placeholders filled) and saves it.
    void setState(boost::json::object state);
    const boost::json::object& state() const { return state_; }
    void saveState();

    RealtimeDb& database() { return *database_; }
    IdentityService& identity() { return *identity_; }
    DocumentStore& documents() { return *documents_; }
    TokenService& tokens() { return *tokens_; }
    StorageService& storage() { return *storage_; }
    SntpServer& sntp() { return *sntp_; }
    OdooService& odoo() { return *odoo_; }
    NsysService& nsys() { return *nsys_; }

    // Request log and faults
    const QList<LoggedRequest>& log() const { return log_; }
    void clearLog() { log_.clear(); }
    QList<LoggedRequest> requestsTo(const QString& pathPrefix) const;
    void addFault(Fault fault) { faults_.append(std::move(fault)); }
    void clearFaults()
    {
        faults_.clear();
        outage_ = false;
    }
    // Sends the answers kept back by `hold` faults: what a client saw as the state before
    // other requests changed it.
    void releaseHeldAnswers() { http_.releaseHeld(); }
    // Serves the requests kept by `keepUntilReleased` faults, in the order they came.
    void releaseKeptRequests();
    qsizetype keptRequests() const { return kept_.size(); }
    // Those requests, as they came.
    const QList<HttpRequest>& keptRequestList() const { return kept_; }

    // The web API key the identity service expects as the "key" parameter.
    static QString defaultWebApiKey() { return QStringLiteral("AIzaSyStandinKey0000000000000000000000"); }
    void setWebApiKey(QString key) { webApiKey_ = std::move(key); }
    const QString& webApiKey() const { return webApiKey_; }
    // The key the NSYS service expects in "X-API-key".
    static QString defaultNsysApiKey() { return QStringLiteral("NsysKey000000000000000"); }
    void setNsysApiKey(QString key) { nsysApiKey_ = std::move(key); }
    const QString& nsysApiKey() const { return nsysApiKey_; }

    // The stand-in's clock, for the time service and the token expiries.
    qint64 nowEpochMs() const;
    void setClockOffsetMs(qint64 offset) { clockOffsetMs_ = offset; }
    void setClockFixed(std::optional<qint64> epochMs) { fixedClockMs_ = epochMs; }

private:
    HttpResponse handle(const HttpRequest& request);
    bool fillAddressPlaceholders(boost::json::object& state) const;
    std::optional<HttpResponse> control(const HttpRequest& request);

    HttpServer http_;
    std::unique_ptr<SntpServer> sntp_;
    std::unique_ptr<RealtimeDb> database_;
    std::unique_ptr<IdentityService> identity_;
    std::unique_ptr<DocumentStore> documents_;
    std::unique_ptr<TokenService> tokens_;
    std::unique_ptr<StorageService> storage_;
    QString webApiKey_ = defaultWebApiKey();
    QString nsysApiKey_ = defaultNsysApiKey();
    std::unique_ptr<DownloadService> downloads_;
    std::unique_ptr<UpdateFeedService> updateFeed_;
    std::unique_ptr<OdooService> odoo_;
    std::unique_ptr<NsysService> nsys_;
    QList<Route> routes_;
    QList<QPair<QString, QString>> services_;
    QList<LoggedRequest> log_;
    QList<Fault> faults_;
    QList<HttpRequest> kept_; // the requests kept until released, to serve
    bool outage_ = false; // an `outage` fault applied: every request is refused
    qint64 requestsSeen_ = 0;
    boost::json::object state_;
    QString dataFile_;
    qint64 clockOffsetMs_ = 0;
    std::optional<qint64> fixedClockMs_;
};

} // namespace standin
