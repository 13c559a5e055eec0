#include "support/standin_fixture.h"

#include "auth/auth.h"
#include "auth/staff_form.h"
#include "cloud/latest_build.h"
#include "cloud/mail_queue.h"
#include "cloud/storage.h"
#include "error.h"

#include <QDir>
#include <QFile>

namespace {

namespace bj = boost::json;
using testing_support::run;

// A proxy or captive portal answers 200 with a page of its own: no write may count as done on
// such an answer, and no such page is saved as a build.
class ServiceAnswerTest : public testing_support::StandinTest {};

TEST_F(ServiceAnswerTest, ASuccessStatusWithoutTheServicesAnswerIsAFailure)
{
    setDatabase(R"({"zntools":{"users":{"claire":{"username":"claire"}},"app_version":{"version":"9.9.9"}}})");
    standin->section("database").as_object()["zntools"].as_object()["app_version"].as_object()["url"] =
        (standin->baseUrl() + QStringLiteral("downloads/b.zip")).toStdString();
    standin->section("downloads") = {{"b.zip", {{"size", 4096}}}};
    const QString upload = tempDir.filePath(QStringLiteral("a.pdf"));
    {
        QFile f(upload);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4");
    }
    // Uploaded once before any fault is set, so the deletion case has a stored file to remove. The
    // deletion fails in the first pass, so the file is still there for the second.
    const QString stored = run(znt::firestorageUploadFile(upload, QStringLiteral("contracts/a.pdf")));
    znt::Auth auth(standin::Standin::defaultWebApiKey());
    // Every draw returns 0, so the referral-code case draws fixed letters rather than random ones.
    auth.setRandomSource([](quint32) { return 0u; });
    ASSERT_TRUE(run(auth.firebaseSignInAnonymously())); // the document store wants a signed-in user
    const QString documents = tempDir.filePath(QStringLiteral("Documents"));
    znt::Database& db = cloud->database();

    struct Case {
        const char* name;
        const char* method;
        const char* prefix;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"database update", "PATCH", "/zntools", [] { run(znt::firebaseUpdateData(bj::object{{"a", 1}}, "zntools/x")); }},
        {"database removal", "DELETE", "/zntools", [] { run(znt::firebaseRemoveData("zntools/users/claire")); }},
        {"conditional write", "PUT", "/zntools", [&] { run(db.putIfMatch("zntools/x", bj::value(1), "tag")); }},
        {"sign-in record", "PATCH", "/zntools/users", [&] { run(auth.recordSignIn("claire", "uid-1", std::nullopt)); }},
        {"referral code registration", "PUT", "/fonaro", [&] { run(auth.generateRandomSponsorshipCode("id-1")); }},
        {"staff account creation", "PUT", "/zntools/users",
         [] { run(znt::createStaffRecord({"Ana", "Lopez", "anaL", "", "Analyste", 0}, std::nullopt, "s-1", std::nullopt)); }},
        {"document write", "PATCH", "/v1/projects", [] { run(znt::cloudFirestoreSetData(bj::object{{"to", "a@b.example"}}, "m1")); }},
        {"storage upload", "POST", "/upload/", [&] { run(znt::firestorageUploadFile(upload, "contracts/b.pdf")); }},
        {"storage deletion", "DELETE", "/", [&] { run(znt::firestorageDeleteFile(stored)); }},
        {"build download", "GET", "/downloads/", [&] {
             // Any outcome other than Downloaded is turned into znt::Error, so the throw checks
             // judge the download the same way as the writes.
             if (run(znt::fetchLatestBuild(QStringLiteral("1.0.0"), documents, {})).kind
                 != znt::LatestBuildOutcome::Kind::Downloaded)
                 throw znt::Error(QStringLiteral("not downloaded"));
         }},
    };
    for (const Case& c : cases) {
        // Only the current case's fault may be active, or a fault from an earlier case could be
        // what makes this call fail.
        standin->clearFaults();
        standin->addFault(standin::Fault{.method = c.method, .pathPrefix = c.prefix, .nonJson = true});
        EXPECT_THROW(c.call(), znt::Error) << c.name;
    }
    // Hidden files are listed too, so any hidden file left in the folder also fails this check.
    EXPECT_TRUE(QDir(documents).entryList(QDir::Files | QDir::Hidden).isEmpty());

    // With the services' own answers the same calls succeed.
    standin->clearFaults();
    for (const Case& c : cases)
        EXPECT_NO_THROW(c.call()) << c.name;
    // The saved name carries the version stored in the database's app_version, not the "1.0.0"
    // passed as the current version.
    EXPECT_TRUE(QFile::exists(QDir(documents).filePath(QStringLiteral("Tools 9.9.9.zip"))));
}

} // namespace
