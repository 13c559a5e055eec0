/*
 * Tests the manual update run by the ManualUpdate singleton from a page inside a shown MainWindow.
 * Each test publishes a version record with `publish` or `setDatabase`, runs the update with
 * `run`, and then checks four things: the toast text, the count of requests made to `/downloads/`,
 * the files under the Documents folder, and the progress values the singleton emitted. SetUp
 * points HOME at the fixture's temporary directory, sets the running version to 2.3.1 and records
 * every progressChanged value. TearDown undoes all of this, because the singleton and the globals
 * outlive each test.
 */
#include "auth/auth.h"
#include "error.h"
#include "gui/menu/lateral_menu_page.h"
#include "gui/menu/manual_update.h"
#include "gui/tools/main_window.h"
#include "gui/tools/navigator.h"
#include "gui/tools/toast.h"
#include "support/standin_fixture.h"
#include "util/global_values.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QLabel>
#include <QStandardPaths>
#include <QTest>

namespace {

using namespace znt;
using namespace znt::gui;
using testing_support::run;

class ManualUpdateTest : public testing_support::StandinTest {
protected:
    void SetUp() override
    {
        StandinTest::SetUp();
        // HOME is kept here so TearDown can put it back once the test has redirected it.
        savedHome = qgetenv("HOME");
        qputenv("HOME", tempDir.path().toUtf8());
        // With XDG_CONFIG_HOME unset, the Documents lookup rests on HOME alone. The assertion
        // below stops the test before any download could land outside the temporary directory.
        qunsetenv("XDG_CONFIG_HOME");
        documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        ASSERT_TRUE(documents.startsWith(tempDir.path())) << documents.toStdString();
        // The running version that a published one is compared with: publishing "2.3.1" gives no
        // update, while "2.4.0" starts a download.
        globals().appVersion = QStringLiteral("2.3.1");
        page = new QWidget;
        window.resize(800, 600);
        window.navigator()->replace(page);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Every emission is recorded, including the empty value sent when progress is cleared, so
        // tests can check both the first value and the last.
        connection = QObject::connect(&ManualUpdate::instance(), &ManualUpdate::progressChanged,
                                      [this] { progress.push_back(ManualUpdate::instance().progress()); });
    }
    void TearDown() override
    {
        // The connection is dropped before the reset below so that the reset is not recorded into
        // a fixture being torn down.
        QObject::disconnect(connection);
        ManualUpdate::instance().setProgress(std::nullopt);
        qputenv("HOME", savedHome);
        globals().appVersion.reset();
        StandinTest::TearDown();
    }
    void publish(const char* version, const QString& file)
    {
        // The version is spliced in raw, so callers pass it with its quotes. For example,
        // publish("\"2.4.0\"", "x.zip") stores
        // {"zntools":{"app_version":{"version":"2.4.0","url":"<baseUrl>downloads/x.zip"}}}.
        setDatabase((std::string("{\"zntools\":{\"app_version\":{\"version\":") + version + ",\"url\":\""
                     + (standin->baseUrl() + "downloads/" + file).toStdString() + "\"}}}")
                        .c_str());
    }
    QString toastText() const
    {
        // Returns the text of the first visible toast, or an empty string when none shows; the
        // hostile-version test relies on that empty result.
        for (Toast* t : window.navigator()->findChildren<Toast*>())
            if (t->isVisible())
                return t->text();
        return {};
    }
    int downloads() const { return int(standin->requestsTo("/downloads/").size()); }

    QByteArray savedHome;
    QString documents;
    MainWindow window;
    QWidget* page = nullptr;
    std::vector<std::optional<double>> progress;
    QMetaObject::Connection connection;
};

TEST_F(ManualUpdateTest, NoVersionOrTheRunningOneGivesNoUpdate)
{
    run(ManualUpdate::instance().run(page));
    EXPECT_EQ(toastText(), QString("Pas de mise à jour disponible"));
    publish("\"2.3.1\"", "x.zip");
    run(ManualUpdate::instance().run(page));
    EXPECT_EQ(toastText(), QString("Pas de mise à jour disponible"));
    EXPECT_EQ(downloads(), 0);
    EXPECT_FALSE(ManualUpdate::instance().progress());
}

TEST_F(ManualUpdateTest, ANewerBuildDownloadsToTheDocumentsFolderWithProgress)
{
    standin->section("downloads") = {{"tools-2.4.0.zip", {{"size", 4 * 1024 * 1024}}}};
    publish("\"2.4.0\"", "tools-2.4.0.zip");
    // A leftover resume-data folder is created first; the test expects it to be gone after the
    // download.
    QDir(documents).mkpath("backgroundDownloaderResumeData");
    // A second press while the first runs starts nothing.
    auto first = ManualUpdate::instance().run(page);
    run(ManualUpdate::instance().run(page));
    run(std::move(first));
    EXPECT_EQ(downloads(), 1);
    // The saved file is named from the version ("Tools 2.4.0.zip"), not from the file name in the
    // URL.
    EXPECT_EQ(QFileInfo(QDir(documents).filePath("Tools 2.4.0.zip")).size(), 4 * 1024 * 1024);
    EXPECT_FALSE(QDir(documents).exists("backgroundDownloaderResumeData"));
    EXPECT_EQ(toastText(), QString("Mise à jour téléchargée dans ") + QDir::toNativeSeparators(documents) + " !");
    ASSERT_GE(progress.size(), 2u);
    EXPECT_TRUE(progress[0] && *progress[0] >= 0 && *progress[0] <= 1);
    EXPECT_FALSE(progress.back()); // the button comes back
    EXPECT_FALSE(ManualUpdate::instance().progress());
}

TEST_F(ManualUpdateTest, TheDrawerShowsTheProgressToOneDecimal)
{
    User user;
    user.username = "dora";
    user.type = "Administrateur";
    auto* drawer = new LateralMenuPage(user, std::make_shared<Auth>(cloud->settings().webApiKey), 0, page);
    drawer->show();
    ManualUpdate::instance().setProgress(0.425);
    auto* text = drawer->findChild<QLabel*>("updateProgressText");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), QString("42.5 %"));
    EXPECT_TRUE(text->isVisibleTo(drawer));
    ManualUpdate::instance().setProgress(std::nullopt);
    EXPECT_FALSE(drawer->findChild<QWidget*>("updateProgress")->isVisibleTo(drawer));
}

TEST_F(ManualUpdateTest, AFailedDownloadClearsTheProgressWithoutTheSuccessNotice)
{
    standin->section("downloads") = {{"tools-2.4.0.zip", {{"size", 1024 * 1024}}}};
    publish("\"2.4.0\"", "tools-2.4.0.zip");
    standin->addFault(standin::Fault{.pathPrefix = "/downloads/", .status = 503});
    run(ManualUpdate::instance().run(page));
    EXPECT_EQ(downloads(), 1);
    EXPECT_FALSE(ManualUpdate::instance().progress());
    EXPECT_FALSE(toastText().startsWith("Mise à jour téléchargée"));
    EXPECT_EQ(toastText(), QString("Le téléchargement de la mise à jour a échoué."));
    EXPECT_TRUE(QDir(documents).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(ManualUpdateTest, AnAddressThatIsNotHttpsGivesTheFailureNotice)
{
    standin->section("downloads") = {{"x.zip", "PK"}};
    // The address is written directly rather than through publish, so it can use plain http; it
    // must fail with no request made to the downloads path.
    setDatabase(R"({"zntools":{"app_version":{"version":"2.4.0","url":"http://builds.example/x.zip"}}})");
    run(ManualUpdate::instance().run(page));
    EXPECT_EQ(toastText(), QString("Le téléchargement de la mise à jour a échoué."));
    EXPECT_EQ(downloads(), 0);
    EXPECT_FALSE(ManualUpdate::instance().progress());
    EXPECT_TRUE(QDir(documents).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(ManualUpdateTest, AHostileVersionIsRefusedBeforeAnyDownload)
{
    standin->section("downloads") = {{"x.zip", "PK"}};
    // A version made of path segments would place the file outside Documents. The run must throw
    // Error before any request is made, and nothing may be written at the path it points to.
    publish("\"../../.config/autostart/evil\"", "x.zip");
    EXPECT_THROW(run(ManualUpdate::instance().run(page)), Error);
    EXPECT_EQ(downloads(), 0);
    EXPECT_FALSE(ManualUpdate::instance().progress());
    EXPECT_TRUE(toastText().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(tempDir.filePath(".config/autostart/evil.zip")));
}

} // namespace
