#include "gui/tools/app_fonts.h"

#include "error.h"
#include "util/app_font.h"

#include <QFont>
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
    // The font files are bundled with the core library, which registers each file once for
    // the pages and the documents alike.
    bool ok = true;
    for (const char* weight : {"Regular", "Bold"}) {
        try {
            registerFontAsset(QStringLiteral(":/assets/fonts/%1-%2.ttf").arg(family, QLatin1String(weight)));
        } catch (const Error&) {
            ok = false;
        }
    }
    if (ok) {
        QFont font(family);
        font.setPointSizeF(10.5);
        QGuiApplication::setFont(font);
    }
    return ok;
}

} // namespace znt::gui
