#include "util/app_font.h"

#include "error.h"
#include "util/core_assets.h"

#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QStringList>

namespace znt {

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
    const int id = QFontDatabase::addApplicationFontFromData(file.readAll());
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
