#include "support/raw_server.h"
#include "support/standin_fixture.h"

#include "cloud/cloud.h"
#include "cloud/database_path.h"
#include "cloud/file_download.h"
#include "cloud/storage_download.h"
#include "error.h"
#include "json/json_value.h"
#include "json/json_writer.h"

#include <QCoroNetworkReply>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>

namespace {

using testing_support::failureOf;
using testing_support::run;
namespace bj = boost::json;


std::string jsonOrAbsent(const std::optional<bj::value>& v) { return v ? znt::json::toJson(*v) : "absent"; }

class Database : public testing_support::StandinTest {
protected:
    QString url(const char* rest) const { return standin->baseUrl() + QString::fromUtf8(rest); }
};

TEST_F(Database, EachCallSendsOneRequestToItsAddress)
{
    struct Case {
        const char* name;
        std::function<QCoro::Task<void>()> call;
        const char* method;
        const char* target;
    };
    const QString query = url(R"(fonaro/users.json?orderBy="contractID"&startAt="S")");
    auto get = [](znt::GetDataArgs args) -> QCoro::Task<void> { co_await znt::firebaseGetData(std::move(args)); };
    const Case cases[] = {
        {"a read ends with .json?", [&] { return get(znt::GetDataArgs::atPath(QStringLiteral("zntools/users/bob"))); },
         "GET", "/zntools/users/bob.json?"},
        {"url wins over path and is sent as given",
         [&] { return get(znt::GetDataArgs(QStringLiteral("zntools/users"), query)); },
         "GET", "/fonaro/users.json?orderBy=%22contractID%22&startAt=%22S%22"},
        {"an update ends with .json", [] { return znt::firebaseUpdateData(bj::object{{"a", 1}}, QStringLiteral("ravelin/pdv")); },
         "PATCH", "/ravelin/pdv.json"},
        {"a removal ends with .json", [] { return znt::firebaseRemoveData(QStringLiteral("ravelin/pdv/p1")); },
         "DELETE", "/ravelin/pdv/p1.json"},
        {"a blank is percent-encoded", [&] { return get(znt::GetDataArgs::atPath(QStringLiteral("zntools/users/Jean Dupont"))); },
         "GET", "/zntools/users/Jean%20Dupont.json?"},
        {"an accent is percent-encoded in UTF-8", [&] { return get(znt::GetDataArgs::atPath(QStringLiteral("zntools/users/Léa"))); },
         "GET", "/zntools/users/L%C3%A9a.json?"},
        {"an accent in a write address too", [] { return znt::firebaseRemoveData(QStringLiteral("zntools/users/Zoë")); },
         "DELETE", "/zntools/users/Zo%C3%AB.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standin->clearLog();
        run(c.call());
        ASSERT_EQ(standin->log().size(), 1);
        EXPECT_EQ(standin->log()[0].method.toStdString(), c.method);
        EXPECT_EQ(standin->log()[0].target.toStdString(), c.target);
    }
}

TEST_F(Database, ReadsGiveTheStoredValueDecoded)
{
    setDatabase(R"({"zntools":{"users":{"Jean Dupont":{"n":1},"Léa":{"n":2},"bob":{"z":1,"a":[1,2.5],"m":"x"}}},
                    "counter":41, "rate":0.5, "name":"Élodie", "off":false,
                    "fonaro":{"users":{"u1":{"contractID":"SD-2"},"u2":{"name":"none"},"u3":{"contractID":"S-1"}}}})");
    // Two answers of other services, to show how the body's character set is read.
    standin->addRoute([](const standin::HttpRequest& r) -> std::optional<standin::HttpResponse> {
        if (r.path == QLatin1String("/latin1"))
            return standin::HttpResponse::bytes(200, "\"caf\xe9\"", "application/json; charset=iso-8859-1");
        if (r.path == QLatin1String("/no-charset"))
            return standin::HttpResponse::bytes(200, "\"caf\xc3\xa9\"", "application/json");
        return std::nullopt;
    });
    struct Case {
        const char* name;
        znt::GetDataArgs args;
        std::string expected;
    };
    const Case cases[] = {
        {"nothing stored is absent", znt::GetDataArgs::atPath(QStringLiteral("zntools/users/alice")), "absent"},
        {"an object keeps its member order", znt::GetDataArgs::atPath(QStringLiteral("zntools/users/bob")), R"({"z":1,"a":[1,2.5],"m":"x"})"},
        {"an integer is bare", znt::GetDataArgs::atPath(QStringLiteral("counter")), "41"},
        {"a real is bare", znt::GetDataArgs::atPath(QStringLiteral("rate")), "0.5"},
        {"a text is bare", znt::GetDataArgs::atPath(QStringLiteral("name")), R"("Élodie")"},
        {"false is a value", znt::GetDataArgs::atPath(QStringLiteral("off")), "false"},
        {"a key with a blank", znt::GetDataArgs::atPath(QStringLiteral("zntools/users/Jean Dupont")), R"({"n":1})"},
        {"a key with an accent", znt::GetDataArgs::atPath(QStringLiteral("zntools/users/Léa")), R"({"n":2})"},
        {"the customers-with-contract query",
         znt::GetDataArgs::atUrl(url(R"(fonaro/users.json?orderBy="contractID"&startAt="S")")),
         R"({"u3":{"contractID":"S-1"},"u1":{"contractID":"SD-2"}})"},
        {"a body in the character set its answer names", znt::GetDataArgs::atUrl(url("latin1")), R"("café")"},
        {"a body without a character set is UTF-8", znt::GetDataArgs::atUrl(url("no-charset")), R"("café")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(jsonOrAbsent(run(znt::firebaseGetData(c.args))), c.expected);
    }
}

// A read value lives in memory of its own, given back when the last part of it goes: a part moved
// out lives on after the rest is gone and while later reads take and give back their own memory.
TEST_F(Database, APartOfAReadValueOutlivesTheRestAndLaterReads)
{
    const std::string longText(3'000'000, 'x'); // more than one block of the answer's memory
    bj::object tree;
    bj::object entries;
    for (int i = 0; i < 20'000; ++i)
        entries["k" + std::to_string(i)] = bj::object{{"n", i}, {"text", "value number " + std::to_string(i)}};
    tree["node"] = bj::object{{"long", longText}, {"many", std::move(entries)}};
    setDatabase(znt::json::toJson(tree).c_str());

    std::optional<bj::value> read = run(znt::firebaseGetData(znt::GetDataArgs::atPath(QStringLiteral("node"))));
    ASSERT_TRUE(read && read->is_object());
    bj::value many = std::move(read->as_object()["many"]);
    bj::value longValue = std::move(read->as_object()["long"]);
    read.reset();
    for (int i = 0; i < 3; ++i) // each takes memory and gives it back for the next
        ASSERT_TRUE(run(znt::firebaseGetData(znt::GetDataArgs::atPath(QStringLiteral("node/many")))));
    ASSERT_TRUE(longValue.is_string());
    EXPECT_TRUE(longValue.get_string() == longText);
    ASSERT_TRUE(many.is_object());
    ASSERT_EQ(many.get_object().size(), 20'000u);
    EXPECT_EQ(znt::json::toJson(many.get_object()["k19999"]), R"({"n":19999,"text":"value number 19999"})");
    EXPECT_EQ(znt::json::toJson(many.get_object()["k0"]), R"({"n":0,"text":"value number 0"})");
}

TEST_F(Database, UpdateSendsTheMapAsJsonTextAndRemoveDeletes)
{
    setDatabase(R"({"stock":{"m1":{"keep":1,"price":10}}})");
    bj::object map{{"zeta", 1}, {"price", 150.0}, {"name", "é \"q\""}, {"nested", bj::object{{"b", true}, {"a", nullptr}}}};
    run(znt::firebaseUpdateData(map, QStringLiteral("stock/m1")));
    ASSERT_EQ(standin->log().size(), 1);
    EXPECT_EQ(standin->log()[0].body.toStdString(), R"({"zeta":1,"price":150.0,"name":"é \"q\"","nested":{"b":true,"a":null}})");
    EXPECT_EQ(databaseJson(), R"({"stock":{"m1":{"keep":1,"price":150.0,"zeta":1,"name":"é \"q\"","nested":{"b":true}}}})");

    run(znt::firebaseRemoveData(QStringLiteral("stock/m1/nested")));
    EXPECT_TRUE(standin->log().last().body.isEmpty());
    EXPECT_EQ(databaseJson(), R"({"stock":{"m1":{"keep":1,"price":150.0,"zeta":1,"name":"é \"q\""}}})");
}

TEST_F(Database, RefusalsOfTheServiceFailTheCallWithStatusAndText)
{
    setDatabase(R"({"zntools":{"users":{"bob":{"n":1}}}})");
    const std::string before = databaseJson();
    struct Case {
        const char* name;
        std::function<QCoro::Task<void>()> call;
        QByteArray method;
    };
    auto get = []() -> QCoro::Task<void> { co_await znt::firebaseGetData(znt::GetDataArgs::atPath(QStringLiteral("zntools/users/bob"))); };
    const Case cases[] = {
        {"read", get, "GET"},
        {"update", [] { return znt::firebaseUpdateData(bj::object{{"n", 2}}, QStringLiteral("zntools/users/bob")); }, "PATCH"},
        {"removal", [] { return znt::firebaseRemoveData(QStringLiteral("zntools/users/bob")); }, "DELETE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standin->clearFaults();
        standin->addFault({.method = c.method, .pathPrefix = QStringLiteral("/zntools"), .status = 401,
                           .message = QStringLiteral("Permission denied")});
        const auto failure = failureOf(c.call());
        ASSERT_TRUE(failure.has_value());
        EXPECT_TRUE(failure->contains(QLatin1String("401"))) << failure->toStdString();
        EXPECT_TRUE(failure->contains(QLatin1String("Permission denied"))) << failure->toStdString();
        EXPECT_EQ(databaseJson(), before);
    }
    standin->clearFaults();
    // The database's own refusal of a key is no success either.
    const auto refused = failureOf(znt::firebaseUpdateData(bj::object{{"a.b", 1}}, QStringLiteral("zntools")));
    ASSERT_TRUE(refused.has_value());
    EXPECT_TRUE(refused->contains(QLatin1String("400"))) << refused->toStdString();
    EXPECT_TRUE(refused->contains(QLatin1String("a.b"))) << refused->toStdString();
    EXPECT_EQ(databaseJson(), before);
}

TEST_F(Database, CheckedPathsRefuseBadKeysAndKeepGoodOnesWhole)
{
    for (const char* bad : {"", ".", "..", "a.b", "a$b", "a#b", "a[b", "a]b", "a/b", "a?b", "a\x01" "b", "a\x7f"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(znt::dbPath(u"zntools/users", {QString::fromUtf8(bad)}).has_value());
    }
    EXPECT_FALSE(znt::dbPath(u"a", {u"good", u"b.ad"}).has_value());
    // Half of a surrogate pair has no UTF-8 form (it would reach the database as "?").
    const QChar high(char16_t(0xD83D)), low(char16_t(0xDE00));
    const QString lones[] = {QStringLiteral("bob") + high, low + QStringLiteral("bob"),
                             QStringLiteral("a") + low + high + QStringLiteral("b")};
    for (const QString& lone : lones) {
        SCOPED_TRACE(lone.toUtf8().toHex().toStdString());
        EXPECT_FALSE(znt::isValidDbKey(lone));
        EXPECT_FALSE(znt::dbPath(u"zntools/users", {lone}).has_value());
    }
    EXPECT_EQ(znt::dbPath(u"zntools/users", {u"Jean Dupont"}), QStringLiteral("zntools/users/Jean%20Dupont"));

    // Keys that need encoding reach the database as one key each, written and read back.
    const QStringList keys{QStringLiteral("Jean Dupont"), QStringLiteral("Léa"), QStringLiteral("100%"),
                           QStringLiteral("a+b"), QStringLiteral("x&y=z"), QStringLiteral("semi;colon"),
                           QStringLiteral("😀")};
    for (const QString& key : keys) {
        SCOPED_TRACE(key.toStdString());
        const auto path = znt::dbPath(u"t", {key});
        ASSERT_TRUE(path.has_value());
        run(znt::firebaseUpdateData(bj::object{{"k", znt::json::str(key)}}, *path));
        EXPECT_EQ(jsonOrAbsent(run(znt::firebaseGetData(znt::GetDataArgs::atPath(*path)))),
                  znt::json::toJson(bj::object{{"k", znt::json::str(key)}}));
    }
    EXPECT_EQ(databaseJson(), R"({"t":{"Jean Dupont":{"k":"Jean Dupont"},"Léa":{"k":"Léa"},"100%":{"k":"100%"},)"
                              R"("a+b":{"k":"a+b"},"x&y=z":{"k":"x&y=z"},"semi;colon":{"k":"semi;colon"},"😀":{"k":"😀"}}})");
}

TEST_F(Database, OneUpdateOfTheRootWritesEveryLocationOrNone)
{
    setDatabase(R"({"a":{"Jean Dupont":{"old":1,"keep":2}},"b":{"x":{"y":1}}})");
    EXPECT_FALSE(znt::dbBodyPath(u"a", {u"good", u"b/ad"}).has_value());
    const auto member = znt::dbBodyPath(u"a", {u"Jean Dupont", u"new"});
    ASSERT_TRUE(member.has_value());
    EXPECT_EQ(*member, QStringLiteral("a/Jean Dupont/new")); // the body takes keys as they are
    const QString gone = *znt::dbBodyPath(u"b", {u"x"});

    run(znt::firebaseUpdateData(bj::object{{member->toStdString(), 3}, {gone.toStdString(), nullptr}}, QString()));
    EXPECT_EQ(databaseJson(), R"({"a":{"Jean Dupont":{"old":1,"keep":2,"new":3}}})");
    const auto patches = standin->requestsTo(QStringLiteral("/.json"));
    ASSERT_EQ(patches.size(), 1);
    EXPECT_EQ(patches[0].method, "PATCH");

    // One member the database refuses: none of the others lands either.
    const std::string before = databaseJson();
    EXPECT_TRUE(failureOf(znt::firebaseUpdateData(bj::object{{"a/Jean Dupont/old", 9}, {"a/b.c", 1}}, QString())).has_value());
    EXPECT_EQ(databaseJson(), before);
}

TEST_F(Database, AFaultCanLetTheFirstMatchingRequestsPass)
{
    setDatabase(R"({"n":1})");
    const znt::GetDataArgs read = znt::GetDataArgs::atPath(QStringLiteral("n"));
    standin->addFault({.method = "GET", .pathPrefix = QStringLiteral("/n"), .status = 500, .skip = 2, .remaining = 1});
    for (bool fails : {false, false, true, false}) {
        SCOPED_TRACE(fails);
        EXPECT_EQ(failureOf(znt::firebaseGetData(read)).has_value(), fails);
    }
}

TEST_F(Database, BrokenAnswersFailTheCall)
{
    setDatabase(R"({"n":12345})");
    const znt::GetDataArgs read = znt::GetDataArgs::atPath(QStringLiteral("n"));

    standin->addFault({.method = "GET", .pathPrefix = QStringLiteral("/n"), .drop = true});
    EXPECT_TRUE(failureOf(znt::firebaseGetData(read)).has_value()) << "dropped connection";
    standin->clearFaults();

    standin->addFault({.method = "GET", .pathPrefix = QStringLiteral("/n"), .nonJson = true});
    EXPECT_TRUE(failureOf(znt::firebaseGetData(read)).has_value()) << "body that is no JSON";
    standin->clearFaults();

    // A connection closed halfway through the body: what arrived ("12") is no answer.
    QTcpServer cut;
    ASSERT_TRUE(cut.listen(QHostAddress::LocalHost));
    QObject::connect(&cut, &QTcpServer::newConnection, [&cut] {
        QTcpSocket* socket = cut.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            socket->readAll();
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 5\r\n\r\n12");
            socket->disconnectFromHost();
        });
    });
    const auto cutFailure = failureOf(znt::firebaseGetData(
        znt::GetDataArgs::atUrl(QStringLiteral("http://127.0.0.1:%1/n.json?").arg(cut.serverPort()))));
    EXPECT_TRUE(cutFailure.has_value()) << "body cut short";

    EXPECT_EQ(jsonOrAbsent(run(znt::firebaseGetData(read))), "12345") << "the stand-in answers again";
}

TEST_F(Database, AnAnswerLaterThanTheRequestTimeOutFailsTheCall)
{
    bj::object settings = testing_support::standinSettingsJson(*standin);
    settings["request_timeout_ms"] = 300;
    znt::Cloud quick(znt::Settings::fromJson(settings, QStringLiteral("test settings")));
    znt::Cloud::setInstance(&quick);
    setDatabase(R"({"n":1})");
    standin->addFault({.method = "GET", .pathPrefix = QStringLiteral("/n"), .delayMs = 3000});

    QElapsedTimer clock;
    clock.start();
    const auto failure = failureOf(znt::firebaseGetData(znt::GetDataArgs::atPath(QStringLiteral("n"))));
    const qint64 elapsed = clock.elapsed();
    znt::Cloud::setInstance(cloud.get());
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->contains(QStringLiteral("Délai"))) << failure->toStdString();
    EXPECT_LT(elapsed, 2500);
}

struct RequestKind {
    const char* what;
    std::function<QCoro::Task<bool>()> call; // true: it gave the whole answer
};

// Every way the application sends a request: through Http, a stored file's download, a
// download into a file (named `file`).
std::vector<RequestKind> everyKindOfRequest(const QString& address, const QString& file)
{
    return {
        {"a database read",
         [address]() -> QCoro::Task<bool> {
             znt::GetDataArgs args = znt::GetDataArgs::atUrl(address);
             co_await znt::firebaseGetData(std::move(args));
             co_return true;
         }},
        {"a stored file's download",
         [address]() -> QCoro::Task<bool> {
             znt::ExpectedFiles expected = znt::ExpectedFiles::contracts(QStringLiteral("fileURL"));
             co_await znt::firestorageDownloadFile(address, 1 << 20, std::move(expected));
             co_return true;
         }},
        {"a download into a file",
         [address, file]() -> QCoro::Task<bool> {
             std::function<void(double)> noProgress;
             QUrl url(address);
             QString path = file;
             const bool complete = co_await znt::downloadFile(std::move(url), std::move(path), std::move(noProgress));
             co_return complete;
         }},
    };
}

class SlowAnswers : public Database {
protected:
    // The requests' time-out: short, so that the cuts come quickly.
    virtual int timeoutMs() const { return 1000; }
    void SetUp() override
    {
        Database::SetUp();
        bj::object settings = testing_support::standinSettingsJson(*standin);
        settings["request_timeout_ms"] = timeoutMs();
        quick = std::make_unique<znt::Cloud>(znt::Settings::fromJson(settings, QStringLiteral("test settings")));
        znt::Cloud::setInstance(quick.get());
    }
    void TearDown() override
    {
        znt::Cloud::setInstance(cloud.get());
        quick.reset();
        Database::TearDown();
    }
    std::unique_ptr<znt::Cloud> quick;
};

TEST_F(SlowAnswers, ATricklingAnswerIsCutAsTooSlowWithinAboutItsTimeOut)
{
    // A byte every 0.4 s: never silent for the time-out, and 40 s for the whole answer.
    testing_support::RawServer trickle({.head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n",
                                        .body = QByteArray(100, '1'),
                                        .pieceBytes = 1,
                                        .interval = std::chrono::milliseconds(400)});
    for (const RequestKind& kind : everyKindOfRequest(trickle.url(QStringLiteral("/n.json?")), tempDir.filePath(QStringLiteral("n.json")))) {
        SCOPED_TRACE(kind.what);
        QElapsedTimer clock;
        clock.start();
        testing::internal::CaptureStdout();
        const auto failure = failureOf(kind.call());
        const std::string console = testing::internal::GetCapturedStdout();
        const qint64 elapsed = clock.elapsed();
        const QString said = failure.value_or(QString::fromStdString(console));
        EXPECT_TRUE(said.contains(QStringLiteral("Transfert trop lent : "))) << said.toStdString();
        EXPECT_GE(elapsed, 900);
        EXPECT_LT(elapsed, 6000); // not the 40 s of the whole answer
    }
}

// Runs `call` and puts what it came to in `outcome`: empty when it gave the whole answer, else
// its error (or what it printed); `left` counts the calls still running.
QCoro::Task<void> settle(std::function<QCoro::Task<bool>()> call, QString* outcome, int* left, QEventLoop* loop)
{
    try {
        const bool whole = co_await call();
        *outcome = whole ? QString() : QStringLiteral("no whole answer");
    } catch (const znt::Error& e) {
        *outcome = e.message();
    }
    if (--*left == 0)
        loop->quit();
}

// Runs the calls of `kinds` all at once, so a test waits for the slowest once, and gives what
// each came to (as settle tells it), with what they printed after them.
std::pair<std::vector<QString>, std::string> runAtOnce(const std::vector<RequestKind>& kinds)
{
    std::vector<QString> outcomes(kinds.size(), QStringLiteral("not finished"));
    int left = int(kinds.size());
    QEventLoop loop;
    QTimer::singleShot(60'000, &loop, &QEventLoop::quit);
    std::vector<QCoro::Task<void>> running;
    testing::internal::CaptureStdout();
    for (size_t i = 0; i < kinds.size(); ++i)
        running.push_back(settle(kinds[i].call, &outcomes[i], &left, &loop));
    if (left > 0)
        loop.exec();
    return {outcomes, testing::internal::GetCapturedStdout()};
}

// A 2xx answer holding a JSON text of `bytes` bytes, sent `pieceBytes` every `interval` after a
// `silence`.
testing_support::RawServer::Answer jsonAnswer(qsizetype bytes, int pieceBytes, std::chrono::milliseconds interval,
                                              std::chrono::milliseconds silence = {})
{
    const QByteArray body = '"' + QByteArray(bytes - 2, 'a') + '"';
    return {.head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
                + "\r\n\r\n",
            .body = body,
            .pieceBytes = pieceBytes,
            .interval = interval,
            .silence = silence};
}

// Expects every call of `kinds`, run at once, to give its whole answer.
void expectAllComplete(const std::vector<RequestKind>& kinds)
{
    const auto [outcomes, console] = runAtOnce(kinds);
    for (size_t i = 0; i < kinds.size(); ++i)
        EXPECT_TRUE(outcomes[i].isEmpty()) << kinds[i].what << ": " << outcomes[i].toStdString() << console;
}

TEST_F(SlowAnswers, ALargeAnswerOnASlowButLiveLinkCompletes)
{
    // 640 KiB at 32 KiB/s: 20 s, never silent, with a time-out of 1 s.
    testing_support::RawServer slow(jsonAnswer(640 * 1024, 4096, std::chrono::milliseconds(125)));
    expectAllComplete(everyKindOfRequest(slow.url(QStringLiteral("/n.json?")), tempDir.filePath(QStringLiteral("n.json"))));
    QFile saved(tempDir.filePath(QStringLiteral("n.json")));
    EXPECT_EQ(saved.size(), 640 * 1024);
}

// Silences close to the time-out: a time-out of 3 s, so that a busy machine's lag of a few
// hundred milliseconds does not turn a silence the time-out allows into one it does not.
class LateAnswers : public SlowAnswers {
protected:
    int timeoutMs() const override { return 3000; }
};

TEST_F(LateAnswers, AnAnswerCountsItsRateFromItsFirstByte)
{
    // Silent for 2.5 s of the 3 s time-out, then 12 KiB at 4 KiB/s, four times the slowest rate:
    // a window counting the silence holds 2 KiB at 3 s, below the 3 KiB it asks for.
    testing_support::RawServer late(jsonAnswer(12 * 1024, 512, std::chrono::milliseconds(125), std::chrono::milliseconds(2500)));
    expectAllComplete(everyKindOfRequest(late.url(QStringLiteral("/n.json?")), tempDir.filePath(QStringLiteral("n.json"))));
}

// A request body that a program hands over as it makes it: nothing for `silence`, then
// `pieceBytes` at once and, `stall` later, the next, then every `interval` after until `size`
// bytes were given, with a silence of each of `laterStalls` once that much is made.
class SlowBody : public QIODevice {
public:
    using Stall = testing_support::RawServer::Answer::Stall;
    SlowBody(qint64 size, qint64 pieceBytes, std::chrono::milliseconds interval, std::chrono::milliseconds silence,
             std::chrono::milliseconds stall = {}, std::vector<Stall> laterStalls = {})
        : size_(size), pieceBytes_(pieceBytes), laterStalls_(std::move(laterStalls))
    {
        open(QIODevice::ReadOnly);
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(interval);
        QObject::connect(&timer_, &QTimer::timeout, this, &SlowBody::make);
        if (stall.count() > 0)
            laterStalls_.insert(laterStalls_.begin(), Stall{pieceBytes, stall});
        QTimer::singleShot(silence, Qt::PreciseTimer, this, [this] {
            if (make())
                timer_.start();
        });
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return made_ - given_ + QIODevice::bytesAvailable(); }
    bool atEnd() const override { return given_ == size_ && QIODevice::bytesAvailable() == 0; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = std::min(maxSize, made_ - given_);
        std::fill(data, data + n, 'b');
        given_ += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    // Makes the next piece; false once the pieces stopped coming one interval apart.
    bool make()
    {
        const qint64 before = made_;
        made_ = std::min(size_, made_ + pieceBytes_);
        bool going = made_ < size_;
        for (const Stall& stall : laterStalls_) {
            if (going && stall.after > before && stall.after <= made_) {
                going = false;
                QTimer::singleShot(stall.length, Qt::PreciseTimer, this, [this] {
                    if (make())
                        timer_.start();
                });
            }
        }
        if (!going)
            timer_.stop();
        emit readyRead();
        return going;
    }

    qint64 size_;
    qint64 pieceBytes_;
    std::vector<Stall> laterStalls_;
    qint64 made_ = 0;
    qint64 given_ = 0;
    QTimer timer_;
};

// A PUT of a body as `SlowBody` makes it, sent as the application sends its requests (the
// time-out and the slowest rate of the settings); true when it got a 2xx answer.
RequestKind slowUpload(const char* what, const QString& address, qint64 size, qint64 pieceBytes,
                       std::chrono::milliseconds interval, std::chrono::milliseconds silence,
                       std::chrono::milliseconds stall = {}, std::vector<SlowBody::Stall> laterStalls = {})
{
    return {what, [=]() -> QCoro::Task<bool> {
                const std::chrono::milliseconds timeout = znt::Cloud::instance().settings().requestTimeout;
                QNetworkRequest request{QUrl(address)};
                znt::Http::prepare(request, timeout, znt::Redirects::SameOrigin);
                request.setHeader(QNetworkRequest::ContentLengthHeader, size);
                request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
                auto* body = new SlowBody(size, pieceBytes, interval, silence, stall, laterStalls);
                QNetworkReply* reply = znt::Cloud::instance().network().put(request, body);
                body->setParent(reply);
                znt::Http::requireMinimumRate(reply, timeout);
                co_await reply;
                reply->deleteLater();
                const QNetworkReply::NetworkError error = reply->error();
                if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError)
                    throw znt::Error(znt::Http::lateMessage(*reply, QStringLiteral("127.0.0.1"), timeout));
                if (error != QNetworkReply::NoError)
                    throw znt::Error(reply->errorString());
                const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                co_return status >= 200 && status < 300;
            }};
}

TEST_F(LateAnswers, ARequestBodyCountsItsRateFromItsFirstByteSent)
{
    const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 4\r\n\r\n";
    testing_support::RawServer server({.head = ok, .body = "true"});
    // The answer comes once the body is in, silent 2.5 s, then at 4 KiB/s.
    testing_support::RawServer thinking(jsonAnswer(12 * 1024, 512, std::chrono::milliseconds(125), std::chrono::milliseconds(2500)));
    using std::chrono::milliseconds;
    const QString at = server.url(QStringLiteral("/n.json"));
    const std::vector<RequestKind> kinds = {
        // Nothing sent for 2.5 s (a connection slow to open), then 12 KiB at 4 KiB/s.
        slowUpload("a late body at 4 KiB/s", at, 12 * 1024, 512, milliseconds(125), milliseconds(2500)),
        // Sent bytes keep a request alive: 4 KiB/s for 6 s, and nothing received meanwhile.
        slowUpload("a body at 4 KiB/s", at, 24 * 1024, 512, milliseconds(125), milliseconds(0)),
        // A body sent at once is done: the answer's rate counts from its own first byte.
        slowUpload("a quick body, then a late answer", thinking.url(QStringLiteral("/n.json")), 2048, 2048,
                   milliseconds(1), milliseconds(0)),
        // A byte every 0.4 s: never silent, and too slow.
        slowUpload("a trickling body", at, 100, 1, milliseconds(400), milliseconds(0)),
    };
    QElapsedTimer clock;
    clock.start();
    const auto [outcomes, console] = runAtOnce(kinds);
    for (size_t i = 0; i + 1 < kinds.size(); ++i)
        EXPECT_TRUE(outcomes[i].isEmpty()) << kinds[i].what << ": " << outcomes[i].toStdString() << console;
    EXPECT_TRUE(outcomes.back().contains(QStringLiteral("Transfert trop lent : "))) << outcomes.back().toStdString();
    EXPECT_LT(clock.elapsed(), 15'000); // the trickle's 40 s are never waited for
}

// `kind`, telling in `*ms` how long it ran, whatever it came to.
RequestKind timed(const RequestKind& kind, qint64* ms)
{
    return {kind.what, [call = kind.call, ms]() -> QCoro::Task<bool> {
                struct Stopwatch {
                    qint64* ms;
                    QElapsedTimer clock;
                    ~Stopwatch() { *ms = clock.elapsed(); }
                } stopwatch{ms, {}};
                stopwatch.clock.start();
                const bool whole = co_await call();
                co_return whole;
            }};
}

TEST_F(LateAnswers, AStallAfterTheFirstBytesIsNotCountedWhileATrickleIsCut)
{
    using std::chrono::milliseconds;
    // Each answer starts after a moment's thought: the network access tells no progress in a
    // request's first 100 ms, so bytes that came sooner would be told only with the next ones.
    const milliseconds thought(200);
    // The head and 512 bytes, then a silence of each of `stalls` with `between` bytes after
    // each but the last, then `after` bytes, 512 bytes every `interval`.
    auto stalled = [thought](std::vector<milliseconds> stalls, qsizetype between = 0, qsizetype after = 16 * 1024,
                             milliseconds interval = milliseconds(125)) {
        const qsizetype bytes = 512 + between * qsizetype(stalls.size() - 1) + after;
        testing_support::RawServer::Answer a = jsonAnswer(bytes, 512, interval, thought);
        a.stall = stalls.front();
        for (size_t i = 1; i < stalls.size(); ++i)
            a.laterStalls.push_back({512 + between * qsizetype(i), stalls[i]});
        return a;
    };
    struct Case {
        const char* what;
        testing_support::RawServer::Answer answer;
        bool whole;
    };
    const Case cases[] = {
        {"a stall of 2.6 s after the first bytes", stalled({milliseconds(2600)}), true},
        {"a stall of 2.4 s after the first bytes", stalled({milliseconds(2400)}), true},
        // Silences in one time-out's reach, each one it allows, with 2 KiB between them.
        {"stalls of 2.6 s and 2.6 s, 4 KiB/s between and after", stalled({milliseconds(2600), milliseconds(2600)}, 2048), true},
        {"stalls of 2 s and 2.4 s, 2 KiB/s between and after",
         stalled({milliseconds(2000), milliseconds(2400)}, 2048, 8 * 1024, milliseconds(250)), true},
        // Just under the time-out: a clock that may run early must not cut them.
        {"stalls of 2.9 s and 2.9 s, 4 KiB/s between and after", stalled({milliseconds(2900), milliseconds(2900)}, 2048), true},
        {"three stalls of 2.9 s, 4 KiB/s between and after",
         stalled({milliseconds(2900), milliseconds(2900), milliseconds(2900)}, 2048), true},
        // 50 bytes every 250 ms: 200 B/s from the first byte on.
        {"a trickle of 200 B/s", jsonAnswer(8 * 1024, 50, milliseconds(250), thought), false},
        // Pieces a few hundred milliseconds apart are a link moving slowly, not stalling.
        {"104 B every 400 ms", jsonAnswer(6 * 1024, 104, milliseconds(400), thought), false},
        // Each silence allowed by the time-out, and hardly anything between them.
        {"a byte every 2.5 s", jsonAnswer(40, 1, milliseconds(2500), thought), false},
        {"a byte every 2.9 s", jsonAnswer(40, 1, milliseconds(2900), thought), false},
        // Bytes came, then nothing: the link was too slow, not silent from the start.
        {"silent for good after the first bytes", stalled({milliseconds(30'000)}), false},
    };
    std::vector<std::unique_ptr<testing_support::RawServer>> servers;
    std::vector<RequestKind> kinds;
    struct Row {
        const char* what;
        bool whole;
        QString address; // of the answer's server
    };
    std::vector<Row> caseOf;
    std::vector<qint64> elapsed(std::size(cases) * 3 + 4, -1);
    for (const Case& c : cases) {
        servers.push_back(std::make_unique<testing_support::RawServer>(c.answer));
        const QString file = tempDir.filePath(QStringLiteral("n%1.json").arg(servers.size()));
        for (const RequestKind& kind : everyKindOfRequest(servers.back()->url(QStringLiteral("/n.json?")), file)) {
            kinds.push_back(timed(kind, &elapsed[kinds.size()]));
            caseOf.push_back({c.what, c.whole, servers.back()->url(QStringLiteral("/n.json"))});
        }
    }
    // Request bodies the same ways, 512 bytes first.
    const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 4\r\n\r\n";
    testing_support::RawServer taking({.head = ok, .body = "true"});
    const QString at = taking.url(QStringLiteral("/n.json"));
    struct BodyCase {
        RequestKind kind;
        bool whole;
    };
    const BodyCase bodies[] = {
        {slowUpload("a body stalled 2.6 s, then 16 KiB at 4 KiB/s", at, 512 + 16 * 1024, 512, milliseconds(125), thought,
                    milliseconds(2600)),
         true},
        {slowUpload("a body stalled 2.9 s three times, 2 KiB at 4 KiB/s between", at, 512 + 3 * 2048, 512, milliseconds(125),
                    thought, milliseconds(2900), {{512 + 2048, milliseconds(2900)}, {512 + 2 * 2048, milliseconds(2900)}}),
         true},
        {slowUpload("a body of 104 B every 400 ms", at, 6 * 1024, 104, milliseconds(400), thought), false},
        {slowUpload("a body silent for good after its first bytes", at, 512 + 16 * 1024, 512, milliseconds(125), thought,
                    milliseconds(30'000)),
         false},
    };
    for (const BodyCase& b : bodies) {
        kinds.push_back(timed(b.kind, &elapsed[kinds.size()]));
        caseOf.push_back({"a request body", b.whole, at});
    }
    ASSERT_EQ(kinds.size(), elapsed.size());
    const auto [outcomes, console] = runAtOnce(kinds);
    for (size_t i = 0; i < kinds.size(); ++i) {
        SCOPED_TRACE(std::string(caseOf[i].what) + ", " + kinds[i].what);
        if (caseOf[i].whole) {
            EXPECT_TRUE(outcomes[i].isEmpty()) << outcomes[i].toStdString() << console;
            continue;
        }
        // A download into a file prints why it failed, on the line naming its address.
        QString said = outcomes[i];
        if (said == QStringLiteral("no whole answer"))
            for (const QString& line : QString::fromStdString(console).split(QLatin1Char('\n')))
                if (line.contains(caseOf[i].address))
                    said = line;
        EXPECT_TRUE(said.contains(QStringLiteral("Transfert trop lent : "))) << said.toStdString();
        EXPECT_LT(elapsed[i], 2 * 3000 + 1500) << "within about two time-outs";
    }
}

} // namespace

TEST_F(Database, ConditionalWritesStoreOnlyWhileTheNodeIsAsRead)
{
    setDatabase(R"({"ravelin":{"counter":"S-202403-0041"}})");
    znt::Database& db = cloud->database();

    // An empty node reads as nothing, with a tag that a first claim can match.
    znt::Database::TaggedValue empty = run(db.getWithEtag(QStringLiteral("fonaro/codes/ABCDEF")));
    EXPECT_FALSE(empty.value.has_value());
    EXPECT_FALSE(empty.etag.isEmpty());
    EXPECT_TRUE(run(db.putIfMatch(QStringLiteral("fonaro/codes/ABCDEF"), bj::value("id-1"), empty.etag)));
    // A second claimer that also read the node empty is refused and changes nothing.
    EXPECT_FALSE(run(db.putIfMatch(QStringLiteral("fonaro/codes/ABCDEF"), bj::value("id-2"), empty.etag)));
    EXPECT_NE(databaseJson().find(R"("ABCDEF":"id-1")"), std::string::npos);

    // Two writers that read the same value: the first lands, the second gets 412 and nothing.
    znt::Database::TaggedValue a = run(db.getWithEtag(QStringLiteral("ravelin/counter")));
    znt::Database::TaggedValue b = run(db.getWithEtag(QStringLiteral("ravelin/counter")));
    ASSERT_TRUE(a.value && a.value->is_string());
    EXPECT_EQ(a.etag, b.etag);
    EXPECT_TRUE(run(db.putIfMatch(QStringLiteral("ravelin/counter"), bj::value("S-202403-0042"), a.etag)));
    EXPECT_FALSE(run(db.putIfMatch(QStringLiteral("ravelin/counter"), bj::value("S-202403-0042-b"), b.etag)));
    EXPECT_NE(databaseJson().find(R"("counter":"S-202403-0042")"), std::string::npos);

    // The requests as sent: the tag asked for on the read, the condition on the write.
    standin->clearLog();
    znt::Database::TaggedValue c = run(db.getWithEtag(QStringLiteral("ravelin/counter")));
    run(db.putIfMatch(QStringLiteral("ravelin/counter"), bj::value("S-202403-0043"), c.etag));
    ASSERT_EQ(standin->log().size(), 2);
    EXPECT_EQ(standin->log()[0].method.toStdString(), "GET");
    EXPECT_EQ(standin->log()[0].header("X-Firebase-ETag").toStdString(), "true");
    EXPECT_EQ(standin->log()[1].method.toStdString(), "PUT");
    EXPECT_EQ(standin->log()[1].target.toStdString(), "/ravelin/counter.json");
    EXPECT_EQ(standin->log()[1].header("if-match"), c.etag);
}

// Every write tells a failure that wrote nothing from one whose outcome is unknown: only a 4xx
// other than 408 and 429 says the database applied nothing.
TEST_F(Database, AFailedWriteIsARefusalOnlyWhenItsAnswerSaysNothingWasApplied)
{
    useRequestTimeout(500);
    for (int status : {400, 401, 403, 404, 409, 412, 422})
        EXPECT_TRUE(znt::isRefusal(status)) << status;
    for (int status : {0, 200, 307, 408, 429, 500, 502, 503, 504})
        EXPECT_FALSE(znt::isRefusal(status)) << status;
    struct Case {
        const char* name;
        standin::Fault fault;
        const char* outcome; // "refused" or "unsettled"
    };
    const Case cases[] = {
        {"403", {.status = 403, .message = "Permission denied"}, "refused"},
        {"400", {.status = 400}, "refused"},
        {"500", {.status = 500}, "unsettled"},
        {"502 of a gateway", {.status = 502, .message = "Bad Gateway"}, "unsettled"},
        {"502 of a gateway that forwarded the write", {.status = 502, .applied = true, .message = "Bad Gateway"}, "unsettled"},
        {"408", {.status = 408}, "unsettled"},
        {"429", {.status = 429}, "unsettled"},
        {"a 200 that is not the database's", {.nonJson = true}, "unsettled"},
        {"the connection dropped", {.drop = true}, "unsettled"},
        {"no answer within the time-out", {.delayMs = 1500}, "unsettled"},
    };
    znt::Database& db = cloud->database();
    const QString path = QStringLiteral("ravelin/counter");
    using Write = std::function<QCoro::Task<void>()>;
    const std::pair<const char*, Write> writes[] = {
        {"PUT", [&]() -> QCoro::Task<void> {
             znt::Database::TaggedValue seen = co_await db.getWithEtag(path);
             (void)co_await db.putIfMatch(path, bj::value("S-2"), seen.etag);
         }},
        {"PATCH", [&] { return db.update(bj::object{{"counter", "S-2"}}, QStringLiteral("ravelin")); }},
        {"DELETE", [&] { return db.remove(path); }},
    };
    for (const auto& [method, write] : writes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(method) + ", " + c.name);
            setDatabase(R"({"ravelin":{"counter":"S-1"}})");
            standin->clearFaults();
            standin::Fault fault = c.fault;
            fault.method = method;
            fault.pathPrefix = QStringLiteral("/ravelin");
            standin->addFault(fault);
            std::string outcome = "done";
            QString message;
            try {
                run(write());
            } catch (const znt::Database::Refused& e) {
                outcome = "refused";
                message = e.message();
            } catch (const znt::UnsettledWrite& e) {
                outcome = "unsettled";
                message = e.message();
            } catch (const znt::Error& e) {
                outcome = "plain error";
                message = e.message();
            }
            EXPECT_EQ(outcome, c.outcome) << message.toStdString();
            if (c.fault.status) {
                EXPECT_TRUE(message.startsWith(QStringLiteral("Base de données : erreur %1").arg(c.fault.status))) << message.toStdString();
            }
        }
    }
}
