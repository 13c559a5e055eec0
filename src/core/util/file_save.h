#pragma once

#include <QByteArray>
#include <QString>

namespace znt {

// Writes `bytes` to `path`, creating any missing folders, through a temporary file in the same
// folder that is renamed into place: a failed write leaves an earlier file of that name as it
// was. Throws Error with the reason.
void saveFileReplacing(const QString& path, const QByteArray& bytes);

} // namespace znt
