#include "support/contract_samples.h"

#include "models/pivra/customer.h"
#include "settings/settings.h"
#include "tradein/contract_document.h"
#include "tradein/translations.h"

#include <benchmark/benchmark.h>
#include <QPainter>

namespace {

QImage picture(int width, int height, bool transparent)
{
    QImage image(width, height, transparent ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(transparent ? Qt::transparent : Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Enough detail that the image does not compress to nothing, as a real QR code or signature.
    for (int y = 0; y < height; y += 8)
        for (int x = 0; x < width; x += 8)
            if ((x * 7 + y * 13) % 5 < 2)
                p.fillRect(x, y, 8, 8, Qt::black);
    return image;
}

// A French contract of two pages, the QR code and the signature as the apps store them
// (hundreds of pixels a side), everything in memory: layout, painting and the PDF bytes.
void BM_ContractDocument(benchmark::State& state)
{
    const znt::CompanyIdentity company = testing_support::sampleCompany();
    const znt::Translations texts = znt::Translations::fromResource(company);
    znt::Customer c = testing_support::sampleContractCustomer();
    c.value_photo_2 = 2;
    c.timeline = znt::Timeline{boost::json::array{1, 1, 0, 1, -1, 1, 1, -2, 0}, std::nullopt, std::nullopt};
    c.checkbox_comm = true;
    const QImage qr = picture(480, 480, false);
    const QImage signature = picture(600, 300, true);
    const znt::ContractAssets& assets = znt::contractAssets();
    int pages = 0;
    for (auto _ : state) {
        const znt::ContractDocument document = znt::writeContract(c, QStringLiteral("S-202403-0042"), znt::DateTime::local(2024, 3, 5, 10, 0),
                                                                  qr, signature, texts, company, assets);
        benchmark::DoNotOptimize(document.pdf.data());
        pages = document.pageCount;
    }
    state.counters["pages"] = pages;
}
BENCHMARK(BM_ContractDocument)->Unit(benchmark::kMillisecond);

} // namespace
