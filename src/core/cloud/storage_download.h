#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <optional>

class QImage;

namespace znt {

// The largest image a contract takes (QR code, signature).
inline constexpr qint64 kMaxImageBytes = 5 * 1024 * 1024;

// Downloads the file at a download address, as the consumer and sales-point apps wrote it:
// a plain GET of any https address (http only on the loopback, the local stand-in), sent with
// no credentials (no token, no cookie), following no redirect to plain http. Throws znt::Error
// for a refused address, an answer that is not 2xx, no answer, or a body longer than
// `maxBytes` (the transfer is aborted as soon as that shows).
QCoro::Task<QByteArray> firestorageDownloadFile(QString url, qint64 maxBytes);
// The same for a file that may have been deleted since its address was stored: nothing when
// the storage answers 404 (not found).
QCoro::Task<std::optional<QByteArray>> firestorageDownloadStoredFile(QString url, qint64 maxBytes);

// Saves the stored file at `url` into `path` as downloadFile does, with no progress told; an
// address of the bucket without its download token is read from the storage API with the
// service account's token (Storage::mediaAddressOf), any other address as it is.
QCoro::Task<bool> firestorageSaveFile(QString url, QString path, QByteArray signature);

// Decodes PNG or JPEG bytes; throws znt::Error naming `what` for anything else, a damaged
// image, or one whose pixels would take an unreasonable amount of memory.
QImage decodeImage(const QByteArray& bytes, const QString& what);

// Downloads an image of at most kMaxImageBytes and decodes it; errors start with `what`.
QCoro::Task<QImage> firestorageDownloadImage(QString url, QString what);

} // namespace znt
