#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>

namespace testing_support {

// The file of `image` in `format` ("PNG", "JPEG", ...), as a service would store it.
inline QByteArray encodedImage(const QImage& image, const char* format = "PNG")
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

} // namespace testing_support
