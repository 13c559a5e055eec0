/*
 * Builds two large JSON answers from fixed-seed generators, keeps each as a text built once, and
 * hands each text with a reader to compareWithParse, so each benchmark weighs the reader's work on
 * that text against parsing it.
 */
#include "auth/trade_in_readers.h"
#include "json/json_value.h"
#include "json/json_writer.h"
#include "compare_with_parse.h"
#include "generated_records.h"

#include <benchmark/benchmark.h>
#include <boost/json/parse.hpp>
#include <chrono>
#include <random>

namespace {

namespace bj = boost::json;
using bench_support::compareWithParse;
using bench_support::contractRecord;
using bench_support::customerRecord;
using bench_support::digits;
using bench_support::salesPointRecord;

// The answer of the customers-with-contract query: 50,000 customer records.
std::string customersAnswer()
{
    // The fixed seed makes every run draw the same ids and records.
    std::mt19937 rng(11);
    bj::object users;
    for (int i = 0; i < 50'000; ++i) {
        const std::string id = "uid" + digits(rng, 24);
        users[id] = customerRecord(rng, i, id);
    }
    return znt::json::toJson(users);
}

// ravelin/pdv: 100 sales points holding 100,000 contracts (and a tenth as many expired ones),
// each with one transfer.
std::string pdvAnswer()
{
    std::mt19937 rng(12);
    bj::object all;
    for (int p = 0; p < 100; ++p) {
        bj::object contracts, expired;
        for (int c = 0; c < 1000; ++c) {
            // The suffix p * 1000 + c keeps ids apart across sales points, for example p = 3, c =
            // 7 gives 3007.
            const std::string id = "S-2024" + digits(rng, 2) + "-" + std::to_string(p * 1000 + c);
            contracts[id] = contractRecord(rng, id, "uid" + digits(rng, 24));
            // One contract in ten (c = 0, 10, …) also gets an expired copy keyed "X" plus its id:
            // 100 per sales point, 10,000 in all.
            if (c % 10 == 0)
                expired["X" + id] = contractRecord(rng, "X" + id, "uid" + digits(rng, 24));
        }
        all["pdv-" + std::to_string(1000 + p)] = salesPointRecord(rng, p, std::move(contracts), std::move(expired));
    }
    return znt::json::toJson(all);
}

const std::string& customersText()
{
    // A function-local static is built on the first call only, so later calls and iterations reuse
    // the same text.
    static const std::string text = customersAnswer();
    return text;
}

const std::string& pdvText()
{
    static const std::string text = pdvAnswer();
    return text;
}

// getAllCustomersWithContract's work on a 50,000-customer answer.
void BM_CustomersWithContractVsParse(benchmark::State& state)
{
    compareWithParse(state, customersText(), [](std::optional<bj::value> v) {
        return znt::readers::customersWithContract(std::move(v));
    });
}
// Eight fixed iterations, reported in milliseconds.
BENCHMARK(BM_CustomersWithContractVsParse)->Unit(benchmark::kMillisecond)->Iterations(8);

// getAllPDV(true)'s work on 100 sales points holding 100,000 contracts.
void BM_AllPdvWithDetailsVsParse(benchmark::State& state)
{
    compareWithParse(state, pdvText(), [](std::optional<bj::value> v) {
        QList<znt::PointDeVente> all = znt::readers::allPdv(v, true);
        return all;
    });
}
BENCHMARK(BM_AllPdvWithDetailsVsParse)->Unit(benchmark::kMillisecond)->Iterations(8);

} // namespace
