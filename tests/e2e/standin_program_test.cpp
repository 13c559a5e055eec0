/*
 * Starts the standin executable on a copy of the demo data and reads the one-line JSON
 * announcement of its service addresses from its standard output. It then points a Cloud built
 * from those addresses at it. The test checks the time service, that database reads fail until an
 * anonymous sign-in, and that an update is written back into the state file. The local guard
 * structs kill the process, uninstall the Cloud instance and reset the identity client on every
 * exit, including a failed assertion.
 */
#include "auth/auth.h"
#include "cloud/cloud.h"
#include "cloud/identity_client.h"
#include "json/json_value.h"
#include "settings/settings.h"
#include "support/standin_fixture.h"

#include <gtest/gtest.h>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

namespace bj = boost::json;
using testing_support::run;

// The stand-in program as scripts/run-demo starts it: the demo state in a file, the announce
// line on its standard output; the application's own clients then reach its services.
TEST(StandinProgram, AnnouncesItsServicesAndTheDatabaseAndTimeAnswer)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString state = dir.filePath(QStringLiteral("data.json"));
    // The copy is given owner read and write permissions so the standin can save changes into it.
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZNT_DEMO_DATA), state));
    QFile::setPermissions(state, QFile::ReadOwner | QFile::WriteOwner);
    const QString key = QStringLiteral("AIzaSyStandinE2eKey000000000000000000");
    const QString serviceAccount = dir.filePath(QStringLiteral("service-account.json"));

    QProcess standin;
    standin.setProcessChannelMode(QProcess::SeparateChannels);
    standin.start(QStringLiteral(ZNT_STANDIN_EXE), {QStringLiteral("--data"), state, QStringLiteral("--web-api-key"), key,
                                                    QStringLiteral("--service-account-out"), serviceAccount,
                                                    QStringLiteral("--require-sign-in")});
    ASSERT_TRUE(standin.waitForStarted(5000)) << standin.errorString().toStdString();
    struct Stop {
        QProcess& p;
        ~Stop()
        {
            p.kill();
            p.waitForFinished(5000);
        }
    } stop{standin};
    // Keeps waiting while no full line has arrived and data still comes within 10 seconds. The
    // assertion that follows tells a timeout apart from a ready line.
    while (!standin.canReadLine() && standin.waitForReadyRead(10000)) {
    }
    ASSERT_TRUE(standin.canReadLine()) << standin.readAllStandardError().toStdString();
    const bj::object announce = znt::json::parse(standin.readLine().trimmed()).as_object();
    for (const char* service : {"database", "identity", "documents", "storage", "oauth_token", "sntp", "update_feed"})
        EXPECT_TRUE(announce.contains(service)) << service;
    const QString database = znt::json::valueAsText(announce.at("database"));
    const QString sntp = znt::json::valueAsText(announce.at("sntp"));
    // The database address must be a loopback HTTP URL ending in a slash.
    ASSERT_TRUE(database.startsWith(QStringLiteral("http://127.0.0.1:")) && database.endsWith(QStringLiteral("/")));
    const qsizetype colon = sntp.lastIndexOf(QLatin1Char(':'));
    ASSERT_GT(colon, 0);

    // A Cloud pointed at the announced addresses, as the demo settings are.
    bj::object settings = testing_support::standinSettingsJson(database, sntp.left(colon), sntp.mid(colon + 1).toInt());
    settings["web_api_key"] = key.toStdString();
    settings["service_account_key_file"] = serviceAccount.toStdString();
    znt::Cloud cloud(znt::Settings::fromJson(settings, QStringLiteral("test settings")));
    // Installed as the current instance before any call below; Uninstall clears it on exit.
    znt::Cloud::setInstance(&cloud);
    struct Uninstall {
        ~Uninstall()
        {
            znt::Cloud::setInstance(nullptr);
            znt::desktopFirebaseAuth().reset();
        }
    } uninstall;

    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const znt::DateTime now = run(cloud.time().now());
    // No clock offset is set, so the time service must agree with the local clock within five
    // seconds.
    EXPECT_LT(std::abs(now.toEpochMilliseconds() - before), 5000);

    // The database answers a signed-in client only, as run-demo starts it.
    EXPECT_TRUE(testing_support::failureOf(znt::firebaseGetData(znt::GetDataArgs::atPath(QStringLiteral("zntools/users/claire")))));
    znt::Auth auth(key);
    ASSERT_TRUE(run(auth.firebaseSignInAnonymously()));
    const std::optional<bj::value> record =
        run(znt::firebaseGetData(znt::GetDataArgs::atPath(QStringLiteral("zntools/users/claire"))));
    ASSERT_TRUE(record && record->is_object());
    EXPECT_EQ(znt::json::valueAsText(record->at("type")), QStringLiteral("Administrateur"));

    // A write reaches the state file.
    run(znt::firebaseUpdateData(bj::object{{"state", -1}}, QStringLiteral("zntools/users/hugo")));
    QFile saved(state);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const bj::value tree = znt::json::parse(saved.readAll());
    // The state file keeps the data under a top-level "database" key. The update changed only the
    // state field, so username is kept.
    EXPECT_EQ(tree.at_pointer("/database/zntools/users/hugo/state"), bj::value(-1));
    EXPECT_EQ(tree.at_pointer("/database/zntools/users/hugo/username"), bj::value("hugo"));
}

} // namespace
