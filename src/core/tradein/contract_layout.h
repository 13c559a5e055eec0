#pragma once

#include "util/date_time.h"

#include <QList>
#include <QRectF>
#include <QRgb>
#include <QSize>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QBuffer;
class QPaintDevice;
class QPdfWriter;
class QTextLayout;

namespace znt {

struct CompanyIdentity;
struct Customer;
class Translations;

// The accent colour of the contract: every printed value of the device block.
inline constexpr QRgb zntColor = 0xFF78D1AD;

// A4 portrait in points, with 2 cm margins; the layout's coordinates start at the top-left
// corner of the area inside the margins.
namespace contract_page {
inline constexpr double kWidth = 595.28;
inline constexpr double kHeight = 841.89;
inline constexpr double kMargin = 56.69;
inline constexpr double kContentWidth = kWidth - 2 * kMargin;
inline constexpr double kContentHeight = kHeight - 2 * kMargin;
} // namespace contract_page

enum class ContractFace {
    Regular,
    Bold,
    Header, // the two header lines around the number
};

// One stretch of text in one face and colour.
struct ContractRun {
    QString text;
    ContractFace face = ContractFace::Regular;
    QRgb colour = 0xFF000000;
};

// A paragraph: runs at one size, wrapped to the width of its box. A line feed in a run
// breaks the line.
struct ContractText {
    QList<ContractRun> runs;
    double size = 12;        // points
    bool rightAligned = false;
    bool justified = false;  // every line but the last of each paragraph fills the width

    QString plain() const;   // the runs' texts joined
};

enum class ContractImage { CompanyLogo, BrandLogo, QrCode, Signature, CompanySignature };

// One positioned thing on a page.
struct ContractItem {
    enum class Kind { Band, Rule, Image, Text };
    Kind kind = Kind::Text;
    QRectF box;             // points, from the top-left corner inside the margins
    QRgb colour = 0;        // band and rule
    ContractImage image{};  // the image, drawn to fill `box` (already fitted to its proportions)
    ContractText text;      // laid out in `box`, whose width is the wrapping width
};

struct ContractPage {
    QList<ContractItem> items; // bands first, then the rest in reading order
};

struct ContractLayout {
    QList<ContractPage> pages;
};

// The three faces of the contract: the application's family (regular and bold) and the
// family of the header lines.
struct ContractFonts {
    QString family;       // regular and bold
    QString headerFamily; // metrics of the standard sans-serif font of PDF viewers
};

// Wraps and measures the contract's texts with its fonts, on a device of 72 dots per inch so
// that one unit is one point. The painter draws with the same shaping, so what the layout
// measured is what is printed.
class ContractTypesetter {
public:
    // On `device` (which must have 72 dpi), or on a PDF device of its own when none is given.
    explicit ContractTypesetter(ContractFonts fonts, QPaintDevice* device = nullptr);
    ~ContractTypesetter();
    ContractTypesetter(const ContractTypesetter&) = delete;
    ContractTypesetter& operator=(const ContractTypesetter&) = delete;

    // Lays `text` out into `layout`, wrapped at `width` (no limit when negative).
    void shape(QTextLayout& layout, const ContractText& text, double width) const;
    // The width of the longest line when nothing wraps.
    double naturalWidth(const ContractText& text) const;
    // The height of the text wrapped at `width`.
    double height(const ContractText& text, double width) const;
    // The height of one empty line at `size` in the regular face.
    double lineHeight(double size) const;

private:
    ContractFonts fonts_;
    std::unique_ptr<QBuffer> ownBuffer_;
    std::unique_ptr<QPdfWriter> ownDevice_;
    QPaintDevice* device_;
};

// The pixel sizes of the images the contract shows (each is fitted to its place keeping its
// proportions). No signature: an empty place.
struct ContractImageSizes {
    QSize companyLogo;
    QSize brandLogo;
    QSize qrCode;
    QSize companySignature;
    std::optional<QSize> signature;
};

// Throws znt::Error when the customer lacks what the contract prints and cannot do without:
// no price (`phone_value`); a used referral code that shows an amount (type other than 2)
// without `amount_children`; a phone number whose `phone_prefix` holds no " | "; fewer than
// eight device-test steps.
void checkContractData(const Customer& customer);

// The buy-back contract of `customer` in his language, numbered `number` and dated `date`
// (local time), as pages of positioned items. Sections that do not fit the rest of a page
// start on the next one. Throws znt::Error as checkContractData does, and for a language
// the texts do not hold.
ContractLayout layoutContract(const Customer& customer, const QString& number, const DateTime& date,
                              const ContractImageSizes& images, const Translations& texts,
                              const CompanyIdentity& company, const ContractTypesetter& typesetter);

} // namespace znt
