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
    auto failure = [&] {
        return Error(QStringLiteral("Impossible d'écrire « %1 » : %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    };
    // Unbuffered, so that a short write (disk full, size limit) is seen here and not lost in a
    // buffer flush that reports success.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw failure();
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + written, bytes.size() - written);
        if (n <= 0)
            throw failure(); // the temporary file is discarded, the earlier file stays
        written += n;
    }
    if (!file.commit())
        throw failure();
}

} // namespace znt
