#include "gui/menu/manual_update.h"

namespace znt::gui {

ManualUpdate& ManualUpdate::instance()
{
    static ManualUpdate* update = new ManualUpdate; // lives as long as the process
    return *update;
}

QCoro::Task<void> ManualUpdate::run(QWidget* context)
{
    co_return;
}

void ManualUpdate::setProgress(std::optional<double> progress)
{
    progress_ = progress;
    Q_EMIT progressChanged();
}

} // namespace znt::gui
