/*
 * Tests the cancelled copy of a trade-in contract: the stamp text, modifyPdfToExpired, which turns
 * each page of an old PDF into a stamped A4 page, and expiredContractRecord, which builds the JSON
 * record filed for the replaced contract. writePdf makes small test PDFs with Qt's PDF writer, and
 * transfer builds a Virement whose fields are fixed apart from those a test passes. Stamped output
 * comes back as bytes, is written to a temporary directory and is reloaded with QPdfDocument to
 * read its text, page sizes and rendered pixels.
 */
#include "tradein/cancelled_copy.h"

#include "error.h"
#include "json/json_writer.h"
#include "models/pivra/worker/contract.h"
#include "util/date_time.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QPdfWriter>
#include <QTemporaryDir>

namespace {

// The new contract's number; it must appear in the stamp, in the text of each stamped page and as
// new_contractID in the filed record.
const QString kNewNumber = QStringLiteral("S-202412-0042");

// A PDF of `pages` pages of the size `size`, each saying which page it is.
QString writePdf(const QString& file, int pages, QPageSize size = QPageSize(QPageSize::A4))
{
    QPdfWriter writer(file);
    writer.setPageSize(size);
    QPainter p(&writer);
    for (int page = 0; page < pages; ++page) {
        // A new page is started only between pages, so the file holds exactly `pages` pages and
        // none of them is blank.
        if (page)
            writer.newPage();
        p.drawText(400, 400, QStringLiteral("Page %1").arg(page + 1));
    }
    return file;
}

TEST(CancelledCopy, StampIsInCapitalsWithTheNumberRightAfterTheDegreeSign)
{
    EXPECT_EQ(znt::cancellationStamp(kNewNumber), QStringLiteral("CONTRAT ANNULÉ POUR LE CONTRAT N°S-202412-0042"));
}

TEST(CancelledCopy, EveryPageBecomesOneStampedA4Page)
{
    QTemporaryDir dir;
    // A letter-size contract still gives A4 pages, one per page, in order.
    for (QPageSize size : {QPageSize(QPageSize::A4), QPageSize(QPageSize::Letter)}) {
        SCOPED_TRACE(size.name().toStdString());
        const QString file = writePdf(dir.filePath(QStringLiteral("old.pdf")), 3, size);
        // The result comes back as bytes; it is written to a file only because QPdfDocument loads
        // from a path.
        const QByteArray copy = znt::modifyPdfToExpired(file, kNewNumber, QStringLiteral("Lato"));
        const QString out = dir.filePath(QStringLiteral("copy.pdf"));
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(copy);
        f.close();

        QPdfDocument document;
        ASSERT_EQ(document.load(out), QPdfDocument::Error::None);
        ASSERT_EQ(document.pageCount(), 3);
        for (int page = 0; page < 3; ++page) {
            SCOPED_TRACE(page);
            const QSizeF points = document.pagePointSize(page);
            // A4 in points: 210 mm and 297 mm at 72 points per 25.4 mm give 595.28 by 841.89,
            // checked to within one point.
            EXPECT_NEAR(points.width(), 595.28, 1.0);
            EXPECT_NEAR(points.height(), 841.89, 1.0);
            // simplified() collapses runs of white space, so the stamp matches even where the
            // PDF's text layer breaks it differently.
            const QString text = document.getAllText(page).text().simplified();
            EXPECT_TRUE(text.contains(QStringLiteral("CONTRAT N°S-202412-0042"))) << text.toStdString();
        }

        // The stamp's letters show as red at half strength over the white page.
        const QImage rendered = document.render(1, QSize(595, 842)).convertToFormat(QImage::Format_RGB32);
        int stampPixels = 0;
        for (int y = 0; y < rendered.height(); ++y)
            for (int x = 0; x < rendered.width(); ++x) {
                const QColor c = rendered.pixelColor(x, y);
                // 0xC6 over white at alpha 0x80 is about 226, 0x28 about 147.
                if (std::abs(c.red() - 226) <= 8 && std::abs(c.green() - 147) <= 8 && std::abs(c.blue() - 147) <= 8)
                    ++stampPixels;
            }
        // More than 200 such pixels shows that the stamp is drawn and not only present in the text
        // layer.
        EXPECT_GT(stampPixels, 200);
    }
}

TEST(CancelledCopy, AFileThatIsNoPdfIsRefused)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("old.pdf"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<html>Not found</html>");
    f.close();
    // Contents that are no PDF, a file that does not exist, and a real PDF with an unknown font
    // name all end in znt::Error rather than an empty result.
    EXPECT_THROW(znt::modifyPdfToExpired(file, kNewNumber, QStringLiteral("Lato")), znt::Error);
    EXPECT_THROW(znt::modifyPdfToExpired(dir.filePath(QStringLiteral("missing.pdf")), kNewNumber, QStringLiteral("Lato")),
                 znt::Error);
    EXPECT_THROW(znt::modifyPdfToExpired(writePdf(file, 1), kNewNumber, QStringLiteral("NoSuchFont")), znt::Error);
}

// Only the id, state and the two dates vary; every other field is fixed, so records differ only
// where a test sets them.
znt::Virement transfer(const char* id, qint64 state, std::optional<znt::DateTime> toDo, std::optional<znt::DateTime> done)
{
    znt::Virement v;
    v.virementID = QString::fromLatin1(id);
    v.contractID = QStringLiteral("S-202401-0007");
    v.type = 0;
    v.recipientID = QStringLiteral("uid-1");
    v.amount = 120.5;
    v.state = state;
    v.to_do_date = toDo;
    v.done_date = done;
    v.creation_date = znt::DateTime::local(2024, 1, 10, 9, 0, 0);
    return v;
}

TEST(CancelledCopy, FiledRecordCancelsDueTransfersAndKeepsPaymentsMade)
{
    znt::Contract old;
    old.contractID = QStringLiteral("S-202401-0007");
    old.number = old.contractID;
    old.fileURL = QStringLiteral("https://files.example/old.pdf");
    old.employee = QStringLiteral("hugo");
    old.customerID = QStringLiteral("uid-1");
    old.original_contractID = QStringLiteral("S-202312-0001");
    old.creation_date = znt::DateTime::local(2024, 1, 10, 9, 0, 0);
    old.virements = {transfer("v-done", 1, znt::DateTime::local(2024, 1, 13, 9, 0, 0), znt::DateTime::local(2024, 1, 12, 15, 30, 0)),
                     transfer("v-due", 0, std::nullopt, std::nullopt)};
    const znt::DateTime now = znt::DateTime::local(2024, 12, 3, 14, 5, 6, 789000);

    // The stored keys, paired with old.virements by position: the first transfer is filed under
    // the first key, and so on.
    const QList<QString> keys{QStringLiteral("v-done"), QStringLiteral("v-due")};
    const auto record = znt::expiredContractRecord(old, keys, QStringLiteral("https://files.example/copy.pdf"), kNewNumber, now);
    // In the expected record, the paid transfer is copied unchanged, while the due one gets state
    // -1 and `now` as done_date (the 789000 argument shows as .789). fileURL is the copy's
    // address, new_contractID is the new number, and original_contractID is left out.
    EXPECT_EQ(znt::json::toJson(record),
              R"({"contractID":"S-202401-0007","number":"S-202401-0007","fileURL":"https://files.example/copy.pdf",)"
              R"("employee":"hugo","customerID":"uid-1","virements":{)"
              R"("v-done":{"virementID":"v-done","contractID":"S-202401-0007","type":0,"recipientID":"uid-1","amount":120.5,)"
              R"("state":1,"done_date":"2024-01-12 15:30:00.000","to_do_date":"2024-01-13 09:00:00.000","creation_date":"2024-01-10 09:00:00.000"},)"
              R"("v-due":{"virementID":"v-due","contractID":"S-202401-0007","type":0,"recipientID":"uid-1","amount":120.5,)"
              R"("state":-1,"done_date":"2024-12-03 14:05:06.789","to_do_date":"null","creation_date":"2024-01-10 09:00:00.000"}},)"
              R"("reconciliationFileURL":null,"new_contractID":"S-202412-0042","creation_date":"2024-01-10 09:00:00.000"})");

    // No copy stored: the record has no file address.
    EXPECT_TRUE(znt::expiredContractRecord(old, keys, std::nullopt, kNewNumber, now).at("fileURL").is_null());

    // A transfer is filed under the key it was stored under, or not at all.
    old.virements.append(transfer("v-later", 0, std::nullopt, std::nullopt));
    // Three transfers: with a third key that holds a slash the call throws, and with only the two
    // keys it throws too.
    EXPECT_THROW(znt::expiredContractRecord(old, keys + QList<QString>{QStringLiteral("a/b")}, std::nullopt, kNewNumber, now),
                 znt::Error);
    EXPECT_THROW(znt::expiredContractRecord(old, keys, std::nullopt, kNewNumber, now), znt::Error);
}

// Two stored transfers may carry the same inner id: each is filed under its own key, the payment
// made kept as it was.
TEST(CancelledCopy, EveryTransferIsFiledUnderItsStoredKeyWithItsOwnState)
{
    znt::Contract old;
    old.contractID = QStringLiteral("S-202401-0007");
    znt::Virement paid = transfer("v-done", 1, std::nullopt, znt::DateTime::local(2024, 1, 12, 15, 30, 0));
    paid.amount = 50.0;
    znt::Virement due = transfer("v-done", 0, std::nullopt, std::nullopt);
    due.amount = 40.0;
    old.virements = {paid, due};
    const auto record = znt::expiredContractRecord(old, {QStringLiteral("v-done"), QStringLiteral("v-due")}, std::nullopt,
                                                   kNewNumber, znt::DateTime::local(2024, 12, 3, 14, 5, 6));
    const boost::json::object& filed = record.at("virements").as_object();
    ASSERT_EQ(filed.size(), 2u) << znt::json::toJson(record);
    // Both carry the inner id "v-done", yet the paid one keeps state 1 and its amount under
    // "v-done" while the due one is cancelled under "v-due". Filing therefore follows the key
    // list's order, not virementID.
    EXPECT_EQ(filed.at("v-done").at("state"), 1);
    EXPECT_EQ(filed.at("v-done").at("amount"), 50.0);
    EXPECT_EQ(filed.at("v-done").at("done_date"), "2024-01-12 15:30:00.000");
    EXPECT_EQ(filed.at("v-due").at("state"), -1);
    EXPECT_EQ(filed.at("v-due").at("amount"), 40.0);
    EXPECT_EQ(filed.at("v-due").at("done_date"), "2024-12-03 14:05:06.000");
    EXPECT_EQ(filed.at("v-due").at("virementID"), "v-done"); // its fields as stored
}

} // namespace
