/*
 * Produces the cancelled copy of a replaced contract and the record filed for it.
 * modifyPdfToExpired loads the old PDF with QPdfDocument and renders each page to an image. It
 * repaints that image onto a fresh A4 page of an in-memory PDF, with the text from
 * cancellationStamp drawn over it. expiredContractRecord turns the old Contract and the storage
 * keys of its transfers into a JSON object, cancelling the transfers not yet made. The functions
 * share no state; pdfErrorText only turns a load error into the French reason thrown with
 * znt::Error.
 */
#include "tradein/cancelled_copy.h"

#include "cloud/database_path.h"
#include "error.h"
#include "models/pivra/worker/contract.h"
#include "models/record_forms.h"
#include "util/app_font.h"
#include "util/date_time.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>

namespace znt {

namespace {

namespace bj = boost::json;

// Margin on each side of every output page, in millimetres, matching the QPageLayout::Millimeter
// unit given to the writer below.
constexpr qreal kMarginMm = 20.0;
// Point size of the stamp's bold font, passed to appFont.
constexpr qreal kStampPointSize = 25.0;
// #C6282880 read as red, green, blue, then alpha.
const QColor kStampColor(0xC6, 0x28, 0x28, 0x80);

// Maps the load errors that have a specific reason to French text; any other error value falls to
// the generic reason.
QString pdfErrorText(QPdfDocument::Error error)
{
    switch (error) {
    case QPdfDocument::Error::FileNotFound: return QStringLiteral("fichier introuvable");
    case QPdfDocument::Error::InvalidFileFormat: return QStringLiteral("ce n'est pas un PDF lisible");
    case QPdfDocument::Error::IncorrectPassword: return QStringLiteral("le document est protégé par un mot de passe");
    case QPdfDocument::Error::UnsupportedSecurityScheme: return QStringLiteral("protection du document non prise en charge");
    default: return QStringLiteral("lecture impossible");
    }
}

} // namespace

QString cancellationStamp(const QString& newNumber)
{
    // The prefix and number are joined before toUpper, so letters in the new number come out in
    // capitals too: number "ab12" ends the stamp with "N°AB12".
    return (QStringLiteral("Contrat annulé pour le contrat n°") + newNumber).toUpper();
}

QByteArray modifyPdfToExpired(const QString& pdfFile, const QString& newNumber, const QString& fontFamily)
{
    const QString failed = QStringLiteral("Copie annulée du contrat : ");
    // load reports failure by its return value, not by throwing, so every result other than None
    // becomes a znt::Error carrying its reason.
    QPdfDocument source;
    if (const QPdfDocument::Error error = source.load(pdfFile); error != QPdfDocument::Error::None)
        throw Error(failed + pdfErrorText(error) + QLatin1Char('.'));
    const int pages = source.pageCount();
    // With zero pages the loop would never begin the painter and end() would fail, so an empty
    // document is refused here with its own message.
    if (pages <= 0)
        throw Error(failed + QStringLiteral("le document n'a aucune page."));
    const QFont font = appFont(fontFamily, true, kStampPointSize);
    const QString stamp = cancellationStamp(newNumber);

    // The writer streams into `out` through the buffer, which stays open until painter.end() has
    // finished the PDF; `out` is only returned after that.
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // Every output page is A4 portrait whatever the source page's size; the rendered page is
    // scaled into it below.
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm), QPageLayout::Millimeter));
    writer.setCreator(QStringLiteral("ZNT Tools"));
    // Begun on the writer only at the first page, since begin() on a QPdfWriter opens page one;
    // every later page comes from newPage().
    QPainter painter;
    for (int page = 0; page < pages; ++page) {
        // One page at a time: its image is drawn and dropped before the next is rendered.
        const QSizeF points = source.pagePointSize(page);
        // Page sizes are in points, so one pixel per point renders at 72 dpi; qMax keeps each side
        // at least one pixel. An A4 source of 595.3 × 841.9 points renders as 595 × 842 pixels.
        const QSize size(qMax(1, qRound(points.width())), qMax(1, qRound(points.height()))); // 72 dpi
        const QImage rendered = source.render(page, size);
        if (rendered.isNull())
            throw Error(failed + QStringLiteral("la page %1 n'a pas pu être rendue.").arg(page + 1));
        // The renderer leaves the unpainted paper transparent: the copy shows it white.
        QImage image(rendered.size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        // The temporary QPainter ends with this statement, so the composited image is complete
        // before it is drawn into the PDF.
        QPainter(&image).drawImage(0, 0, rendered);
        if (page == 0) {
            if (!painter.begin(&writer))
                throw Error(failed + QStringLiteral("le document n'a pas pu être créé."));
        } else if (!writer.newPage()) {
            throw Error(failed + QStringLiteral("le document n'a pas pu être créé."));
        }
        // The painter's origin is the top left corner of the page's content area.
        const QRectF area(QPointF(0, 0), QSizeF(writer.pageLayout().paintRectPixels(writer.resolution()).size()));
        // The aspect ratio is kept, so a source of another shape leaves blank space: a landscape
        // 842 × 595 page fills the area's width and is centred vertically.
        QSizeF fitted = QSizeF(image.size()).scaled(area.size(), Qt::KeepAspectRatio);
        QRectF target(QPointF(0, 0), fitted);
        target.moveCenter(area.center());
        painter.drawImage(target, image);
        painter.setFont(font);
        painter.setPen(kStampColor);
        // The stamp wraps and centres inside the drawn page image's rectangle, not the whole
        // content area.
        painter.drawText(target, Qt::AlignCenter | Qt::TextWordWrap, stamp);
    }
    // Only a successful end() means `out` holds a complete document.
    if (!painter.end())
        throw Error(failed + QStringLiteral("le document n'a pas pu être écrit."));
    buffer.close();
    return out;
}

bj::object expiredContractRecord(const Contract& old, const QList<QString>& transferKeys, const std::optional<QString>& fileURL,
                                 const QString& newNumber, const DateTime& cancelledAt)
{
    using forms::toJson;
    const QString unkeyed = QStringLiteral("Le contrat %1 a un virement sans identifiant valable.").arg(old.contractID.value_or(QString()));
    // Keys are matched to transfers by position, so both lists must be the same length; a mismatch
    // is reported with the same message as an unusable key.
    if (transferKeys.size() != old.virements.size())
        throw Error(unkeyed);
    bj::object transfers;
    for (qsizetype i = 0; i < old.virements.size(); ++i) {
        const Virement& v = old.virements[i];
        // Each key is checked before use because it becomes a key of the stored object.
        if (!isValidDbKey(transferKeys[i]))
            throw Error(unkeyed);
        // Only state 1 counts as made; any other value becomes a cancelled transfer.
        const bool done = v.state == 1;
        // Only "state" and "done_date" can differ from the transfer; every other field is copied
        // as it is.
        transfers[transferKeys[i].toStdString()] = bj::object{
            {"virementID", toJson(v.virementID)},
            {"contractID", toJson(v.contractID)},
            {"type", toJson(v.type)},
            {"recipientID", toJson(v.recipientID)},
            {"amount", toJson(v.amount)},
            {"state", done ? bj::value(1) : bj::value(-1)},
            {"done_date", done ? toJson(v.done_date) : toJson(std::optional<DateTime>(cancelledAt))},
            {"to_do_date", toJson(v.to_do_date)},
            {"creation_date", toJson(v.creation_date)}};
    }
    // The old contract's fields are carried over, except that "fileURL" takes the caller's value
    // and "new_contractID" names the successor.
    return {{"contractID", toJson(old.contractID)},
            {"number", toJson(old.number)},
            {"fileURL", toJson(fileURL)},
            {"employee", toJson(old.employee)},
            {"customerID", toJson(old.customerID)},
            {"virements", std::move(transfers)},
            {"reconciliationFileURL", toJson(old.reconciliationFileURL)},
            {"new_contractID", json::str(newNumber)},
            {"creation_date", toJson(old.creation_date)}};
}

} // namespace znt
