#include "auth/auth.h"
#include "cloud/storage.h"
#include "cloud/identity_client.h"
#include "settings/secure_store.h"
#include "standin/sntp_server.h"
#include "support/run_task.h"
#include "support/save_chain_case.h"
#include "support/standin_fixture.h"
#include "tradein/save_chain.h"

#include <benchmark/benchmark.h>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <array>
#include <map>

namespace {

enum Service { Database, Storage, Token, Documents, Identity, ServiceCount };
constexpr std::array<const char*, ServiceCount> kServiceNames{"database", "storage", "token", "documents", "identity"};

// The service a logged request went to (the stand-in serves them all on one port).
Service serviceOf(const QString& path)
{
    if (path == QLatin1String("/token"))
        return Token;
    if (path.startsWith(QStringLiteral("/v1/accounts")) || path == QLatin1String("/v1/token"))
        return Identity;
    if (path.startsWith(QStringLiteral("/v1/projects/")))
        return Documents;
    if (path.startsWith(QStringLiteral("/upload/")) || path.startsWith(QStringLiteral("/storage/")) || path.startsWith(QStringLiteral("/v0/")))
        return Storage;
    return Database;
}

// Progress steps, and the two ends of the chain.
constexpr int kStart = -2;
constexpr int kEnd = -1; // the progress hidden

// The form as the chain sees it, noting when each progress step was reached.
struct TimedUi : testing_support::RecordingUi {
    QElapsedTimer clock;
    std::map<int, double> reachedMs{{kStart, 0.0}}; // step to milliseconds since the start
    void setProgressStep(std::optional<int> s) override
    {
        RecordingUi::setProgressStep(s);
        reachedMs.try_emplace(s.value_or(kEnd), double(clock.nsecsElapsed()) / 1e6);
    }
};

// The parts of the chain reported on their own, between two steps.
struct Phase {
    const char* name;
    int from;
    int to;
};
constexpr std::array<Phase, 5> kPhases{{
    {"qr_ms", kStart, 0},           // grades, QR image drawn and stored, own referral code
    {"document_ms", 0, 1},          // network time, the customer's contract and the older one read, the
                                    // contract document with its images and number
    {"upload_ms", 2, 3},            // the contract stored
    {"older_ms", 3, 11},            // the older contract's PDF stamped, the copy stored
    {"records_mails_ms", 11, kEnd}, // the claim, the link read again, the root update, the deletion, the three mails
}};

// Where the log first parts from what the chain should send.
QString firstDifference(const QStringList& got, const QStringList& expected)
{
    for (qsizetype i = 0; i < std::max(got.size(), expected.size()); ++i) {
        const QString g = i < got.size() ? got[i] : QStringLiteral("(nothing)");
        const QString e = i < expected.size() ? expected[i] : QStringLiteral("(nothing)");
        if (g != e)
            return QStringLiteral("request %1: sent \"%2\", expected \"%3\"").arg(i + 1).arg(g, e);
    }
    return {};
}

// The whole save chain of the full trade-in (older contract replaced, voucher, a used referral
// code), with the real contract document, against the in-process stand-in. Each run is the
// first trade-in of a freshly started application: a new Cloud (no kept network time, no kept
// storage token) whose session is signed in, and the case seeded again; only the chain is
// timed, without its two fixed pauses (the QR capture's 500 ms and the closing 300 ms). The
// counters are the requests one trade-in sends to each service, one after another; a request
// outside the chain's list stops the benchmark.
void BM_SaveChainRequests(benchmark::State& state)
{
    standin::Standin standin;
    if (!standin.start()) {
        state.SkipWithError("the stand-in did not start");
        return;
    }
    QTemporaryDir dir;
    boost::json::object settings = testing_support::standinSettingsJson(standin);
    settings["service_account_key_file"] = testing_support::provideTestServiceAccount(standin, dir.path()).toStdString();
    const znt::Settings appSettings = znt::Settings::fromJson(settings, QStringLiteral("bench settings"));
    auto auth = std::make_shared<znt::Auth>(appSettings.webApiKey);
    znt::SaveChain::Options options;
    options.captureDelay = std::chrono::milliseconds(0);
    options.closingDelay = std::chrono::milliseconds(0);
    options.settleDelay = std::chrono::milliseconds(0);

    std::array<double, ServiceCount> sent{};
    double timeQueries = 0;
    std::array<double, kPhases.size()> phaseMs{};
    for (auto _ : state) {
        auto cloud = std::make_unique<znt::Cloud>(appSettings);
        znt::Cloud::setInstance(cloud.get());
        cloud->setSecureStore(znt::SecureStore::openFile(dir.path()));
        znt::desktopFirebaseAuth() = cloud->makeIdentityClient(appSettings.webApiKey);
        testing_support::run(znt::desktopFirebaseAuth()->signInAnonymously());
        testing_support::full_case::seed(standin);
        const int queriesBefore = standin.sntp().requestCount();
        const znt::Customer customer = *testing_support::run(auth->getCustomerInfos(testing_support::full_case::kUid));
        standin.clearLog();

        TimedUi ui;
        auto chain = znt::SaveChain::make(customer, znt::SaveChain::Grades{true, false}, QStringLiteral("hugo"), auth, &ui,
                                          nullptr, options);
        ui.clock.start();
        testing_support::run(chain->saveInfos());
        state.SetIterationTime(double(ui.clock.nsecsElapsed()) / 1e9);

        QString fault;
        if (!ui.errors.isEmpty() || ui.menus != 1)
            fault = QStringLiteral("the chain did not complete: ") + ui.errors.join(QStringLiteral(" | "));
        const auto& own = chain->customer().sponsorship_code_parent;
        if (fault.isEmpty() && (!own || !own->sponsorshipCodeID || !own->code))
            fault = QStringLiteral("no own referral code was made");
        if (fault.isEmpty())
            fault = firstDifference(testing_support::requestLines(standin),
                                    testing_support::full_case::expectedRequests(
                                        *own->sponsorshipCodeID, *own->code, znt::firestorageObjectName(chain->qrCodePngUrl().value_or(QString()))));
        std::array<int, ServiceCount> counts{};
        for (const standin::LoggedRequest& r : standin.log())
            ++counts[serviceOf(r.path)];
        // Of the session's services, one storage token at most and no sign-in.
        if (fault.isEmpty() && (counts[Token] > 1 || counts[Identity] > 0))
            fault = QStringLiteral("%1 token and %2 identity requests").arg(counts[Token]).arg(counts[Identity]);
        if (fault.isEmpty())
            for (std::size_t p = 0; p < kPhases.size(); ++p)
                phaseMs[p] += ui.reachedMs.at(kPhases[p].to) - ui.reachedMs.at(kPhases[p].from);
        for (int s = 0; s < ServiceCount; ++s)
            sent[s] += counts[s];
        timeQueries += standin.sntp().requestCount() - queriesBefore;

        znt::desktopFirebaseAuth().reset(); // it holds the Http of the Cloud going away
        znt::Cloud::setInstance(nullptr);
        cloud.reset();
        if (!fault.isEmpty()) {
            state.SkipWithError(fault.toStdString().c_str());
            break;
        }
    }
    for (int s = 0; s < ServiceCount; ++s)
        state.counters[kServiceNames[s]] = benchmark::Counter(sent[s], benchmark::Counter::kAvgIterations);
    state.counters["time"] = benchmark::Counter(timeQueries, benchmark::Counter::kAvgIterations);
    for (std::size_t p = 0; p < kPhases.size(); ++p)
        state.counters[kPhases[p].name] = benchmark::Counter(phaseMs[p], benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SaveChainRequests)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
