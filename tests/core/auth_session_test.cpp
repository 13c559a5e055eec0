/*
 * Tests sign-in, account reads and session calls of znt::Auth against a users tree that SetUp
 * seeds in the standin's database, awaiting each coroutine with run(). The AuthSession fixture
 * writes one account per edge case, and record() reads an account back from the live tree so a
 * test can see what a write left there. The standin's request log, injected faults and fixed clock
 * show which calls reach the database and with what. A last test, outside the fixture, checks that
 * the demo data file's accounts and the README's demo table name the same logins and passwords.
 */
#include "auth/auth.h"
#include "auth/password_hash.h"
#include "cloud/identity_client.h"
#include "error.h"
#include "json/json_value.h"
#include "json/json_writer.h"
#include "models/user.h"
#include "settings/secure_store.h"
#include "support/standin_fixture.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

using testing_support::run;
using znt::User;
namespace bj = boost::json;

class AuthSession : public testing_support::StandinTest {
protected:
    void SetUp() override
    {
        StandinTest::SetUp();
        // The hash is made at run time, so it is spliced into the JSON text below. It is also kept
        // in `hash` so the sign-in recording test can check that alice's stored value is still
        // exactly this one.
        hash = znt::hashPassword(QStringLiteral("Bon-Mot-1"));
        // One account per case of the sign-in table: key "Bob" holds username "bob", "num" stores
        // a number as its password, "deact" has state -1, "nostate" has none, "strstate" holds the
        // state as text, "legacy" keeps a clear-text password, and "text" is a plain string rather
        // than an object. Key order matters: getAllUsers is expected to list accounts in this
        // order and to stop at "text", the last key.
        const std::string tree = R"({"zntools":{"users":{
            "alice":{"username":"alice","password":")" + hash.toStdString() + R"(","type":"Analyste","state":0},
            "Bob":{"username":"bob","password":"x","state":0},
            "num":{"username":"num","password":1234},
            "deact":{"username":"deact","password":"pw","state":-1},
            "nostate":{"username":"nostate","password":"pw"},
            "strstate":{"username":"strstate","password":"pw","state":"0"},
            "legacy":{"username":"legacy","password":"clair","state":0},
            "text":"not an account"}}})";
        setDatabase(tree.c_str());
    }
    bj::value& record(const char* name)
    {
        // Returns a reference into the standin's live database section, so reads after a write see
        // the write; boost::json's at() throws if any level or the account is absent.
        return standin->section("database").at("zntools").at("users").at(name);
    }

    znt::Auth auth{standin::Standin::defaultWebApiKey()};
    QString hash;
};

TEST_F(AuthSession, SignInCheck)
{
    struct Case {
        const char* username;
        const char* password;
        bool accepted;
        bool clearText;
    };
    // Each row runs through both checkUsernameAndPassword and signInWithUsernameAndPassword, which
    // must agree on acceptance. clearText is true only for accepted rows whose stored password is
    // no hash, so the refused "Clair" row on the clear-text account reports false.
    const Case cases[] = {
        {"alice", "Bon-Mot-1", true, false},
        {"alice", "bon-mot-1", false, false},
        {"alice", "", false, false},
        {"Bob", "x", false, false},       // the stored name differs in letter case
        {"num", "1234", false, false},    // a number is no stored password
        {"deact", "pw", false, false},    // deactivated: refused like a wrong password
        {"nostate", "pw", true, true},    // no state counts as active
        {"strstate", "pw", true, true},
        {"legacy", "clair", true, true},  // clear text from before: compared as text
        {"legacy", "Clair", false, false},
        {"ghost", "pw", false, false},
        {"text", "pw", false, false},     // not an object: LOGIN ERROR, false
    };
    for (const Case& c : cases) {
        const auto check = run(auth.checkUsernameAndPassword(QString::fromUtf8(c.username), QString::fromUtf8(c.password)));
        EXPECT_EQ(check.accepted, c.accepted) << c.username << " / " << c.password;
        EXPECT_EQ(check.passwordIsClearText, c.clearText) << c.username;
        EXPECT_EQ(run(auth.signInWithUsernameAndPassword(QString::fromUtf8(c.username), QString::fromUtf8(c.password))),
                  c.accepted);
    }
}

TEST_F(AuthSession, NamesThatCannotBeKeysAndUnreachableDatabaseAreRefusedQuietly)
{
    standin->clearLog();
    // None of these names reach the database: both calls give up on them before any request, as
    // the empty log afterwards shows.
    for (const char* name : {"", "a/b", "a.b", "users#", ".."}) {
        EXPECT_FALSE(run(auth.signInWithUsernameAndPassword(QString::fromUtf8(name), QStringLiteral("pw")))) << name;
        EXPECT_EQ(run(auth.getUserInfos(QString::fromUtf8(name))), User::empty()) << name;
    }
    EXPECT_TRUE(standin->log().isEmpty()); // nothing was asked of the database

    // From here on, requests under /zntools/users are answered with status 503.
    standin->addFault(standin::Fault{.method = {}, .pathPrefix = QStringLiteral("/zntools/users"), .status = 503});
    // Sign-in turns the failure into a plain refusal, while the two reads throw znt::Error. A
    // reader can therefore tell an unreachable database apart from an unknown account, which gives
    // User::empty().
    EXPECT_FALSE(run(auth.signInWithUsernameAndPassword(QStringLiteral("alice"), QStringLiteral("Bon-Mot-1"))));
    EXPECT_THROW(run(auth.getUserInfos(QStringLiteral("alice"))), znt::Error);
    EXPECT_THROW(run(auth.getAllUsers()), znt::Error);
}

TEST_F(AuthSession, ReadingAccounts)
{
    const User alice = run(auth.getUserInfos(QStringLiteral("alice")));
    EXPECT_EQ(alice.username, QStringLiteral("alice"));
    EXPECT_EQ(alice.type, QStringLiteral("Analyste"));
    EXPECT_EQ(run(auth.getUserInfos(QStringLiteral("ghost"))), User::empty());
    EXPECT_THROW(run(auth.getUserInfos(QStringLiteral("text"))), znt::Error);

    // The walk stops at the entry that is not an object and keeps what came before.
    const QList<User> all = run(auth.getAllUsers());
    QStringList names;
    for (const User& u : all)
        names << u.username.value_or(QStringLiteral("?"));
    // "bob" rather than "Bob": each name comes from the stored username field, not from the key.
    EXPECT_EQ(names, (QStringList{"alice", "bob", "num", "deact", "nostate", "strstate", "legacy"}));

    setDatabase(R"({"other":1})");
    EXPECT_TRUE(run(auth.getAllUsers()).isEmpty());
}

TEST_F(AuthSession, RecordingASignInWritesIdAndNetworkTimeAndUpgradesAClearTextPassword)
{
    const qint64 epochMs = 1714990272345; // 2024-05-06 10:11:12.345 UTC
    standin->setClockFixed(epochMs);

    const znt::DateTime at = run(auth.recordSignIn(QStringLiteral("legacy"), QStringLiteral("uid-9"), QStringLiteral("clair")));
    EXPECT_FALSE(at.isUtc());
    EXPECT_LT(std::abs(at.toEpochMilliseconds() - epochMs), 1000); // the stand-in's clock, not the local one
    const bj::object& legacy = record("legacy").as_object();
    EXPECT_EQ(znt::json::valueAsText(legacy.at("userID")), QStringLiteral("uid-9"));
    EXPECT_EQ(znt::json::valueAsText(legacy.at("last_connection")), at.toString());
    const QString stored = znt::json::valueAsText(legacy.at("password"));
    EXPECT_TRUE(znt::isPasswordHash(stored));
    EXPECT_TRUE(znt::verifyPassword(stored, QStringLiteral("clair")));
    // One partial update holds all three.
    const QList<standin::LoggedRequest> writes = standin->requestsTo(QStringLiteral("/zntools/users/legacy"));
    // Exactly one request to the account's path, and it is a PATCH carrying the id, the time and
    // the new hash together.
    ASSERT_EQ(writes.size(), 1);
    EXPECT_EQ(writes[0].method, QByteArray("PATCH"));
    EXPECT_EQ(run(auth.checkUsernameAndPassword(QStringLiteral("legacy"), QStringLiteral("clair"))).passwordIsClearText, false);

    // A hashed account keeps its hash.
    run(auth.recordSignIn(QStringLiteral("alice"), QStringLiteral("uid-10"), std::nullopt));
    EXPECT_EQ(znt::json::valueAsText(record("alice").at("password")), hash);
}

TEST_F(AuthSession, AnonymousSignInGivesANewIdEachTimeAndKeepsTheClient)
{
    const std::optional<QString> first = run(auth.firebaseSignInAnonymously());
    ASSERT_TRUE(first);
    // The first successful sign-in leaves a client in the holder returned by
    // desktopFirebaseAuth(); the second sign-in reuses that same client yet gets a different id.
    ASSERT_TRUE(znt::desktopFirebaseAuth());
    const auto client = znt::desktopFirebaseAuth();
    const std::optional<QString> second = run(auth.firebaseSignInAnonymously());
    ASSERT_TRUE(second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(znt::desktopFirebaseAuth(), client);

    // Emptied so the effect of the failing sign-in below can be seen: with a key other than the
    // default one, sign-in fails and no client is kept.
    znt::desktopFirebaseAuth().reset();
    znt::Auth wrongKey(QStringLiteral("AIzaSyWrongKey00000000000000000000000000"));
    EXPECT_FALSE(run(wrongKey.firebaseSignInAnonymously()));
    EXPECT_FALSE(znt::desktopFirebaseAuth());
}

TEST_F(AuthSession, SignOutRemovesTheStoredLoginAndTheRememberedPasswordButNotTheUsername)
{
    znt::SecureStore& store = cloud->secureStore();
    // All four keys are written first, so each read after signOut tests what signOut removed
    // rather than a key that was never there.
    for (const char* k : {"username", "password", "keep_username", "keep_password"})
        ASSERT_TRUE(run(store.write(QString::fromUtf8(k), QStringLiteral("v"))));
    EXPECT_TRUE(run(auth.signOut()));
    EXPECT_FALSE(run(store.read(QStringLiteral("username"))));
    EXPECT_FALSE(run(store.read(QStringLiteral("password"))));
    EXPECT_FALSE(run(store.read(QStringLiteral("keep_password"))));
    EXPECT_TRUE(run(store.read(QStringLiteral("keep_username"))));
}

// The demo logins that the README and run-demo print are the ones the demo tree accepts.
TEST(DemoData, DocumentedLoginsMatchTheSeededAccounts)
{
    QFile file(QStringLiteral(ZNT_SOURCE_DIR "/demo/data.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    const bj::value tree = znt::json::parse(file.readAll());
    const bj::object& users = tree.at("database").at("zntools").at("users").as_object();
    struct Login {
        const char* username;
        const char* password;
        bool hashed;
        bool active;
    };
    // Each row gives the username, the password, whether it is stored hashed and whether the
    // account is active; marc is the deactivated one and nora keeps a clear-text password.
    const Login logins[] = {
        {"claire", "Admin-Demo-1", true, true}, {"hugo", "Analyste-Demo-2", true, true},
        {"ines", "Reparateur-Demo-3", true, true}, {"marc", "Ancien-Demo-4", true, false},
        {"nora", "Ancien-Clair-5", false, true}, {"elodie", "Elodie-Demo-6", true, true},
    };
    for (const Login& l : logins) {
        const User u = User::fromJson(users.at(l.username).as_object());
        ASSERT_TRUE(u.password) << l.username;
        EXPECT_EQ(znt::isPasswordHash(*u.password), l.hashed) << l.username;
        // verifyPassword is expected to accept nora's clear-text stored value as well as the
        // hashes.
        EXPECT_TRUE(znt::verifyPassword(*u.password, QString::fromUtf8(l.password))) << l.username;
        EXPECT_EQ(!u.isDeactivated(), l.active) << l.username;
    }

    // The README's demo table lists these logins, each with its password.
    QFile readme(QStringLiteral(ZNT_SOURCE_DIR "/README.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly | QIODevice::Text));
    // Matches a table row that opens with two back-quoted cells, capturing the login and the
    // password.
    static const QRegularExpression row(QStringLiteral("^\\| `([^`]+)` \\| `([^`]+)` \\|"));
    QStringList documented;
    bool inDemo = false;
    for (const QString& line : QString::fromUtf8(readme.readAll()).split(QLatin1Char('\n'))) {
        // Every level-two heading resets the flag, so only rows under the heading "## The demo"
        // count, up to the next such heading.
        if (line.startsWith(QLatin1String("## ")))
            inDemo = line == QLatin1String("## The demo");
        if (!inDemo)
            continue;
        if (const QRegularExpressionMatch m = row.match(line); m.hasMatch())
            documented << m.captured(1) + QStringLiteral(" / ") + m.captured(2);
    }
    QStringList seeded;
    for (const Login& l : logins)
        seeded << QString::fromUtf8(l.username) + QStringLiteral(" / ") + QString::fromUtf8(l.password);
    EXPECT_EQ(documented, seeded);
}

} // namespace
