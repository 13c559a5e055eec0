#include "support/standin_fixture.h"

#include "json/json_writer.h"
#include "compare_with_parse.h"

#include <benchmark/benchmark.h>
#include <boost/json/parse.hpp>
#include <QThread>
#include <random>

namespace {

namespace bj = boost::json;

// About 30 MB of customer records under fonaro/users, generated once for the process.
struct DatabaseBench {
    std::string usersJson;

    DatabaseBench()
    {
        std::mt19937 rng(7);
        bj::object users;
        std::size_t size = 0;
        for (int i = 0; size < 30'000'000; ++i) {
            bj::object u;
            u["userID"] = "u" + std::to_string(100000 + i);
            u["firstName"] = "Prénom" + std::to_string(rng() % 5000);
            u["lastName"] = "Nom" + std::to_string(rng() % 20000);
            u["email"] = "client" + std::to_string(i) + "@example.com";
            u["phone"] = "+32470" + std::to_string(100000 + rng() % 900000);
            u["address"] = bj::object{{"street", "Rue de l'Exemple " + std::to_string(rng() % 200)},
                                      {"postcode", std::to_string(1000 + rng() % 8999)}, {"town", "Bruxelles"}};
            u["contractID"] = "S-" + std::to_string(240000 + i);
            u["created"] = "2024-03-05 09:07:03.045";
            u["price"] = double(rng() % 90000) / 100.0;
            u["state"] = int(rng() % 4);
            bj::array phones;
            for (int p = 0; p < 3; ++p)
                phones.push_back(bj::object{{"imei", std::to_string(350000000000000LL + rng() % 99999999999LL)},
                                            {"model", "Model " + std::to_string(rng() % 500)},
                                            {"grade", "B"},
                                            {"offer", double(rng() % 50000) / 100.0}});
            u["phones"] = std::move(phones);
            const std::string key = "u" + std::to_string(100000 + i);
            size += key.size() + 4 + znt::json::toJson(u).size();
            users[key] = std::move(u);
        }
        usersJson = znt::json::toJson(users);
    }
};

DatabaseBench& databaseBench()
{
    static auto* b = new DatabaseBench;
    return *b;
}

// The stand-in's HTTP server answering the read of those records with their text, made once,
// from a thread of its own with its own event loop: the real service answers from another
// machine, and writing 30 MB of JSON is its work, not the client's. The benchmark's thread
// does the client's work only: the request, taking in the answer, the parse.
class DatabaseThread {
public:
    explicit DatabaseThread(const std::string& usersJson)
    {
        thread_.start();
        home_->moveToThread(&thread_);
        const QByteArray body = QByteArray::fromStdString(usersJson);
        inThread([&] {
            server_ = std::make_unique<standin::HttpServer>();
            server_->setHandler([body](const standin::HttpRequest& request) {
                if (request.method == "GET" && request.path == QStringLiteral("/fonaro/users.json"))
                    return standin::HttpResponse::jsonText(200, body);
                return standin::HttpResponse::error(404, QStringLiteral("Not found"));
            });
            server_->listen(QHostAddress::LocalHost, 0);
            port_ = server_->port();
        });
        settings_ = znt::Settings::fromJson(
            testing_support::standinSettingsJson(QStringLiteral("http://127.0.0.1:%1/").arg(port_), QStringLiteral("127.0.0.1"), 9),
            QStringLiteral("bench settings"));
    }
    ~DatabaseThread()
    {
        inThread([&] { server_.reset(); });
        home_.release()->deleteLater(); // goes with the thread's last events
        thread_.quit();
        thread_.wait();
    }
    const znt::Settings& settings() const { return settings_; }

private:
    template <typename F>
    void inThread(F f) { QMetaObject::invokeMethod(home_.get(), f, Qt::BlockingQueuedConnection); }

    QThread thread_;
    std::unique_ptr<QObject> home_ = std::make_unique<QObject>();
    std::unique_ptr<standin::HttpServer> server_;
    quint16 port_ = 0;
    znt::Settings settings_;
};

// The database read of 30 MB, timed against the bare parse of the same bytes in turn.
void BM_FirebaseGetData30MB(benchmark::State& state)
{
    DatabaseBench& b = databaseBench();
    DatabaseThread server(b.usersJson);
    znt::Cloud cloud(server.settings());
    znt::Cloud::setInstance(&cloud);
    bench_support::compareReadWithParse(state, b.usersJson, [&state] {
        auto value = testing_support::run(znt::firebaseGetData(znt::GetDataArgs::atPath(QStringLiteral("fonaro/users"))));
        if (!value || !value->is_object())
            state.SkipWithError("no users read");
    });
    znt::Cloud::setInstance(nullptr);
}
BENCHMARK(BM_FirebaseGetData30MB)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The floor: parsing the same bytes alone.
void BM_BoostJsonParse30MB(benchmark::State& state)
{
    const std::string& text = databaseBench().usersJson;
    for (auto _ : state) {
        bj::value value = bj::parse(text);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_BoostJsonParse30MB)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace
