#pragma once

#include "compare_with_parse.h"

#include <benchmark/benchmark.h>
#include <QAbstractItemView>
#include <QString>
#include <cstddef>
#include <iterator>

namespace bench_support {

// Each iteration types the next of `keys` into the table's search field (the page's filter over
// every row, the new shown list and the redraw of the rows in view) and, back to back, runs a
// fresh filter from `makeFilter()` alone over the same rows for the same text. The two alternate
// in order, so that neither always meets the caches the other left. The benchmark's time is the
// keystrokes'. Counters: keystroke_ms, filter_ms and over_filter, their ratio.
template <typename Table, typename Rows, typename MakeFilter, std::size_t N>
void compareKeystrokeWithFilter(benchmark::State& state, Table& table, const Rows& rows, MakeFilter makeFilter, const QString (&keys)[N])
{
    double keystrokeMs = 0, filterMs = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        const QString& key = keys[i % N];
        auto alone = [&] {
            state.PauseTiming();
            auto filter = makeFilter();
            const auto t = Clock::now();
            std::size_t kept = 0;
            for (const auto& r : rows)
                kept += filter(*r, key) ? 1 : 0;
            benchmark::DoNotOptimize(kept);
            filterMs += msSince(t);
            state.ResumeTiming();
        };
        if (i % 2 == 0)
            alone();
        const auto t = Clock::now();
        table.applySearchText(key);
        table.view()->viewport()->repaint();
        benchmark::DoNotOptimize(table.shownRowList().size());
        keystrokeMs += msSince(t);
        if (i % 2 == 1)
            alone();
        ++i;
    }
    const double n = double(state.iterations());
    state.counters["keystroke_ms"] = keystrokeMs / n;
    state.counters["filter_ms"] = filterMs / n;
    state.counters["over_filter"] = keystrokeMs / filterMs;
}

} // namespace bench_support
