#include "util/app_font.h"

#include "error.h"
#include "util/core_assets.h"

#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QStringList>
#include <QtEndian>

#include <cstring>

namespace znt {

QByteArray withRoomForAccents(QByteArray font)
{
    // The table directory: a 12-byte header, then 16 bytes per table (tag, checksum, offset, length).
    const auto* data = reinterpret_cast<const uchar*>(font.constData());
    auto table = [&](const char* tag, quint32 minLength) -> qsizetype {
        if (font.size() < 12)
            return -1;
        const int count = qFromBigEndian<quint16>(data + 4);
        for (int i = 0; i < count && 12 + 16 * (i + 1) <= font.size(); ++i) {
            const uchar* entry = data + 12 + 16 * i;
            if (memcmp(entry, tag, 4) != 0)
                continue;
            const quint32 offset = qFromBigEndian<quint32>(entry + 8);
            const quint32 length = qFromBigEndian<quint32>(entry + 12);
            return length >= minLength && quint64(offset) + minLength <= quint64(font.size()) ? qsizetype(offset) : -1;
        }
        return -1;
    };
    const qsizetype os2 = table("OS/2", 70);
    const qsizetype hhea = table("hhea", 6);
    if (os2 < 0 || hhea < 0)
        return font;
    const qint16 typoAscender = qFromBigEndian<qint16>(data + os2 + 68);
    const qint16 lineAscender = qFromBigEndian<qint16>(data + hhea + 4);
    // fsSelection is the 16-bit field at 62; its bit 7 asks for the typographic line metrics.
    if (lineAscender > typoAscender)
        font[os2 + 63] = char(uchar(font[os2 + 63]) & ~0x80);
    return font;
}

QString registerFontAsset(const QString& resourcePath)
{
    // The family name each file registered under: registering a file twice would list its
    // faces twice. A failure is not kept, so the next call tries again.
    static QHash<QString, QString> registered;
    if (const auto found = registered.constFind(resourcePath); found != registered.constEnd())
        return found.value();
    ensureCoreAssets();
    QFile file(resourcePath);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("La police %1 est introuvable.").arg(resourcePath.mid(2)));
    const int id = QFontDatabase::addApplicationFontFromData(withRoomForAccents(file.readAll()));
    const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty())
        throw Error(QStringLiteral("Le fichier %1 n'est pas une police lisible.").arg(resourcePath.mid(2)));
    registered.insert(resourcePath, families.first());
    return families.first();
}

QFont appFont(const QString& family, bool bold, qreal pointSize)
{
    QFont font(registerFontAsset(QStringLiteral(":/assets/fonts/%1-%2.ttf").arg(family, bold ? u"Bold" : u"Regular")));
    font.setBold(bold);
    font.setPointSizeF(pointSize);
    return font;
}

} // namespace znt
