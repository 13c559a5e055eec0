/*
 * Turns text into QR modules with libqrencode and paints them. qrModules encodes the text's UTF-8
 * bytes at error correction M and keeps one dark bit per module, row by row; paintQrCode draws
 * those bits over a square; qrCodeCapture paints the code centred in a transparent image, and
 * pngBytes encodes that image, so a capture runs qrModules, then qrCodeCapture, then pngBytes.
 */
#include "tradein/qr_code.h"

#include "error.h"

#include <qrencode.h>
#include <QBuffer>
#include <QPainter>
#include <memory>

namespace znt {

bool QrModules::inFinder(int x, int y) const
{
    // Band 0 is the first seven modules, band 2 the last seven, band 1 the rest; with size 21,
    // v=15 gives band 2 since 15 >= 14. The bottom-right corner has no finder pattern.
    const auto near = [this](int v) { return v < 7 ? 0 : v >= size - 7 ? 2 : 1; };
    const int col = near(x), row = near(y);
    return (col == 0 && row == 0) || (col == 2 && row == 0) || (col == 0 && row == 2);
}

QrModules qrModules(const QString& data)
{
    const QByteArray utf8 = data.toUtf8();
    // Version 0: the smallest that holds the data, in the most compact modes for its parts.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        utf8.contains('\0') ? QRcode_encodeData(int(utf8.size()), reinterpret_cast<const unsigned char*>(utf8.constData()), 0,
                                                 QR_ECLEVEL_M)
                             : QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1),
        &QRcode_free);
    if (!code)
        throw Error(QStringLiteral("Le QR code n'a pas pu être créé pour ces données."));
    QrModules modules;
    modules.size = code->width;
    modules.dark.resize(qsizetype(code->width) * code->width);
    for (qsizetype i = 0; i < modules.dark.size(); ++i)
        modules.dark[i] = (code->data[i] & 1) != 0;
    return modules;
}

void paintQrCode(QPainter& painter, const QRectF& square, const QrModules& modules)
{
    if (modules.size <= 0)
        return;
    // The square's width alone sets the module size: 280 points over 21 modules gives about 13.33
    // points per module.
    const qreal module = square.width() / modules.size;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    for (int y = 0; y < modules.size; ++y)
        for (int x = 0; x < modules.size; ++x) {
            if (!modules.at(x, y))
                continue;
            const QRectF cell(square.left() + x * module, square.top() + y * module, module, module);
            if (modules.inFinder(x, y))
                painter.fillRect(cell, Qt::black);
            else
                painter.drawEllipse(cell);
        }
    painter.restore();
}

QImage qrCodeCapture(const QrModules& modules, int boundaryWidth)
{
    QImage image(boundaryWidth * kQrCapturePixelRatio, kQrCodePoints * kQrCapturePixelRatio,
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.scale(kQrCapturePixelRatio, kQrCapturePixelRatio);
    // A left edge of (boundaryWidth − 280) / 2 centres the code; a width of 400 puts it at 60.
    paintQrCode(painter, QRectF((boundaryWidth - kQrCodePoints) / 2.0, 0, kQrCodePoints, kQrCodePoints), modules);
    painter.end();
    return image;
}

QByteArray pngBytes(const QImage& image)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    // A null image or a failed save throws rather than returning empty bytes.
    if (image.isNull() || !image.save(&buffer, "PNG"))
        throw Error(QStringLiteral("L'image n'a pas pu être encodée en PNG."));
    return out;
}

} // namespace znt
