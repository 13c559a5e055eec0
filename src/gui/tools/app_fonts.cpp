#include "gui/tools/app_fonts.h"

#include "util/core_assets.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

// The assets are compiled into the static GUI library, so they are registered by hand.
static int registerAssets()
{
    Q_INIT_RESOURCE(assets);
    return 0;
}

namespace znt::gui {

void ensureAssets()
{
    static const int registered = registerAssets();
    Q_UNUSED(registered);
}

bool loadAppFonts(const QString& family)
{
    ensureCoreAssets(); // the font files are bundled with the core library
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
