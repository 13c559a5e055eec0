#include "gui/tools/update_checker.h"

#include "error.h"
#include "gui/tools/dialogs.h"
#include "gui/tools/navigator.h"
#include "util/console.h"
#include "util/global_values.h"

namespace znt::gui {

UpdateChecker::UpdateChecker(Navigator* navigator, Http& http, QString feedUrl, QString runningVersion, QObject* parent)
    : QObject(parent), navigator_(navigator), feed_(http, std::move(feedUrl)), runningVersion_(std::move(runningVersion))
{
    connect(&timer_, &QTimer::timeout, this, [this] { checkNow(); });
}

void UpdateChecker::start(std::chrono::milliseconds interval)
{
    timer_.start(interval);
    checkNow();
}

QString UpdateChecker::noticeText(const AppcastItem& release, const QString& runningVersion)
{
    return QStringLiteral("La version %1 de ZNT Tools est disponible (version installée : %2).\n\n"
                          "Elle peut être téléchargée ici :\n%3")
        .arg(release.version, runningVersion, release.url);
}

QCoro::Task<void> UpdateChecker::checkNow()
{
    QPointer<UpdateChecker> self(this);
    try {
        const std::optional<AppcastItem> release = co_await feed_.newerRelease(runningVersion_);
        if (!self)
            co_return;
        // The notice belongs to the window, not to the page showing now: a page that gives way
        // to the next (the automatic sign-in replacing the start page) does not take it along.
        if (release && navigator_ && !told_.contains(release->version)) {
            told_.insert(release->version);
            auto handle = std::make_shared<OverlayHandle>();
            auto close = [handle] {
                if (*handle)
                    (*handle)->close();
            };
            DialogSpec spec;
            spec.title = QStringLiteral("Mise à jour disponible");
            spec.message = noticeText(*release, runningVersion_);
            spec.buttons = {DialogButton{QStringLiteral("OK"), QColor::fromRgba(colors::firstColor),
                                         QColor::fromRgba(colors::whiteColor), close}};
            spec.onEnter = close;
            spec.opensByItself = true;
            *handle = showDialog(navigator_, spec);
        }
    } catch (const std::exception& e) {
        printLine(errorText(e));
    }
    if (self)
        Q_EMIT checked();
}

} // namespace znt::gui
