/*
 * Exports a table's shown rows to a spreadsheet file the user picks. exportTableRows shows a
 * spinner, awaits the network time for the file and sheet names, encodes every row through
 * `cellTexts`, asks for a path through askSaveFileName, then writes the bytes over any file
 * already there. The save dialog is one process-wide function set by setSaveFileDialog; while it
 * is empty, askSaveFileName falls back to QFileDialog. The widget may close while the coroutine
 * waits, so `context` is checked after the await and after the dialog, and once the spinner is
 * open every exit closes it.
 */
#include "gui/tools/table/table_export.h"

#include "cloud/cloud.h"
#include "error.h"
#include "gui/tools/dialogs.h"
#include "gui/tools/loading.h"
#include "gui/tools/navigator.h"
#include "gui/tools/toast.h"
#include "util/console.h"
#include "util/file_save.h"
#include "util/spreadsheet_export.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

namespace znt::gui {

namespace {

SaveFileDialog& saveDialog()
{
    // A function-local static: one replaceable dialog for the whole process, built on first use,
    // empty until setSaveFileDialog gives it a function.
    static SaveFileDialog dialog;
    return dialog;
}

void closeSpinner(const OverlayHandle& spinner)
{
    // An empty handle is skipped, so any exit path can call this whatever Loading gave.
    if (spinner)
        spinner->close();
}

} // namespace

void setSaveFileDialog(SaveFileDialog dialog) { saveDialog() = std::move(dialog); }

std::optional<QString> askSaveFileName(QWidget* parent, const QString& title, const QString& proposedName)
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // With no documents folder the bare file name is proposed, and the dialog picks the folder.
    const QString proposedPath = documents.isEmpty() ? proposedName : QDir(documents).filePath(proposedName);
    if (saveDialog())
        return saveDialog()(parent, title, proposedPath);
    // A platform's own dialog sends the application no keys: over a page that takes scans the
    // toolkit's dialog is used, so that a scan typed over it still reaches the page.
    const Navigator* navigator = Navigator::of(parent);
    const QFileDialog::Options options =
        navigator && navigator->pageScannerInput() ? QFileDialog::DontUseNativeDialog : QFileDialog::Options();
    const QString path =
        QFileDialog::getSaveFileName(parent, title, proposedPath, QStringLiteral("Tous les fichiers (*)"), nullptr, options);
    // Cancelling gives an empty path, turned into nullopt so callers see one form of "nothing
    // chosen".
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

QCoro::Task<void> exportTableRows(QPointer<QWidget> context, QStringList titles,
                                  std::function<QStringList(const void*)> cellTexts, ShownRows rows)
{
    if (!context)
        co_return;
    const OverlayHandle spinner = Loading(context);
    QByteArray bytes;
    QString fileName;
    try {
        const DateTime now = co_await Cloud::instance().time().now();
        // A QPointer turns null once its widget is destroyed; nothing more is shown on a gone
        // widget.
        if (!context) {
            closeSpinner(spinner);
            co_return;
        }
        fileName = exportFileName(now);
        // Encoded before the dialog: a failure here is reported without asking for a path. A
        // missing `cellTexts` gives empty lines.
        bytes = encodeSpreadsheet(exportSheetName(now), titles, rows.size(),
                                  [&](std::size_t i) { return cellTexts ? cellTexts(rows.get(i)) : QStringList(); });
    } catch (const std::exception& e) {
        // Nothing could be prepared (no network time, no workbook): told like any other failure.
        printLine(errorText(e));
        closeSpinner(spinner);
        // The error dialog needs a live parent; the failure is printed either way.
        if (context)
            showDialogError(context, QStringLiteral("L'erreur suivante est survenue :\n\n") + errorText(e));
        co_return;
    }

    const std::optional<QString> path =
        askSaveFileName(context, QStringLiteral("Sélectionnez le dossier où enregistrer le fichier"), fileName);
    if (!context) {
        closeSpinner(spinner);
        co_return;
    }
    // Also covers a replacement dialog that answers with an empty string.
    if (!path || path->isEmpty()) {
        showToast(context, QStringLiteral("Vous n'avez pas choisi de chemin de destination pour le fichier !"));
        closeSpinner(spinner);
        co_return;
    }
    try {
        saveFileReplacing(*path, bytes);
        closeSpinner(spinner);
    } catch (const std::exception& e) {
        closeSpinner(spinner);
        showDialogError(context, QStringLiteral("L'erreur suivante s'est produite lors de l'enregistrement du fichier :\n\n")
                                     + errorText(e) + QStringLiteral("'"));
    }
}

} // namespace znt::gui
