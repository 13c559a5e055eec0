#include "cloud/storage.h"
#include "settings/secure_store.h"
#include "support/run_task.h"
#include "support/standin_fixture.h"

#include <benchmark/benchmark.h>
#include <QFile>
#include <QTemporaryDir>

namespace {

// One upload of a 1 MB PDF through the in-process stand-in, as the save chain makes it: with
// the kept service-account token (argument 0), or each with a new one (1: signed JWT exchanged
// at the token endpoint, as every upload did before the token was kept), then the upload.
void BM_UploadOneMegabytePdf(benchmark::State& state)
{
    const bool newToken = state.range(0) != 0;
    standin::Standin standin;
    if (!standin.start()) {
        state.SkipWithError("the stand-in did not start");
        return;
    }
    QTemporaryDir dir;
    auto settings = testing_support::standinSettingsJson(standin);
    settings["service_account_key_file"] = testing_support::provideTestServiceAccount(standin, dir.path()).toStdString();
    znt::Cloud cloud(znt::Settings::fromJson(settings, QStringLiteral("bench settings")));
    znt::Cloud::setInstance(&cloud);

    const QString file = dir.filePath(QStringLiteral("contract.pdf"));
    {
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        QByteArray content("%PDF-1.4\n");
        content.append(QByteArray(1024 * 1024 - content.size(), 'x'));
        f.write(content);
    }
    int n = 0;
    for (auto _ : state) {
        const QString name = QStringLiteral("contracts/0000-dhl/bench-%1.pdf").arg(n++);
        if (newToken)
            cloud.storageTokens().clear();
        benchmark::DoNotOptimize(testing_support::run(znt::firestorageUploadFile(file, name)));
    }
    state.SetBytesProcessed(state.iterations() * 1024 * 1024);
    znt::Cloud::setInstance(nullptr);
}
BENCHMARK(BM_UploadOneMegabytePdf)->Arg(0)->Arg(1)->ArgName("new_token")->Unit(benchmark::kMillisecond);

} // namespace
