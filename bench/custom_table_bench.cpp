#include "gui/tools/table/custom_table.h"
#include "gui/tools/table/table_model.h"
#include "util/spreadsheet_export.h"
#include "keystroke_vs_filter.h"

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QTableView>
#include <random>

namespace {

using namespace znt::gui;

// A stock-like row: twelve texts, of which the filter looks at three.
struct BenchRow {
    QString imei, brand, model, person, task, type, date, state, a, b, c, d;
};

std::vector<std::shared_ptr<BenchRow>> benchRows(int n)
{
    std::mt19937 rng(42);
    static const char* brands[] = {"Apple", "Samsung", "Google", "Xiaomi", "Fairphone", "Nokia"};
    std::vector<std::shared_ptr<BenchRow>> rows;
    rows.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        auto r = std::make_shared<BenchRow>();
        r->imei = QString::number(350000000000000LL + qint64(rng() % 100000000000000LL));
        r->brand = QString::fromLatin1(brands[rng() % 6]);
        r->model = QStringLiteral("Model %1").arg(rng() % 500);
        r->person = QStringLiteral("Personne %1").arg(rng() % 80);
        r->task = QStringLiteral("Tâche %1").arg(rng() % 40);
        r->type = rng() % 2 ? QStringLiteral("IN") : QStringLiteral("OUT");
        r->date = QStringLiteral("2024-03-%1 09:07:03.045").arg(1 + rng() % 28, 2, 10, QLatin1Char('0'));
        r->state = QString::number(rng() % 3);
        r->a = r->b = r->c = r->d = QStringLiteral("x");
        rows.push_back(std::move(r));
    }
    return rows;
}

QStringList texts(const BenchRow& r)
{
    return {r.imei, r.brand, r.model, r.person, r.task, r.type, r.date, r.state, r.a, r.b, r.c, r.d};
}

// The page's text comparator on the model column, in both forms a page can give it.
enum class Comparators { ByKey, Plain };

CustomTableConfig<BenchRow> benchConfig(std::vector<std::shared_ptr<BenchRow>> rows, Comparators kind = Comparators::ByKey)
{
    CustomTableConfig<BenchRow> c;
    c.sortFunctions = [kind](bool ascending) {
        const int s = ascending ? 1 : -1;
        std::vector<CustomTableConfig<BenchRow>::Comparator> out;
        for (int i = 0; i < 12; ++i) {
            if (kind == Comparators::ByKey)
                out.push_back(znt::compareByKey<BenchRow>([](const BenchRow& r) { return r.model; }, ascending));
            else
                out.push_back([s](const BenchRow& a, const BenchRow& b) { return s * QString::compare(a.model, b.model); });
        }
        return out;
    };
    c.items = std::move(rows);
    c.cellTexts = texts;
    c.titles = {"IMEI", "Marque", "Modèle", "Personne", "Tâche", "Type", "Date", "État", "A", "B", "C", "D"};
    c.searchBarFilter = [](const BenchRow& r, const QString& text) {
        const QString t = text.trimmed();
        return r.imei.contains(t) || r.brand.contains(t, Qt::CaseInsensitive) || r.model.contains(t, Qt::CaseInsensitive);
    };
    c.onSelected = [](const std::vector<std::shared_ptr<BenchRow>>&) {};
    c.exportable = true;
    return c;
}

const QString kKeys[] = {QStringLiteral("s"), QStringLiteral("sa"), QStringLiteral("sam"), QStringLiteral("sa"),
                         QStringLiteral("3"), QStringLiteral("35"), QStringLiteral("model 1"), QString()};

// One keystroke in the search field of a table of 100,000 rows: the filter over every row,
// the new shown list, and the redraw of the rows in view. Each is timed back to back with the
// page's filter alone over the same rows for the same text, in alternating order (counters
// keystroke_ms, filter_ms and over_filter, their ratio); the benchmark's time is the keystrokes'.
void BM_TableSearchKeystroke(benchmark::State& state)
{
    auto rows = benchRows(100000);
    const auto filter = benchConfig({}).searchBarFilter;
    CustomTable<BenchRow> table(benchConfig(rows));
    table.resize(1600, 900);
    table.show();
    QApplication::processEvents();
    bench_support::compareKeystrokeWithFilter(state, table, rows, [&filter] { return filter; }, kKeys);
}
BENCHMARK(BM_TableSearchKeystroke)->Unit(benchmark::kMillisecond);

// A title tap on a table of 100,000 rows: a sort by the page's text comparator, made from the
// column's key as pages make them, and the redraw.
void sortBenchmark(benchmark::State& state, Comparators kind)
{
    CustomTable<BenchRow> table(benchConfig(benchRows(100000), kind));
    table.resize(1600, 900);
    table.show();
    QApplication::processEvents();
    for (auto _ : state) {
        table.sortByColumn(3);
        table.view()->viewport()->repaint();
    }
}
void BM_TableSort(benchmark::State& state) { sortBenchmark(state, Comparators::ByKey); }
BENCHMARK(BM_TableSort)->Unit(benchmark::kMillisecond);

// The same with a comparator the table can only call, twice per comparison.
void BM_TableSortPlainComparator(benchmark::State& state) { sortBenchmark(state, Comparators::Plain); }
BENCHMARK(BM_TableSortPlainComparator)->Unit(benchmark::kMillisecond);

// The workbook of an export of 100,000 rows of 12 columns.
void BM_SpreadsheetExport(benchmark::State& state)
{
    const auto rows = benchRows(100000);
    const QStringList titles = {"IMEI", "Marque", "Modèle", "Personne", "Tâche", "Type", "Date", "État", "A", "B", "C", "D"};
    for (auto _ : state) {
        const QByteArray bytes = znt::encodeSpreadsheet(QStringLiteral("2023_5_7_9_3_8"), titles, rows.size(),
                                                        [&](std::size_t i) { return texts(*rows[i]); });
        benchmark::DoNotOptimize(bytes.size());
    }
}
BENCHMARK(BM_SpreadsheetExport)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

namespace {

// The page's filter alone over the same rows, to tell the table's own share of a keystroke.
void BM_SearchFilterAlone(benchmark::State& state)
{
    const auto rows = benchRows(100000);
    const auto filter = benchConfig({}).searchBarFilter;
    std::size_t i = 0;
    for (auto _ : state) {
        const QString& key = kKeys[i++ % std::size(kKeys)];
        std::size_t kept = 0;
        for (const auto& r : rows)
            kept += filter(*r, key) ? 1 : 0;
        benchmark::DoNotOptimize(kept);
    }
}
BENCHMARK(BM_SearchFilterAlone)->Unit(benchmark::kMillisecond);

} // namespace
