#pragma once

#include "gui/tools/table/table_config.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace znt::gui {

// The platform's save-file dialog: a title and a proposed path (the proposed file name in the
// user's documents folder, where a desktop user keeps files), any file type; gives the chosen
// path or nothing. Over a page that takes scans it is the toolkit's own dialog, never the
// platform's, which would keep the keys of a scan from the application. Replaceable (tests
// answer it without a dialog, given the proposed path); an empty function brings the platform
// dialog back.
using SaveFileDialog = std::function<std::optional<QString>(QWidget* parent, const QString& title, const QString& proposedPath)>;
void setSaveFileDialog(SaveFileDialog dialog);
std::optional<QString> askSaveFileName(QWidget* parent, const QString& title, const QString& proposedName);

// Writes the given rows of a table to a spreadsheet file the user picks, under the spinner:
// the sheet and file names from the network time, the titles as the page gave them, one line
// per row with its `cellTexts`. A cancelled dialog shows a toast, a failed write an error.
QCoro::Task<void> exportTableRows(QPointer<QWidget> context, QStringList titles,
                                  std::function<QStringList(const void*)> cellTexts, ShownRows rows);

} // namespace znt::gui
