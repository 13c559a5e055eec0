#include "util/file_save.h"

#include "error.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace znt {

void saveFileReplacing(const QString& path, const QByteArray& bytes)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    if (!QDir().mkpath(folder))
        throw Error(QStringLiteral("Impossible de créer le dossier « %1 »").arg(QDir::toNativeSeparators(folder)));
    QSaveFile file(info.absoluteFilePath());
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("Impossible d'écrire « %1 » : %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw Error(QStringLiteral("Impossible d'écrire « %1 » : %2").arg(QDir::toNativeSeparators(path), file.errorString()));
}

} // namespace znt
