#pragma once

#include <boost/json/object.hpp>
#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace znt {

class DateTime;
struct Contract;

// The stamp printed over every page of a replaced contract: "CONTRAT ANNULÉ POUR LE CONTRAT N°"
// and the new number at once, in capitals.
QString cancellationStamp(const QString& newNumber);

// The cancelled copy of a replaced contract: every page of the PDF file `pdfFile`, in order,
// rendered at 72 dpi and put on a page of its own (A4 portrait, margins of 2 cm), scaled to fit
// and centred, with the stamp centred over it (bold application font `fontFamily` of 25 points,
// half-transparent red, wrapped when wider than the page). Throws znt::Error for a file that
// is no readable PDF, has no page, or a page that cannot be rendered, and for a missing font.
QByteArray modifyPdfToExpired(const QString& pdfFile, const QString& newNumber, const QString& fontFamily);

// The record of a replaced contract as filed among the expired contracts: its own fields,
// `fileURL` (no value when absent), the link to its successor and each transfer under the key
// it is stored under (`transferKeys`, in the order of its list), so that two transfers carrying
// the same inner id stay two. A transfer already made (state 1) stays as it was, with its own
// "done_date": it records a payment. Every other transfer is cancelled (-1) with `cancelledAt`
// as its "done_date". Dates the record lacks are the text "null". Throws znt::Error for a
// transfer without a usable key.
boost::json::object expiredContractRecord(const Contract& old, const QList<QString>& transferKeys,
                                          const std::optional<QString>& fileURL, const QString& newNumber,
                                          const DateTime& cancelledAt);

} // namespace znt
