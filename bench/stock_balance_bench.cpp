#include "stock/stock_history.h"

#include <benchmark/benchmark.h>
#include <random>

namespace {

using znt::DeviceOperation;
using znt::DeviceOperationPtr;
namespace stock = znt::stock;

// `count` rows newest first, as a load leaves them: devices that went in and came out again
// (IN and OUT rows of one IMEI), some still in stock, a few of other types, six persons.
// `imeis` is how many devices share the rows: many, or one (every row on one IMEI).
std::vector<DeviceOperationPtr> history(int count, int imeis)
{
    std::mt19937 rng(7);
    const QString persons[] = {QStringLiteral("tom"), QStringLiteral("Tom"), QStringLiteral("sarah"),
                               QStringLiteral("karim"), QStringLiteral("julie"), QStringLiteral("lea")};
    std::vector<DeviceOperationPtr> rows;
    rows.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        auto r = std::make_shared<DeviceOperation>();
        const unsigned roll = rng() % 100;
        r->type = roll < 2 ? QStringLiteral("TEST") : (roll < 50 ? QStringLiteral("IN") : QStringLiteral("OUT"));
        r->user = persons[rng() % 6];
        r->imei = QString::number(350000000000000LL + qint64(rng() % unsigned(imeis)));
        rows.push_back(std::move(r));
    }
    return rows;
}

// The recomputation after a change of the rows: the pairing, then the groups per person.
void missingBalances(benchmark::State& state, int imeis)
{
    const std::vector<DeviceOperationPtr> rows = history(int(state.range(0)), imeis);
    std::size_t groups = 0;
    for (auto _ : state) {
        std::vector<DeviceOperationPtr> unmatched = stock::unmatchedRows(rows);
        std::vector<stock::PersonBalance> perPerson = stock::missingBalancesPerPerson(unmatched);
        groups = perPerson.size();
        benchmark::DoNotOptimize(perPerson.data());
    }
    state.counters["persons"] = double(groups);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_MissingBalances(benchmark::State& state) { missingBalances(state, 50'000); }
void BM_MissingBalancesOneImei(benchmark::State& state) { missingBalances(state, 1); }

} // namespace

BENCHMARK(BM_MissingBalances)->Arg(100'000)->Arg(200'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MissingBalancesOneImei)->Arg(100'000)->Arg(200'000)->Unit(benchmark::kMillisecond);
