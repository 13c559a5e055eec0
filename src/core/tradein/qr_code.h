#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>

class QPainter;

namespace znt {

// The modules of a QR code (error correction M, the smallest version that holds the data).
struct QrModules {
    int size = 0;      // modules per side
    QList<bool> dark;  // row by row
    bool at(int x, int y) const { return dark[qsizetype(y) * size + x]; }
    // One of the three finder patterns (the 7 by 7 squares in the corners).
    bool inFinder(int x, int y) const;
};
// Throws znt::Error for data that no QR code holds.
QrModules qrModules(const QString& data);

// The side of the square a customer's QR code is painted on, and the height of its capture.
inline constexpr int kQrCodePoints = 280;
// The pixels per point of the captured image.
inline constexpr int kQrCapturePixelRatio = 3;

// Paints the dark modules in black over `square`, nothing else: data modules as circles, the
// finder patterns as squares.
void paintQrCode(QPainter& painter, const QRectF& square, const QrModules& modules);

// The capture of the QR dialog's boundary: `boundaryWidth` points wide and kQrCodePoints high,
// at kQrCapturePixelRatio pixels per point, transparent but for the code centred across it.
QImage qrCodeCapture(const QrModules& modules, int boundaryWidth);
// PNG bytes of an image; throws znt::Error when it cannot be encoded.
QByteArray pngBytes(const QImage& image);

} // namespace znt
