#include "gui/pages/stock/analyse_in_out/analyse_in_out_page.h"
#include "gui/tools/table/custom_table.h"
#include "stock/stock_history.h"
#include "stock/stock_search.h"
#include "keystroke_vs_filter.h"

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QTableView>
#include <random>

namespace {

using namespace znt;
using namespace znt::gui;

// A generated history of 200,000 device rows: 40,000 movements of five devices, with the
// persons, tasks, brands and models of a real stock, loaded and keyed as the analysis page does.
stock::StockHistory benchHistory()
{
    std::mt19937 rng(7);
    static const char* brands[] = {"Apple", "Samsung", "Google", "Xiaomi", "Fairphone", "Nokia"};
    static const char* persons[] = {"tom", "Tom", "ana", "Élodie", "Martin", "lucas", "Inès", "Karim"};
    static const char* tasks[] = {"Tri", "Vente", "Retour client", "contrôle NSYS", "Livraison", "Réparation écran"};
    std::vector<InOutOperationPtr> loaded;
    for (int m = 0; m < 40000; ++m) {
        auto o = std::make_shared<InOutOperation>();
        o->operationID = o->storedKey = QStringLiteral("op-%1").arg(m);
        o->type = rng() % 2 ? QStringLiteral("IN") : QStringLiteral("OUT");
        o->user = QString::fromUtf8(persons[rng() % 8]);
        o->task = QString::fromUtf8(tasks[rng() % 6]);
        o->creationDate = DateTime::utc(2024, 1 + int(rng() % 12), 1 + int(rng() % 28), int(rng() % 24)).toLocal();
        for (int d = 0; d < 5; ++d) {
            auto device = std::make_shared<InOutDevice>();
            device->deviceID = device->storedKey = QStringLiteral("d-%1-%2").arg(m).arg(d);
            device->imei = QString::number(350000000000000LL + qint64(rng() % 100000000000000LL));
            device->brand = QString::fromLatin1(brands[rng() % 6]);
            device->model = QStringLiteral("Model %1").arg(rng() % 500);
            o->devices->push_back(device);
        }
        loaded.push_back(std::move(o));
    }
    stock::StockHistory h;
    stock::applyLoad(h, std::move(loaded));
    stock::refreshSearchKeys(h);
    return h;
}

// The analysis page's device view of that history, shown.
struct DeviceView {
    const stock::StockHistory history = benchHistory();
    CustomTable<DeviceOperation> table{analysisDeviceTableConfig(history.deviceOperations)};

    DeviceView()
    {
        table.resize(1600, 900);
        table.show();
        QApplication::processEvents();
    }
};

// Typing a brand, a person, an IMEI's start and a task, with the field emptied between them.
const QString kKeys[] = {QStringLiteral("s"),   QStringLiteral("sa"),  QStringLiteral("sam"), QStringLiteral("sams"),
                         QString(),             QStringLiteral("é"),   QStringLiteral("él"),  QStringLiteral("élo"),
                         QString(),             QStringLiteral("35"),  QStringLiteral("351"), QStringLiteral("3512"),
                         QString(),             QStringLiteral("ré"),  QStringLiteral("rép"), QStringLiteral("model 4")};

// One keystroke in the device view of 200,000 rows: the filter over every row, the new shown
// list and the redraw of the rows in view; timed in turn with the filter alone over the same
// rows for the same text (counters keystroke_ms, filter_ms and over_filter).
void BM_AnalysisSearchKeystroke(benchmark::State& state)
{
    DeviceView view;
    bench_support::compareKeystrokeWithFilter(state, view.table, view.history.deviceOperations,
                                              [] { return stock::StockSearch(); }, kKeys);
}
BENCHMARK(BM_AnalysisSearchKeystroke)->Unit(benchmark::kMillisecond);

// A title tap on that device view: the sort of its 200,000 rows by one column and the redraw,
// in turn ascending and descending. Columns (from 1): 3 the task (six values), 4 the creation
// date, 5 the IMEI (nearly every row its own).
void BM_AnalysisSort(benchmark::State& state)
{
    DeviceView view;
    for (auto _ : state) {
        view.table.sortByColumn(int(state.range(0)));
        view.table.view()->viewport()->repaint();
    }
}
BENCHMARK(BM_AnalysisSort)->Arg(3)->Arg(4)->Arg(5)->Unit(benchmark::kMillisecond);

} // namespace
