#include "auth/auth.h"
#include "auth/trade_in_readers.h"
#include "compare_with_parse.h"
#include "generated_records.h"
#include "gui/pages/pivra/contrats/contrats_page.h"
#include "gui/tools/table/custom_table.h"
#include "json/json_writer.h"
#include "tradein/contract_rows.h"

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QTableView>

namespace {

namespace bj = boost::json;
using namespace bench_support;

// The two answers the contracts page loads: 50,000 customers, and 100 sales points holding
// 55,000 current contracts (one for each customer, a second one for 4,000 of them, 1,000
// naming nobody) and 5,500 expired ones.
struct ContractsAnswers {
    std::string pdvs;
    std::string customers;
};

const ContractsAnswers& answers()
{
    static const ContractsAnswers a = [] {
        std::mt19937 rng(21);
        std::vector<std::string> ids;
        bj::object users;
        for (int i = 0; i < 50'000; ++i) {
            ids.push_back("uid" + digits(rng, 24));
            users[ids.back()] = customerRecord(rng, i, ids.back());
        }
        std::vector<bj::object> contracts(100), expired(100);
        auto contractId = [&](int n) { return "S-2024" + digits(rng, 2) + "-" + std::to_string(n); };
        for (int n = 0; n < 55'000; ++n) {
            std::string customer = n < 50'000 ? ids[std::size_t(n)]
                : n < 54'000                  ? ids[std::size_t(rng() % 50'000)]
                                              : "uid-nobody-" + std::to_string(n);
            const std::string id = contractId(n);
            contracts[std::size_t(rng() % 100)][id] = contractRecord(rng, id, customer);
        }
        for (int n = 0; n < 5'500; ++n) {
            const std::string id = "X" + contractId(n);
            expired[std::size_t(n % 100)][id] = contractRecord(rng, id, ids[std::size_t(rng() % 50'000)]);
        }
        bj::object all;
        for (int p = 0; p < 100; ++p)
            all["pdv-" + std::to_string(1000 + p)] =
                salesPointRecord(rng, p, std::move(contracts[std::size_t(p)]), std::move(expired[std::size_t(p)]));
        return ContractsAnswers{znt::json::toJson(all), znt::json::toJson(users)};
    }();
    return a;
}

// The page's load on the two answers' bytes (the parses, both readers, the join with its sort
// and the rows) against the bare parse of the same bytes. Counters as the reader benchmarks,
// plus join_ms and join_over_parse: the join and sort alone.
void BM_ContractsLoadVsParse(benchmark::State& state)
{
    const ContractsAnswers& a = answers();
    double joinMs = 0;
    std::size_t rows = 0;
    const std::vector<const std::string*> texts{&a.pdvs, &a.customers};
    compareReadWithParse(state, texts, [&] {
        QList<znt::PointDeVente> pdvs = znt::readers::allPdv(parseAnswer(a.pdvs), true);
        QList<znt::Customer> customers =
            znt::readers::customersWithContract(std::optional<bj::value>(parseAnswer(a.customers)));
        const auto t = Clock::now();
        znt::ContractRows joined = znt::joinContracts(std::move(pdvs), std::move(customers));
        joinMs += msSince(t);
        rows = joined.size();
        return joined;
    });
    const double parseMs = state.counters["parse_ms"];
    state.counters["join_ms"] = joinMs / double(state.iterations());
    state.counters["join_over_parse"] = joinMs / double(state.iterations()) / parseMs;
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_ContractsLoadVsParse)->Unit(benchmark::kMillisecond)->Iterations(6);

// One key typed into the search field of the contracts page holding those 55,000 rows: the
// page's filter over every row, the new shown list and the redraw of the rows in view. The
// answers are parsed into their arenas, as the database client parses them: parsed on the C
// allocator, they would leave its heap strewn with millions of freed chunks, which the
// benchmarks after this one would meet as no page does.
void BM_ContractsSearchKeystroke(benchmark::State& state)
{
    const ContractsAnswers& a = answers();
    znt::ContractRows rows = znt::joinContracts(znt::readers::allPdv(parseAnswer(a.pdvs), true),
                                                znt::readers::customersWithContract(std::optional<bj::value>(parseAnswer(a.customers))));
    znt::User user;
    user.username = QStringLiteral("bench");
    znt::gui::ContratsPage page(user, std::make_shared<znt::Auth>(QString()));
    page.setContracts(std::move(rows)); // handed over: the page reads nothing itself
    page.resize(1600, 900);
    page.show();
    QApplication::processEvents();
    auto* table = page.table();
    const QString keys[] = {QStringLiteral("n"), QStringLiteral("no"), QStringLiteral("nom"), QStringLiteral("nom1"),
                            QStringLiteral("3"), QStringLiteral("35"), QStringLiteral("CLIENT1"), QString()};
    std::size_t i = 0;
    for (auto _ : state) {
        table->applySearchText(keys[i++ % std::size(keys)]);
        table->view()->viewport()->repaint();
        benchmark::DoNotOptimize(table->shownRowList().size());
    }
}
BENCHMARK(BM_ContractsSearchKeystroke)->Unit(benchmark::kMillisecond);

} // namespace
