#include "gui/tools/app_fonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

namespace znt::gui {

bool loadAppFonts(const QString& family)
{
    bool ok = true;
    for (const char* weight : {"Regular", "Bold"}) {
        const QString path = QStringLiteral(":/assets/fonts/%1-%2.ttf").arg(family, QLatin1String(weight));
        if (QFontDatabase::addApplicationFont(path) < 0)
            ok = false;
    }
    if (ok) {
        QFont font(family);
        font.setPointSizeF(10.5);
        QGuiApplication::setFont(font);
    }
    return ok;
}

} // namespace znt::gui
