#include "cloud/file_download.h"
#include "cloud/latest_build.h"
#include "error.h"
#include "support/standin_fixture.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>

namespace {

using testing_support::run;
using Kind = znt::LatestBuildOutcome::Kind;

class LatestBuild : public testing_support::StandinTest {
protected:
    void publish(const std::string& versionJson, const QString& url)
    {
        setDatabase(("{\"zntools\":{\"app_version\":{\"version\":" + versionJson + ",\"url\":\"" + url.toStdString() + "\"}}}").c_str());
    }
    QString fileUrl(const QString& name) const { return standin->baseUrl() + "downloads/" + name; }
    QString folder() const { return tempDir.filePath("Documents"); }
    QStringList folderFiles() const { return QDir(folder()).entryList(QDir::Files | QDir::Hidden); }
    int downloadRequests() const { return int(standin->requestsTo("/downloads/").size()); }
};

TEST(UpdateFileName, OnlyFromAPlainFileNamePart)
{
    EXPECT_EQ(znt::updateFileName("2.3.1"), QString("Tools 2.3.1.zip"));
    EXPECT_EQ(znt::updateFileName("2.3.1 beta"), QString("Tools 2.3.1 beta.zip"));
    for (const char* bad : {"", ".", "..", "../../.bashrc", "2.3/../../x", "a\\b", "C:evil", "1.0\n", "..."})
        EXPECT_EQ(znt::updateFileName(QString::fromUtf8(bad)), std::nullopt) << bad;
}

TEST(DownloadAddress, HttpsOrLoopbackOnly)
{
    for (const char* good : {"https://builds.example/Tools.zip", "http://127.0.0.1:8080/x.zip", "http://localhost/x.zip",
                             "http://[::1]:9000/x.zip"})
        EXPECT_TRUE(znt::isAllowedDownloadUrl(QUrl(good))) << good;
    for (const char* bad : {"http://builds.example/Tools.zip", "ftp://builds.example/x.zip", "file:///etc/passwd",
                            "http://127.0.0.1.example/x", "javascript:alert(1)", ""})
        EXPECT_FALSE(znt::isAllowedDownloadUrl(QUrl(bad))) << bad;
}

TEST_F(LatestBuild, NoVersionOrTheRunningOneMeansNoUpdate)
{
    EXPECT_EQ(run(znt::fetchLatestBuild(QString("2.3.1"), folder(), {})).kind, Kind::NoUpdate);
    publish("\"2.3.1\"", fileUrl("x.zip"));
    EXPECT_EQ(run(znt::fetchLatestBuild(QString("2.3.1"), folder(), {})).kind, Kind::NoUpdate);
    EXPECT_EQ(downloadRequests(), 0);
}

TEST_F(LatestBuild, ADifferentVersionDownloadsIntoTheFolderWithProgress)
{
    standin->section("downloads") = {{"build-2.2.0.zip", {{"size", 3 * 1024 * 1024}}}};
    publish("\"2.2.0\"", fileUrl("build-2.2.0.zip")); // lower than the running one: still differs
    std::vector<double> progress;
    const auto outcome = run(znt::fetchLatestBuild(QString("2.3.1"), folder(), [&](double p) { progress.push_back(p); }));
    ASSERT_EQ(outcome.kind, Kind::Downloaded);
    EXPECT_EQ(outcome.file, QDir(folder()).filePath("Tools 2.2.0.zip"));
    EXPECT_EQ(QFileInfo(outcome.file).size(), 3 * 1024 * 1024);
    ASSERT_FALSE(progress.empty());
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(folderFiles(), QStringList{"Tools 2.2.0.zip"});
}

TEST_F(LatestBuild, AFailedDownloadLeavesNoFileAndKeepsAnEarlierOne)
{
    QDir().mkpath(folder());
    QFile earlier(QDir(folder()).filePath("Tools 3.0.0.zip"));
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier");
    earlier.close();
    publish("\"3.0.0\"", fileUrl("missing.zip")); // 404
    EXPECT_EQ(run(znt::fetchLatestBuild(QString("2.3.1"), folder(), {})).kind, Kind::DownloadFailed);

    standin->section("downloads") = {{"cut.zip", {{"size", 2 * 1024 * 1024}}}};
    publish("\"3.0.0\"", fileUrl("cut.zip"));
    standin->addFault(standin::Fault{.pathPrefix = "/downloads/", .drop = true});
    EXPECT_EQ(run(znt::fetchLatestBuild(QString("2.3.1"), folder(), {})).kind, Kind::DownloadFailed);
    EXPECT_EQ(folderFiles(), QStringList{"Tools 3.0.0.zip"});
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), QByteArray("earlier"));
}

TEST_F(LatestBuild, HostileOrUnusableValuesAreRefusedBeforeAnyDownload)
{
    standin->section("downloads") = {{"x.zip", "PK"}};
    struct Case {
        std::string version;
        QString url;
    } cases[] = {
        {"\"../../../.config/autostart/evil\"", fileUrl("x.zip")},
        {"\"2.4/evil\"", fileUrl("x.zip")},
        {"\"..\"", fileUrl("x.zip")},
        {"240", fileUrl("x.zip")},
    };
    for (const Case& c : cases) {
        publish(c.version, c.url);
        EXPECT_THROW(run(znt::fetchLatestBuild(QString("2.3.1"), folder(), {})), znt::Error) << c.version;
    }
    // An address that is not https is refused, and says why.
    for (const char* url : {"http://builds.example/x.zip", "file:///etc/passwd", "javascript:alert(1)"}) {
        publish("\"2.4.0\"", QString::fromLatin1(url));
        const auto outcome = run(znt::fetchLatestBuild(QString("2.3.1"), folder(), {}));
        EXPECT_EQ(outcome.kind, Kind::AddressRefused) << url;
        EXPECT_TRUE(outcome.reason.contains(QLatin1String(url))) << outcome.reason.toStdString();
    }
    EXPECT_EQ(downloadRequests(), 0);
    EXPECT_TRUE(folderFiles().isEmpty());
}

// A build may be served from elsewhere: the download follows each redirect itself, once, and
// only the final answer's body becomes the file.
TEST_F(LatestBuild, ARedirectedDownloadIsFollowedOnceAndOnlyTheFileIsSaved)
{
    standin::Standin other;
    ASSERT_TRUE(other.start());
    // A zip's first mark, its content, its end record.
    auto zip = [](const char* content) { return std::string("PK\x03\x04") + content + "PK\x05\x06" + std::string(18, '\0'); };
    other.section("downloads") = {{"b.zip", zip("there")}};
    standin->section("downloads") = {{"b.zip", zip("here")}};
    publish("\"2.4.0\"", fileUrl("b.zip"));
    auto readFile = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray there = QByteArray::fromStdString(zip("there"));

    standin->addFault(standin::Fault{.method = "GET", .pathPrefix = "/downloads/", .redirectTo = other.baseUrl().chopped(1),
                                     .remaining = 1});
    const auto outcome = run(znt::fetchLatestBuild(QString("2.3.1"), folder(), {}));
    ASSERT_EQ(outcome.kind, Kind::Downloaded);
    EXPECT_EQ(readFile(outcome.file), there);
    EXPECT_EQ(downloadRequests(), 1);
    EXPECT_EQ(other.requestsTo("/downloads/").size(), 1);

    // To plain http elsewhere, and to itself again and again: not followed to the end, the
    // file of the earlier download kept as it was.
    for (const QString& to : {QStringLiteral("http://builds.example"), standin->baseUrl().chopped(1)}) {
        standin->clearFaults();
        standin->clearLog();
        standin->addFault(standin::Fault{.method = "GET", .pathPrefix = "/downloads/", .redirectTo = to});
        EXPECT_EQ(run(znt::fetchLatestBuild(QString("2.3.1"), folder(), {})).kind, Kind::DownloadFailed) << to.toStdString();
        EXPECT_GE(downloadRequests(), 1);
        EXPECT_LE(downloadRequests(), 6) << to.toStdString();
    }
    EXPECT_EQ(folderFiles(), QStringList{"Tools 2.4.0.zip"});
    EXPECT_EQ(readFile(outcome.file), there);
}

} // namespace
