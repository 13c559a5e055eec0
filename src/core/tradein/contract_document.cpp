/*
 * Builds a customer's buy-back contract as an in-memory PDF. generatePDF first checks everything
 * that can fail: the translations, the bundled assets, the customer's QR image and signature
 * downloaded from storage, and the customer's data. Only then does it ask contractNumberFor for a
 * number. writeContract has layoutContract place every item on pages in points, then paints each
 * item with a QPainter on a 72 dpi QPdfWriter. The fonts and images read from the application's
 * resources are loaded once and kept in a function-local static for later contracts.
 */
#include "tradein/contract_document.h"

#include "cloud/cloud.h"
#include "cloud/storage_download.h"
#include "error.h"
#include "models/pivra/customer.h"
#include "settings/settings.h"
#include "tradein/contract_number.h"
#include "tradein/translations.h"
#include "util/core_assets.h"
#include "util/app_font.h"
#include "util/global_values.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>
#include <cmath>

namespace znt {

namespace {

// ensureCoreAssets runs first so the resource path resolves; a null image, from a missing or
// unreadable file, throws naming the asset.
QImage imageAsset(const QString& name)
{
    ensureCoreAssets();
    QImage image(QStringLiteral(":/assets/") + name);
    if (image.isNull())
        throw Error(QStringLiteral("Contrat : l'image « %1 » est introuvable.").arg(name));
    return image;
}

// Fonts are registered before the images are read, so a missing font stops the load first. Only
// the regular and header families are kept; the bold file is registered for its weight alone.
ContractAssets loadAssets()
{
    const QString family = globals().fontFamily;
    ContractAssets assets;
    assets.fonts.family = registerFontAsset(QStringLiteral(":/assets/fonts/%1-Regular.ttf").arg(family));
    registerFontAsset(QStringLiteral(":/assets/fonts/%1-Bold.ttf").arg(family));
    assets.fonts.headerFamily = registerFontAsset(QStringLiteral(":/assets/fonts/LiberationSans-Regular.ttf"));
    assets.companyLogo = imageAsset(QStringLiteral("Logo/logo_znt_full.png"));
    assets.brandLogo = imageAsset(QStringLiteral("Logo/logo_pivra_full.png"));
    assets.companySignature = imageAsset(QStringLiteral("Icones/signature_company_transparent.png"));
    return assets;
}

// Resolves a layout item's image tag to pixels: the QR code and signature come from the call, the
// rest from the assets. A missing signature, or a tag outside the enum, gives the static null
// image, which draws nothing; being static, the returned reference stays valid.
const QImage& imageOf(ContractImage which, const QImage& qrCode, const std::optional<QImage>& signature, const ContractAssets& assets)
{
    static const QImage none;
    switch (which) {
    case ContractImage::CompanyLogo: return assets.companyLogo;
    case ContractImage::BrandLogo: return assets.brandLogo;
    case ContractImage::QrCode: return qrCode;
    case ContractImage::Signature: return signature ? *signature : none;
    case ContractImage::CompanySignature: return assets.companySignature;
    }
    return none;
}

// Images go into the document with at most 4 pixels per point of their place (288 dpi): a
// signature photographed at full size would otherwise weigh megabytes in every contract mail.
QImage forPlace(const QImage& image, const QSizeF& place, bool sharp)
{
    // The cap is four pixels per point on each side, rounded up: a 100 × 100 point place allows
    // 400 × 400 pixels, so a 3000 × 2000 photo becomes 400 × 266.
    const QSize most(int(std::ceil(place.width() * 4)), int(std::ceil(place.height() * 4)));
    if (image.width() <= most.width() && image.height() <= most.height())
        return image;
    // Nearest-pixel scaling keeps the QR code's modules crisp; photos and logos are scaled
    // smoothly.
    return image.scaled(most, Qt::KeepAspectRatio, sharp ? Qt::FastTransformation : Qt::SmoothTransformation);
}

} // namespace

const ContractAssets& contractAssets()
{
    // Kept once read; a failed read is tried again at the next contract.
    static std::optional<ContractAssets> assets;
    // When loadAssets throws, `assets` stays empty; once filled it is never reset, so the returned
    // reference stays valid for the rest of the run.
    if (!assets)
        assets = loadAssets();
    return *assets;
}

ContractDocument writeContract(const Customer& customer, const QString& number, const DateTime& date, const QImage& qrCode,
                               const std::optional<QImage>& signature, const Translations& texts,
                               const CompanyIdentity& company, const ContractAssets& assets)
{
    using namespace contract_page;
    // The buffer is declared outside the block that holds the writer, so the writer is gone before
    // buffer.data() is read.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    int pageCount = 0;
    {
        QPdfWriter writer(&buffer);
        // At 72 units per inch a device unit is a point, so the layout's point coordinates are
        // used unchanged.
        writer.setResolution(72);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(kMargin, kMargin, kMargin, kMargin), QPageLayout::Point));
        writer.setCreator(QStringLiteral("ZNT Tools"));
        writer.setTitle(number);

        // Text is measured against this writer, the device it is drawn on, so the heights the
        // layout computes match what is painted.
        const ContractTypesetter typesetter(assets.fonts, &writer);
        // The layout only needs each image's pixel size, to fit it into its place; the pixels are
        // drawn later.
        ContractImageSizes sizes{assets.companyLogo.size(), assets.brandLogo.size(), qrCode.size(), assets.companySignature.size(),
                                 signature ? std::optional<QSize>(signature->size()) : std::nullopt};
        const ContractLayout layout = layoutContract(customer, number, date, sizes, texts, company, typesetter);

        QPainter painter;
        if (!painter.begin(&writer))
            throw Error(QStringLiteral("Contrat : le document PDF ne peut pas être écrit."));
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // begin() opens the first page; each later page needs newPage() before its items.
        for (qsizetype i = 0; i < layout.pages.size(); ++i) {
            if (i > 0)
                writer.newPage();
            for (const ContractItem& item : layout.pages[i].items) {
                switch (item.kind) {
                case ContractItem::Kind::Band:
                case ContractItem::Kind::Rule:
                    // Bands and rules are both plain filled rectangles; flow() has already put
                    // each page's bands first, so they lie behind the rest.
                    painter.fillRect(item.box, QColor::fromRgba(item.colour));
                    break;
                case ContractItem::Kind::Image:
                    // The QR code keeps its hard edges.
                    painter.drawImage(item.box, forPlace(imageOf(item.image, qrCode, signature, assets), item.box.size(),
                                                         item.image == ContractImage::QrCode));
                    break;
                case ContractItem::Kind::Text: {
                    QTextLayout text;
                    // Shaped again at the box width the layout measured with, so lines break at
                    // the same places as when the height was computed.
                    typesetter.shape(text, item.text, item.box.width());
                    text.draw(&painter, item.box.topLeft());
                    break;
                }
                }
            }
        }
        painter.end();
        pageCount = int(layout.pages.size());
    }
    return ContractDocument{buffer.data(), number, pageCount};
}

QCoro::Task<std::optional<ContractDocument>> generatePDF(Customer customer, std::optional<QString> signatureAddress, DateTime now)
{
    // Every check that can fail comes before the number: a number drawn is a number used.
    const Translations& texts = translations();
    // The returned text is discarded; the lookup checks the customer's language before anything
    // else is done.
    texts.text(customer.language, QStringLiteral("contract_1a"));
    const ContractAssets& assets = contractAssets();

    if (!customer.qr_code_png || customer.qr_code_png->isEmpty())
        throw Error(QStringLiteral("Contrat : le client n'a pas d'image de code QR (qr_code_png)."));
    const QString qrAddress = *customer.qr_code_png;
    const QString qrWhat = QStringLiteral("Image du code QR");
    // The addresses are the consumer app's: only this customer's own files are read with the
    // service account.
    const QString uid = customer.userID.value_or(QString());
    ExpectedFiles ownQrImage = ExpectedFiles::qrImageOf(uid, QStringLiteral("qr_code_png"));
    const QImage qrCode = co_await firestorageDownloadImage(qrAddress, qrWhat, std::move(ownQrImage));

    if (!signatureAddress || signatureAddress->isEmpty())
        throw Error(QStringLiteral("Contrat : le client n'a pas de signature (signature)."));
    const QString signatureWhat = QStringLiteral("Signature du client");
    ExpectedFiles ownSignature = ExpectedFiles::signatureOf(uid, QStringLiteral("signature"));
    const QImage signature = co_await firestorageDownloadImage(*signatureAddress, signatureWhat, std::move(ownSignature));

    // The data checks come after the downloads but before the number; layoutContract runs them
    // again.
    checkContractData(customer);

    const std::optional<QString> number = co_await contractNumberFor(customer, now);
    // Without a number no contract is written, and the caller gets no value rather than an error.
    if (!number)
        co_return std::nullopt;
    // The printed date is `now` in local time, while `now` as given chose the number.
    co_return writeContract(customer, *number, now.toLocal(), qrCode, signature, texts, Cloud::instance().settings().company, assets);
}

} // namespace znt
