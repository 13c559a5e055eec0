#include "cloud/latest_build.h"

#include "cloud/cloud.h"
#include "cloud/file_download.h"
#include "error.h"

#include <QDir>

namespace znt {

namespace {

QCoro::Task<std::optional<QString>> readText(QString path)
{
    GetDataArgs args = GetDataArgs::atPath(path);
    const std::optional<boost::json::value> value = co_await firebaseGetData(std::move(args));
    if (!value || value->is_null())
        co_return std::nullopt;
    if (!value->is_string())
        throw Error(QStringLiteral("La valeur de %1 n'est pas un texte.").arg(path));
    co_return QString::fromUtf8(value->as_string().data(), qsizetype(value->as_string().size()));
}

} // namespace

std::optional<QString> updateFileName(const QString& version)
{
    if (version.isEmpty() || version == QLatin1String(".") || version.contains(QLatin1String("..")))
        return std::nullopt;
    for (QChar c : version)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.category() == QChar::Other_Control)
            return std::nullopt;
    return QStringLiteral("Tools ") + version + QStringLiteral(".zip");
}

QCoro::Task<LatestBuildOutcome> fetchLatestBuild(std::optional<QString> runningVersion, QString folder,
                                                 std::function<void(double)> onProgress)
{
    const std::optional<QString> version = co_await readText(QStringLiteral("zntools/app_version/version"));
    if (!version || *version == runningVersion.value_or(QString()))
        co_return LatestBuildOutcome{};
    const std::optional<QString> url = co_await readText(QStringLiteral("zntools/app_version/url"));
    const std::optional<QString> name = updateFileName(*version);
    if (!name)
        throw Error(QStringLiteral("La version publiée « %1 » ne peut pas servir de nom de fichier.").arg(*version));
    const QUrl address(url.value_or(QString()), QUrl::StrictMode);
    if (!url || !isAllowedDownloadUrl(address))
        co_return LatestBuildOutcome{
            LatestBuildOutcome::Kind::AddressRefused, {},
            QStringLiteral("L'adresse de la mise à jour n'est pas une adresse https : %1").arg(url.value_or(QString()))};
    if (folder.isEmpty())
        throw Error(QStringLiteral("Le dossier Documents est introuvable."));
    const QString file = QDir(folder).filePath(*name);
    // A build is a zip archive: its local file header comes first.
    QByteArray zip(kZipSignature);
    const bool complete = co_await downloadFile(address, file, std::move(onProgress), std::move(zip));
    co_return LatestBuildOutcome{complete ? LatestBuildOutcome::Kind::Downloaded : LatestBuildOutcome::Kind::DownloadFailed,
                                 complete ? file : QString()};
}

} // namespace znt
