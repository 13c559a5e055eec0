#include "settings/secure_store.h"
#include "support/printers.h"
#include "support/run_task.h"

#include <gtest/gtest.h>
#include <functional>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <sys/stat.h>

namespace {

using testing_support::run;
using znt::SecureStore;

// The permission bits of a file, as the system holds them.
int mode(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

class SecureStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString folder() const { return dir.filePath(QStringLiteral("prefs")); }
    QStringList files() const { return QDir(folder()).entryList(QDir::Files | QDir::Hidden); }
    // Every byte the store left on disk.
    QByteArray allBytes() const
    {
        QByteArray out;
        for (const QString& name : files()) {
            QFile f(QDir(folder()).filePath(name));
            EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
            out += f.readAll();
        }
        return out;
    }
    QString dataFile() const
    {
        for (const QString& name : files())
            if (name.endsWith(QLatin1String(".enc")))
                return QDir(folder()).filePath(name);
        return {};
    }
    QString keyFile() const
    {
        for (const QString& name : files())
            if (name.endsWith(QLatin1String(".key")))
                return QDir(folder()).filePath(name);
        return {};
    }

    QTemporaryDir dir;
};

TEST_F(SecureStoreTest, FileStoreKeepsValuesAcrossReopening)
{
    const QString login = QStringLiteral("{\"user\":\"Zoé\",\"note\":\"a\\\"b\\n\"}");
    {
        auto store = SecureStore::openFile(folder());
        EXPECT_EQ(run(store->read(QStringLiteral("username"))), std::nullopt);
        EXPECT_TRUE(run(store->remove(QStringLiteral("username")))); // nothing to remove is no failure
        EXPECT_TRUE(run(store->write(QStringLiteral("username"), QStringLiteral("first"))));
        EXPECT_TRUE(run(store->write(QStringLiteral("username"), QStringLiteral("jeanne.dupont"))));
        EXPECT_TRUE(run(store->write(QStringLiteral("keep_username"), login)));
        EXPECT_TRUE(run(store->write(QStringLiteral("password"), QStringLiteral("Pâte-à-crêpes 42!"))));
        EXPECT_TRUE(run(store->write(QStringLiteral("empty"), QString())));
        EXPECT_EQ(run(store->read(QStringLiteral("username"))), QStringLiteral("jeanne.dupont"));
        EXPECT_TRUE(run(store->remove(QStringLiteral("password"))));
        EXPECT_EQ(run(store->read(QStringLiteral("password"))), std::nullopt);
        EXPECT_EQ(run(store->read(QStringLiteral("Username"))), std::nullopt); // keys are exact
    }
    auto reopened = SecureStore::openFile(folder());
    EXPECT_EQ(run(reopened->read(QStringLiteral("username"))), QStringLiteral("jeanne.dupont"));
    EXPECT_EQ(run(reopened->read(QStringLiteral("keep_username"))), login);
    EXPECT_EQ(run(reopened->read(QStringLiteral("empty"))), QString());
    EXPECT_EQ(run(reopened->read(QStringLiteral("password"))), std::nullopt);
}

TEST_F(SecureStoreTest, NothingOnDiskIsClearTextAndOnlyTheUserCanReadIt)
{
    auto store = SecureStore::openFile(folder());
    const QString secret = QStringLiteral("Secret-Pässword-1234");
    ASSERT_TRUE(run(store->write(QStringLiteral("password"), secret)));
    ASSERT_TRUE(run(store->write(QStringLiteral("keep_password"), QStringLiteral("\"%1\"").arg(secret))));

    const QByteArray bytes = allBytes();
    ASSERT_FALSE(bytes.isEmpty());
    for (const QByteArray& clear : {secret.toUtf8(), secret.toLatin1(), QByteArray("Secret-P"), QByteArray("1234"),
                                    QByteArray("keep_password"), QByteArray("password")}) {
        EXPECT_FALSE(bytes.contains(clear)) << clear.toStdString();
        EXPECT_FALSE(bytes.toLower().contains(clear.toLower())) << clear.toStdString();
    }
    // Two writes of the same value do not give the same bytes (a fresh nonce each time).
    QFile before(dataFile());
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray first = before.readAll();
    before.close();
    ASSERT_TRUE(run(store->write(QStringLiteral("password"), secret)));
    QFile after(dataFile());
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_NE(after.readAll(), first);

    ASSERT_FALSE(keyFile().isEmpty());
    EXPECT_EQ(QFileInfo(keyFile()).size(), 32);
    EXPECT_EQ(mode(keyFile()), 0600);
    EXPECT_EQ(mode(dataFile()), 0600);
    EXPECT_EQ(mode(folder()), 0700);
}

TEST_F(SecureStoreTest, ADamagedFileReadsAsNothingAndCanBeWrittenAgain)
{
    struct Case {
        const char* what;
        std::function<void(QByteArray& data, QByteArray& key)> damage;
    };
    const Case cases[] = {
        {"one bit of the cipher text flipped", [](QByteArray& d, QByteArray&) { d[d.size() - 1] = char(d[d.size() - 1] ^ 1); }},
        {"one bit of the tag flipped", [](QByteArray& d, QByteArray&) { d[20] = char(d[20] ^ 0x80); }},
        {"one bit of the nonce flipped", [](QByteArray& d, QByteArray&) { d[6] = char(d[6] ^ 1); }},
        {"cut short", [](QByteArray& d, QByteArray&) { d.truncate(10); }},
        {"emptied", [](QByteArray& d, QByteArray&) { d.clear(); }},
        {"replaced by clear text", [](QByteArray& d, QByteArray&) { d = R"({"password":"x"})"; }},
        {"another key", [](QByteArray&, QByteArray& k) { k[0] = char(k[0] ^ 1); }},
        {"key cut short", [](QByteArray&, QByteArray& k) { k.chop(1); }},
    };
    for (const Case& c : cases) {
        QDir(folder()).removeRecursively();
        {
            auto store = SecureStore::openFile(folder());
            ASSERT_TRUE(run(store->write(QStringLiteral("password"), QStringLiteral("x"))));
        }
        QFile data(dataFile()), key(keyFile());
        ASSERT_TRUE(data.open(QIODevice::ReadWrite) && key.open(QIODevice::ReadWrite)) << c.what;
        QByteArray d = data.readAll(), k = key.readAll();
        c.damage(d, k);
        data.resize(0);
        data.seek(0);
        data.write(d);
        data.close();
        key.resize(0);
        key.seek(0);
        key.write(k);
        key.close();

        auto store = SecureStore::openFile(folder());
        EXPECT_EQ(run(store->read(QStringLiteral("password"))), std::nullopt) << c.what;
        EXPECT_TRUE(run(store->write(QStringLiteral("username"), QStringLiteral("y")))) << c.what;
        EXPECT_EQ(run(store->read(QStringLiteral("username"))), QStringLiteral("y")) << c.what;
        EXPECT_EQ(run(SecureStore::openFile(folder())->read(QStringLiteral("username"))), QStringLiteral("y")) << c.what;
    }
}

TEST_F(SecureStoreTest, AutoWithoutAKeyringFallsBackToTheFileSoon)
{
    // No session bus to ask: whatever this machine has, no keyring can answer.
    const QByteArray savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir.filePath(QStringLiteral("no-bus")).toUtf8());
    QElapsedTimer timer;
    timer.start();
    auto store = run(SecureStore::open(QStringLiteral("auto"), QStringLiteral("znt-tools-test"), folder()));
    const qint64 elapsed = timer.elapsed();
    if (savedBus.isEmpty())
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus);

    ASSERT_NE(store, nullptr);
    EXPECT_LT(elapsed, 5000);
    ASSERT_TRUE(run(store->write(QStringLiteral("username"), QStringLiteral("jeanne"))));
    EXPECT_FALSE(dataFile().isEmpty()) << "the value went to the encrypted file";
    EXPECT_EQ(run(SecureStore::openFile(folder())->read(QStringLiteral("username"))), QStringLiteral("jeanne"));

    // "file" never asks a keyring.
    timer.restart();
    auto file = run(SecureStore::open(QStringLiteral("file"), QStringLiteral("znt-tools-test"), folder()));
    EXPECT_LT(timer.elapsed(), 500);
    EXPECT_EQ(run(file->read(QStringLiteral("username"))), QStringLiteral("jeanne"));
}

} // namespace
