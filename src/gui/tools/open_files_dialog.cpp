#include "gui/tools/open_files_dialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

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
    // The pictures folder when it exists, else the documents folder: never the program's
    // working folder.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (openDialog())
        return openDialog()(parent, title, folder, extensions);
    QStringList patterns;
    for (const QString& e : extensions)
        patterns << QStringLiteral("*.") + e;
    const QString filter = QStringLiteral("Images (%1)").arg(patterns.join(QLatin1Char(' ')));
    const QStringList paths = QFileDialog::getOpenFileNames(parent, title, folder, filter);
    if (paths.isEmpty())
        return std::nullopt;
    return paths;
}

} // namespace znt::gui
