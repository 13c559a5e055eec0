#pragma once

#include "tradein/contract_layout.h"
#include "util/date_time.h"

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QString>
#include <optional>

namespace znt {

struct CompanyIdentity;
struct Customer;
class Translations;

// A customer's buy-back contract: the PDF, its number and how many pages it has.
struct ContractDocument {
    QByteArray pdf;
    QString number;
    int pageCount = 0;
};

// The buy-back contract of `customer` in his language, dated `now` (the one network time of
// the trade-in, which also gives the number's month), signed with the image stored at
// `signatureAddress`. Everything that can fail before a number is drawn is done first (the
// language, the fonts and logos, the QR image, the signature, the values the contract needs),
// so a fault seen there uses up no number. Nothing when no number could be drawn (the caller
// shows kNoContractNumberMessage); throws znt::Error for every other failure; closes nothing
// and shows nothing.
QCoro::Task<std::optional<ContractDocument>> generatePDF(Customer customer, std::optional<QString> signatureAddress, DateTime now);

// The fonts and images the contract takes from the application's assets: the application's
// font family (regular and bold files), the header font, both logos and the company's
// signature. Loaded once; throws znt::Error naming the asset that cannot be read.
struct ContractAssets {
    ContractFonts fonts;
    QImage companyLogo;
    QImage brandLogo;
    QImage companySignature;
};
const ContractAssets& contractAssets();

// Lays the contract out and writes it as PDF (A4 portrait, 72 units per inch so that a unit is
// a point), with the images in memory.
ContractDocument writeContract(const Customer& customer, const QString& number, const DateTime& date, const QImage& qrCode,
                               const std::optional<QImage>& signature, const Translations& texts,
                               const CompanyIdentity& company, const ContractAssets& assets);

} // namespace znt
