#include "auth/page_access.h"
#include "auth/password_hash.h"
#include "json/json_value.h"
#include "models/user.h"

#include <argon2.h>
#include <gtest/gtest.h>

namespace {

using znt::User;

User read(const char* json) { return User::fromJson(znt::json::parse(std::string_view(json)).as_object()); }

TEST(UserRecord, TextFormListsEveryFieldButThePasswordWithABlankLineBeforeOdooClient)
{
    const User u = read(R"({"userID":"uid-1","username":"jdupont","password":"secret","firstname":"Jean",
        "lastname":"Dupont","type":"Analyste","state":0,"last_connection":"2024-03-05 09:07:03.045"})");
    EXPECT_EQ(u.toString().toStdString(),
              "userID : uid-1\nusername : jdupont\nfirstname : Jean\nlastname : Dupont\ntype : Analyste\n"
              "state : 0\nlast_connection : 2024-03-05 09:07:03.045\n\nodoo_client : null");
    EXPECT_EQ(User::empty().toString().toStdString(),
              "userID : null\nusername : null\nfirstname : null\nlastname : null\ntype : null\n"
              "state : null\nlast_connection : null\n\nodoo_client : null");
}

TEST(UserRecord, EachFieldIsReadOnItsOwn)
{
    // A bad value leaves only its own field absent.
    const User u = read(R"({"userID":12,"username":"a","password":1234,"firstname":null,"lastname":"L",
        "type":"Réparateur","state":"0","last_connection":"hier"})");
    EXPECT_FALSE(u.userID);
    EXPECT_EQ(u.username, QStringLiteral("a"));
    EXPECT_FALSE(u.password); // a number is no stored password
    EXPECT_FALSE(u.firstname);
    EXPECT_EQ(u.lastname, QStringLiteral("L"));
    EXPECT_EQ(u.type, QStringLiteral("Réparateur"));
    EXPECT_EQ(u.state, 0);
    EXPECT_FALSE(u.last_connection);

    struct Case {
        const char* json;
        std::optional<qint64> state;
        bool deactivated;
    };
    const Case cases[] = {
        {R"({"state":-1})", -1, true},
        {R"({"state":1.5})", std::nullopt, false},
        {R"({"state":12.0})", std::nullopt, false},
        {R"({"state":"abc"})", std::nullopt, false},
        {R"({})", std::nullopt, false},
    };
    for (const Case& c : cases) {
        const User v = read(c.json);
        EXPECT_EQ(v.state, c.state) << c.json;
        EXPECT_EQ(v.isDeactivated(), c.deactivated) << c.json;
    }
    const User dated = read(R"({"last_connection":"2024-03-05 09:07:03.045"})");
    ASSERT_TRUE(dated.last_connection);
    EXPECT_FALSE(dated.last_connection->isUtc());
    EXPECT_EQ(dated.last_connection->toString(), QStringLiteral("2024-03-05 09:07:03.045"));
}

TEST(PasswordHash, HashesVerifyAndClearTextComparesExactly)
{
    const QString hash = znt::hashPassword(QStringLiteral("Motdepasse1!"));
    EXPECT_TRUE(hash.startsWith(QStringLiteral("$argon2id$v=19$m=19456,t=2,p=1$"))) << hash.toStdString();
    EXPECT_TRUE(znt::isPasswordHash(hash));
    EXPECT_NE(znt::hashPassword(QStringLiteral("Motdepasse1!")), hash); // a fresh salt each time
    EXPECT_TRUE(znt::verifyPassword(hash, QStringLiteral("Motdepasse1!")));
    EXPECT_FALSE(znt::verifyPassword(hash, QStringLiteral("motdepasse1!")));
    EXPECT_FALSE(znt::verifyPassword(hash, hash)); // the hash itself is not the password

    EXPECT_FALSE(znt::isPasswordHash(QStringLiteral("clair123")));
    EXPECT_FALSE(znt::isPasswordHash(QStringLiteral("$argon2id$broken")));
    EXPECT_TRUE(znt::verifyPassword(QStringLiteral("clair123"), QStringLiteral("clair123")));
    EXPECT_FALSE(znt::verifyPassword(QStringLiteral("clair123"), QStringLiteral("Clair123")));
    EXPECT_FALSE(znt::verifyPassword(QStringLiteral(""), QStringLiteral("x")));
}

// A stored hash of "pw" made with the given costs, as another program could have written it.
QString hashWithCosts(uint32_t m, uint32_t t, uint32_t p)
{
    const char salt[] = "0123456789abcdef";
    char encoded[256];
    EXPECT_EQ(argon2id_hash_encoded(t, m, p, "pw", 2, salt, 16, 32, encoded, sizeof encoded), ARGON2_OK);
    return QString::fromLatin1(encoded);
}

TEST(PasswordHash, CostsAskedByTheStoredHashAreBounded)
{
    struct Case {
        QString stored;
        bool accepted; // "pw" signs in
    };
    const Case cases[] = {
        // At the bounds: 64 MiB, 10 passes, 4 lanes
        {hashWithCosts(65536, 1, 1), true},
        {hashWithCosts(32, 10, 4), true},
        // Just past them: a real hash of the right password, still refused
        {hashWithCosts(65537, 1, 1), false},
        {hashWithCosts(8, 11, 1), false},
        {hashWithCosts(40, 1, 5), false},
        // Costs no one could wait for, or that do not even fit a number: refused at once
        {QStringLiteral("$argon2id$v=19$m=19456,t=4000000000,p=1$MDEyMzQ1Njc4OWFiY2RlZg$aGFzaA"), false},
        {QStringLiteral("$argon2id$v=19$m=4000000000,t=2,p=1$MDEyMzQ1Njc4OWFiY2RlZg$aGFzaA"), false},
        {QStringLiteral("$argon2id$v=19$m=19456,t=2,p=99999999999999999999999$MDEyMzQ1Njc4OWFiY2RlZg$aGFzaA"), false},
        {QStringLiteral("$argon2id$v=19$m=19456,t=0,p=1$MDEyMzQ1Njc4OWFiY2RlZg$aGFzaA"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        EXPECT_TRUE(znt::isPasswordHash(c.stored)); // never taken for a clear-text password
        EXPECT_EQ(znt::verifyPassword(c.stored, QStringLiteral("pw")), c.accepted);
        EXPECT_FALSE(znt::verifyPassword(c.stored, c.stored));
    }
}

} // namespace
