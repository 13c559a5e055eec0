#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>

class QImage;

namespace znt {

// The largest image a contract takes (QR code, signature).
inline constexpr qint64 kMaxImageBytes = 5 * 1024 * 1024;

// The stored files a caller expects at an address it found in a record: the names it may read
// with the service account when the address does not serve the file by itself (it carries no
// download token, or the storage refuses its token, revoked), and the record's field the address
// comes from, which a refusal names. A record another writer keeps may name any file of the
// bucket: only these are read with the application's own credentials.
class ExpectedFiles {
public:
    // The customer's signature: "signatures/<uid>" followed by "." or "/".
    static ExpectedFiles signatureOf(const QString& uid, QString field);
    // His QR image: "qrcode/<uid>-…" (the older "<uid>-<imei>.png" and "<uid>-<imei>-<transfer>.png").
    static ExpectedFiles qrImageOf(const QString& uid, QString field);
    // A contract or a filed copy: anything under "contracts/", whose records only the staff's
    // applications write.
    static ExpectedFiles contracts(QString field);

    bool allows(const QString& objectName) const;
    const QString& field() const { return field_; }
    // What the field names, as a refusal says it: "la signature de ce client".
    const QString& what() const { return what_; }

private:
    ExpectedFiles(QString field, QString what, QStringList prefixes)
        : field_(std::move(field)), what_(std::move(what)), prefixes_(std::move(prefixes))
    {
    }

    QString field_;
    QString what_;
    QStringList prefixes_; // none when the uid cannot be one
};

// Downloads the file at a download address, as the consumer and sales-point apps wrote it:
// a plain GET of any https address (http only on the loopback, the local stand-in), sent with
// no credentials (no token, no cookie), following no redirect to plain http. An address of the
// configured bucket follows a redirect only to the storage's own host; one without its download
// token, or whose token the storage refuses (403), is read from the storage API with the
// service account's token only when `expected` allows its name, and is refused otherwise,
// naming the field and the address. There, a generation the address names that is no longer
// stored (404) gives way to the file stored under its name now.
// Throws znt::Error for a refused address, an answer that is not 2xx, no answer, or a body
// longer than `maxBytes` (the transfer is aborted as soon as that shows).
QCoro::Task<QByteArray> firestorageDownloadFile(QString url, qint64 maxBytes, ExpectedFiles expected);
// The same for a file that may have been deleted since its address was stored: nothing when
// the storage answers 404 (not found).
QCoro::Task<std::optional<QByteArray>> firestorageDownloadStoredFile(QString url, qint64 maxBytes, ExpectedFiles expected);

// Saves the stored file at `url` into `path` as downloadFile does, with no progress told; an
// address of the bucket is read as firestorageDownloadFile reads it, a refusal printed.
QCoro::Task<bool> firestorageSaveFile(QString url, QString path, QByteArray signature, ExpectedFiles expected);
// Saves the contract a record's `fileURL` names into `path`: a file of the contracts only, whole
// only as a PDF (a captive portal's page is no contract).
QCoro::Task<bool> firestorageSaveContract(QString url, QString path);

// Decodes PNG or JPEG bytes; throws znt::Error naming `what` for anything else, a damaged
// image, or one whose pixels would take an unreasonable amount of memory.
QImage decodeImage(const QByteArray& bytes, const QString& what);

// Downloads an image of at most kMaxImageBytes and decodes it; errors start with `what`.
QCoro::Task<QImage> firestorageDownloadImage(QString url, QString what, ExpectedFiles expected);

} // namespace znt
