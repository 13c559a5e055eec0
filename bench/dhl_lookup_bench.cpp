#include "compare_with_parse.h"
#include "json/json_writer.h"
#include "tradein/dhl_lookup.h"

#include <boost/json/object.hpp>
#include <QString>
#include <random>

namespace {

namespace bj = boost::json;

// fonaro/dhl with 100,000 entries "<userID> | <imei> | <model>"; the IMEI looked for is in the
// last one only, so the walk reads every entry.
std::string dhlNode(std::string& lastImei)
{
    std::mt19937 rng(21);
    auto digits = [&](int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s.push_back(char('0' + rng() % 10));
        return s;
    };
    const char* models[] = {"Apple iPhone 12", "Apple iPhone 13 Pro", "Samsung Galaxy S22", "Google Pixel 7"};
    bj::object node;
    node.reserve(100'000);
    for (int i = 0; i < 100'000; ++i) {
        std::string imei = "35" + digits(13);
        if (i == 99'999)
            imei = lastImei = "99" + digits(13);
        else if (imei.rfind("99", 0) == 0)
            imei[0] = '3';
        node[digits(10)] = "uid" + digits(25) + " | " + imei + " | " + models[i % 4];
    }
    return znt::json::toJson(node);
}

// The IMEI look-up's work on the node it reads: the parse and the walk to the last entry.
void BM_DhlImeiLookupVsParse(benchmark::State& state)
{
    static std::string imei;
    static const std::string text = dhlNode(imei);
    const QString code = QString::fromStdString(imei);
    bench_support::compareWithParse(state, text, [&](std::optional<bj::value> v) {
        const std::optional<QString> entry = znt::dhl::findDhlEntryContaining(v->as_object(), code);
        return entry ? znt::dhl::dhlEntryUserId(*entry) : QString();
    });
}
BENCHMARK(BM_DhlImeiLookupVsParse)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
