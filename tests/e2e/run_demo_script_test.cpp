#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// Writes an executable shell script.
void script(const QString& path, const QByteArray& body)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write("#!/bin/sh\n" + body);
    f.close();
    f.setPermissions(f.permissions() | QFile::ExeOwner);
}

// The demo script with stand-ins of its tools: a cmake that does nothing, and a build folder
// whose stand-in announces made-up addresses and whose application writes down the
// environment it was started with.
TEST(RunDemoScript, TakesAnAbsoluteBuildFolderAndGivesTheApplicationItsOwnDocumentsFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString bin = dir.filePath(QStringLiteral("bin"));
    const QString build = dir.filePath(QStringLiteral("build")); // absolute
    const QString demo = dir.filePath(QStringLiteral("demo"));
    script(bin + QStringLiteral("/cmake"), "exit 0\n");
    script(build + QStringLiteral("/standin/znt-standin"),
           R"(echo '{"database":"http://127.0.0.1:1/","control":"http://127.0.0.1:1/control","sntp":"127.0.0.1:2"}')"
           "\nexec sleep 60\n");
    script(build + QStringLiteral("/src/app/znt-tools"), "env > \"$ZNT_DEMO_DIR/app.env\"\n");

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("BUILD_DIR"), build);
    env.insert(QStringLiteral("ZNT_DEMO_DIR"), demo);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess run;
    run.setProcessEnvironment(env);
    run.setWorkingDirectory(dir.path());
    run.start(QStringLiteral("bash"), {QStringLiteral(ZNT_SOURCE_DIR "/scripts/run-demo")});
    ASSERT_TRUE(run.waitForFinished(120000));
    ASSERT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    // It tells where the queued mails are listed.
    EXPECT_TRUE(run.readAllStandardOutput().contains("curl 'http://127.0.0.1:1/v1/projects/znt-demo/databases/(default)/documents/mail'"));

    // The application ran with the demo's config folder, whose user folders are the demo's own.
    QFile started(demo + QStringLiteral("/app.env"));
    ASSERT_TRUE(started.open(QIODevice::ReadOnly));
    QString config;
    for (const QByteArray& line : started.readAll().split('\n'))
        if (line.startsWith("XDG_CONFIG_HOME="))
            config = QString::fromUtf8(line.mid(int(qstrlen("XDG_CONFIG_HOME="))));
    EXPECT_EQ(config, demo + QStringLiteral("/config"));
    const bool had = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.toUtf8());
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (had)
        qputenv("XDG_CONFIG_HOME", saved);
    else
        qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(documents, demo + QStringLiteral("/documents"));
    EXPECT_TRUE(QFileInfo(documents).isDir());
}

} // namespace
