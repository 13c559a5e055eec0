#include "gui/tools/open_files_dialog.h"

#include <QFileDialog>

namespace znt::gui {

namespace {

OpenFilesDialog& openDialog()
{
    static OpenFilesDialog dialog;
    return dialog;
}

} // namespace

void setOpenFilesDialog(OpenFilesDialog dialog) { openDialog() = std::move(dialog); }

std::optional<QStringList> askOpenFiles(QWidget* parent, const QString& title, const QStringList& extensions)
{
    if (openDialog())
        return openDialog()(parent, title, extensions);
    QStringList patterns;
    for (const QString& e : extensions)
        patterns << QStringLiteral("*.") + e;
    const QString filter = QStringLiteral("Images (%1)").arg(patterns.join(QLatin1Char(' ')));
    const QStringList paths = QFileDialog::getOpenFileNames(parent, title, QString(), filter);
    if (paths.isEmpty())
        return std::nullopt;
    return paths;
}

} // namespace znt::gui
