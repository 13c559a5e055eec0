#include "gui/menu/manual_update.h"

#include "cloud/latest_build.h"
#include "gui/tools/navigator.h"
#include "gui/tools/toast.h"
#include "util/console.h"
#include "util/global_values.h"

#include <QDir>
#include <QPointer>
#include <QStandardPaths>

namespace znt::gui {

ManualUpdate& ManualUpdate::instance()
{
    static ManualUpdate* update = new ManualUpdate; // lives as long as the process
    return *update;
}

QCoro::Task<void> ManualUpdate::run(QWidget* context)
{
    // One check and download at a time, however often the button is pressed.
    if (running_)
        co_return;
    running_ = true;
    struct Done {
        ManualUpdate* self;
        ~Done() { self->running_ = false; }
    } done{this};

    // The notices go to the window, which outlives the drawer the press came from.
    QPointer<Navigator> window(Navigator::of(context));
    auto notify = [window](const QString& text) {
        if (window)
            showToast(window, text);
    };
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    LatestBuildOutcome outcome;
    try {
        std::function<void(double)> onProgress = [this](double p) { setProgress(p); };
        outcome = co_await fetchLatestBuild(globals().appVersion, folder, std::move(onProgress));
    } catch (...) {
        setProgress(std::nullopt);
        throw; // before any download: the caller prints it
    }
    switch (outcome.kind) {
    case LatestBuildOutcome::Kind::NoUpdate:
        notify(QStringLiteral("Pas de mise à jour disponible"));
        break;
    case LatestBuildOutcome::Kind::Downloaded:
        // An empty resume folder of an earlier downloader goes; its contents never do.
        QDir(folder).rmdir(QStringLiteral("backgroundDownloaderResumeData"));
        setProgress(std::nullopt);
        notify(QStringLiteral("Mise à jour téléchargée dans ") + QDir::toNativeSeparators(folder) + QStringLiteral(" !"));
        break;
    case LatestBuildOutcome::Kind::AddressRefused:
        printLine(outcome.reason);
        [[fallthrough]];
    case LatestBuildOutcome::Kind::DownloadFailed:
        setProgress(std::nullopt);
        notify(QStringLiteral("Le téléchargement de la mise à jour a échoué."));
        break;
    }
}

void ManualUpdate::setProgress(std::optional<double> progress)
{
    progress_ = progress;
    Q_EMIT progressChanged();
}

} // namespace znt::gui
