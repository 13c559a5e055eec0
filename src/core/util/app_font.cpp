#include "util/app_font.h"

#include "error.h"
#include "util/core_assets.h"

#include <QFontDatabase>
#include <QHash>
#include <QStringList>

namespace znt {

QFont appFont(const QString& family, bool bold, qreal pointSize)
{
    ensureCoreAssets();
    // The family name each file registered under, so that a file is added only once.
    static QHash<QString, QString> registered;
    const QString file = QStringLiteral(":/assets/fonts/%1-%2.ttf").arg(family, bold ? u"Bold" : u"Regular");
    auto found = registered.constFind(file);
    if (found == registered.constEnd()) {
        const int id = QFontDatabase::addApplicationFont(file);
        const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty())
            throw Error(QStringLiteral("La police %1 est introuvable.").arg(file.mid(2)));
        found = registered.insert(file, families.first());
    }
    QFont font(*found);
    font.setBold(bold);
    font.setPointSizeF(pointSize);
    return font;
}

} // namespace znt
