#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

namespace znt::gui {

// The platform's dialog to pick several pictures at once among the given extensions ("jpg",
// "png", ...), opened in the user's pictures folder (else his documents folder); gives the
// chosen paths in the dialog's order, or nothing when cancelled. Replaceable (tests answer it
// without a dialog, given the folder it would open in); an empty function brings the
// platform's back.
using OpenFilesDialog = std::function<std::optional<QStringList>(QWidget* parent, const QString& title, const QString& folder,
                                                                 const QStringList& extensions)>;
void setOpenFilesDialog(OpenFilesDialog dialog);
std::optional<QStringList> askOpenFiles(QWidget* parent, const QString& title, const QStringList& extensions);

} // namespace znt::gui
