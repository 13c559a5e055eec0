#pragma once

#include <benchmark/benchmark.h>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <chrono>
#include <optional>
#include <string>

namespace bench_support {

namespace bj = boost::json;

using Clock = std::chrono::steady_clock;
inline double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Each iteration times, back to back on the same bytes, the bare parse (with the freeing of
// its value) and the reader's work: the parse, the conversion into records and the freeing of
// the answer. The records themselves are freed outside the timing (the page keeps them).
// Counters: parse_ms, read_ms and read_over_parse, their ratio.
template <typename Convert>
void compareWithParse(benchmark::State& state, const std::string& text, Convert convert)
{
    double parseMs = 0;
    double readMs = 0;
    bool parseFirst = true;
    auto bare = [&] {
        const auto t = Clock::now();
        {
            bj::value v = bj::parse(text);
            benchmark::DoNotOptimize(v);
        }
        parseMs += msSince(t);
    };
    for (auto _ : state) {
        // The two alternate in order, so that neither always meets the heap the other left.
        if (parseFirst)
            bare();
        const auto t = Clock::now();
        auto records = [&] {
            std::optional<bj::value> v = bj::parse(text);
            return convert(std::move(v));
        }();
        readMs += msSince(t);
        benchmark::DoNotOptimize(records);
        state.PauseTiming();
        if (records.isEmpty())
            state.SkipWithError("nothing read");
        records = {};
        state.ResumeTiming();
        if (!parseFirst)
            bare();
        parseFirst = !parseFirst;
    }
    const double n = double(state.iterations());
    state.counters["parse_ms"] = parseMs / n;
    state.counters["read_ms"] = readMs / n;
    state.counters["read_over_parse"] = readMs / parseMs;
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}

} // namespace bench_support
