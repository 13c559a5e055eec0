#pragma once

#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>

namespace znt {

// The file name of a downloaded build, "Tools " + version + ".zip"; nothing when the version
// is not a plain file-name part (empty, "." or "..", holding "..", a path separator, ":" or
// a control character).
std::optional<QString> updateFileName(const QString& version);

// What became of a check for the latest build.
struct LatestBuildOutcome {
    enum class Kind { NoUpdate, Downloaded, DownloadFailed, AddressRefused } kind = Kind::NoUpdate;
    QString file{};   // the downloaded file, when downloaded
    QString reason{}; // why the address was refused, for the console
};

// Reads the published version ("zntools/app_version/version"); when it is absent or equals
// `runningVersion`, there is no update. Otherwise reads the address ("zntools/app_version/url")
// and downloads it into `folder` under `updateFileName(version)`, telling the progress. An
// address that is absent or not allowed (see isAllowedDownloadUrl) is refused, without a
// request. Throws Error before any download when a read fails, a value is not a text or the
// version is no plain file-name part.
QCoro::Task<LatestBuildOutcome> fetchLatestBuild(std::optional<QString> runningVersion, QString folder,
                                                 std::function<void(double)> onProgress);

} // namespace znt
