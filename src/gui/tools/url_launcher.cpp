#include "gui/tools/url_launcher.h"

#include <QDesktopServices>

namespace znt::gui {

namespace {

UrlLauncher& launcher()
{
    static UrlLauncher l;
    return l;
}

} // namespace

void setUrlLauncher(UrlLauncher l) { launcher() = std::move(l); }

bool canOpenUrl(const QUrl& address)
{
    if (launcher().canOpen)
        return launcher().canOpen(address);
    const QString scheme = address.scheme().toLower();
    return address.isValid()
        && (scheme == QLatin1String("https") || scheme == QLatin1String("http") || scheme == QLatin1String("file"));
}

bool openUrl(const QUrl& address)
{
    if (launcher().open)
        return launcher().open(address);
    return QDesktopServices::openUrl(address);
}

} // namespace znt::gui
