#pragma once

#include "json/json_value.h"

#include <benchmark/benchmark.h>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace bench_support {

namespace bj = boost::json;

using Clock = std::chrono::steady_clock;
inline double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Each iteration times, back to back on the same bytes, the bare parse of every text (with the
// freeing of its values) and `read()`, the work under test. The two alternate in order, so that
// neither always meets the heap the other left and a change of the machine's load falls on both.
// What `read()` gives back (records a page keeps) is freed outside the timing.
// Counters: parse_ms, read_ms and read_over_parse, their ratio.
template <typename Read>
void compareReadWithParse(benchmark::State& state, const std::vector<const std::string*>& texts, Read read)
{
    double parseMs = 0;
    double readMs = 0;
    bool parseFirst = true;
    auto bare = [&] {
        const auto t = Clock::now();
        for (const std::string* text : texts) {
            bj::value v = bj::parse(*text);
            benchmark::DoNotOptimize(v);
        }
        parseMs += msSince(t);
    };
    for (auto _ : state) {
        if (parseFirst)
            bare();
        const auto t = Clock::now();
        if constexpr (std::is_void_v<decltype(read())>) {
            read();
            readMs += msSince(t);
        } else {
            auto kept = read();
            readMs += msSince(t);
            benchmark::DoNotOptimize(kept);
            state.PauseTiming();
            kept = {};
            state.ResumeTiming();
        }
        if (!parseFirst)
            bare();
        parseFirst = !parseFirst;
    }
    const double n = double(state.iterations());
    state.counters["parse_ms"] = parseMs / n;
    state.counters["read_ms"] = readMs / n;
    state.counters["read_over_parse"] = readMs / parseMs;
    std::int64_t bytes = 0;
    for (const std::string* text : texts)
        bytes += std::int64_t(text->size());
    state.SetBytesProcessed(std::int64_t(state.iterations()) * bytes);
}

template <typename Read>
void compareReadWithParse(benchmark::State& state, const std::string& text, Read read)
{
    compareReadWithParse(state, std::vector<const std::string*>{&text}, read);
}

// The database client's parse of an answer, as the readers get it (into the answer's own arena).
inline bj::value parseAnswer(const std::string& text) { return znt::json::parseAnswer(text, QStringLiteral("bench")); }

// The same for a reader of a database answer: the read is the client's parse, the conversion
// into records and the freeing of the answer.
template <typename Convert>
void compareWithParse(benchmark::State& state, const std::string& text, Convert convert)
{
    compareReadWithParse(state, text, [&] {
        auto records = convert(std::optional<bj::value>(parseAnswer(text)));
        if (records.isEmpty())
            state.SkipWithError("nothing read");
        return records;
    });
}

} // namespace bench_support
