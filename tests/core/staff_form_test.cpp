#include "auth/staff_form.h"
#include "cloud/own_record.h"
#include "json/json_writer.h"
#include "support/standin_fixture.h"

#include <gtest/gtest.h>
#include <QTest>
#include <set>

namespace {

using namespace znt;

TEST(StaffForm, UsernameDerivation)
{
    struct Case {
        const char* first;
        const char* last;
        std::optional<QString> username;
    } cases[] = {
        {"Jean Luc", "martin", QString("jean_lucM")},
        {"Hélène", "Petit", QString("heleneP")},
        {"Éric", "Émond", QString("ericÉ")},  // the initial is only upper-cased
        {"O'Neil", "ray", QString("o_neilR")},
        {"Anna", " smith", QString("anna ")}, // a blank initial, trimmed away by the save
        {"Anna", "", std::nullopt},
        {"", "Smith", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(deriveUsername(QString::fromUtf8(c.first), QString::fromUtf8(c.last)), c.username) << c.first;
}

TEST(StaffForm, ChecksInOrderWithTheirMessages)
{
    const StaffFormValues full{"Jean", "Martin", "jeanM", "abc", "Analyste", 0};
    struct Case {
        StaffFormValues values;
        bool passwordRequired;
        std::optional<QString> message;
    } cases[] = {
        {{}, true, QString("Le prénom de l'utilisateur est invalide.")},
        {{"  ", "Martin", "jeanM", "abc", "Analyste"}, true, QString("Le prénom de l'utilisateur est invalide.")},
        {{"Jean", "", "", "", ""}, true, QString("Le nom de famille de l'utilisateur est invalide.")},
        {{"Jean", "Martin", " ", "", ""}, true, QString("L'identifiant de l'utilisateur est invalide.")},
        {{"J.R.", "Martin", "j.r.M", "abc", "Analyste"}, true, QString("L'identifiant de l'utilisateur est invalide.")},
        {{"Jean", "Martin", "jean/M", "abc", "Analyste"}, true, QString("L'identifiant de l'utilisateur est invalide.")},
        {{"Jean", "Martin", "jeanM", "", ""}, true, QString("Le mot de passe de l'utilisateur est invalide.")},
        {{"Jean", "Martin", "jeanM", " ", "Analyste"}, true, QString("Le mot de passe de l'utilisateur est invalide.")},
        {{"Jean", "Martin", "jeanM", "  ", ""}, true, QString("Le type d'utilisateur est invalide.")},
        {full, true, std::nullopt},
        // Edit mode: an empty field keeps the stored password; a typed one is checked.
        {{"Jean", "Martin", "jeanM", "", "Analyste"}, false, std::nullopt},
        {{"Jean", "Martin", "jeanM", " ", "Analyste"}, false, QString("Le mot de passe de l'utilisateur est invalide.")},
        {{"Jean", "Martin", "jeanM", "", ""}, false, QString("Le type d'utilisateur est invalide.")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(staffFormError(c.values, c.passwordRequired), c.message) << c.values.username.toStdString();
}

TEST(StaffForm, RecordUpdateKeysInOrder)
{
    const StaffFormValues v{" Jean ", "Martin ", "jeanM", "  ", "Réparateur", -1};
    EXPECT_EQ(json::toJson(staffRecordUpdate(v, QString("$argon2id$hash"))),
              R"({"username":"jeanM","password":"$argon2id$hash","firstname":"Jean","lastname":"Martin","type":"Réparateur","state":-1})");
    // The stored password kept: no password key.
    EXPECT_EQ(json::toJson(staffRecordUpdate(v, std::nullopt)),
              R"({"username":"jeanM","firstname":"Jean","lastname":"Martin","type":"Réparateur","state":-1})");
}

TEST(StaffForm, RecordPathOnlyForAUsableUsername)
{
    EXPECT_EQ(staffRecordPath(QString("jeanM")), QString("zntools/users/jeanM"));
    for (const std::optional<QString>& bad : {std::optional<QString>(), std::optional<QString>(""), std::optional<QString>(".."),
                                              std::optional<QString>("a/b"), std::optional<QString>("x.y")})
        EXPECT_EQ(staffRecordPath(bad), std::nullopt);
}

TEST(StaffForm, GeneratedPasswordsUseTheAlphabetUniformly)
{
    const QString alphabet = "AaBbCcDdEeFfGgHhIiJjKkLlMmNnOoPpQqRrSsTtUuVvWwXxYyZz1234567890";
    std::map<QChar, int> seen;
    std::set<QString> distinct;
    for (int i = 0; i < 2000; ++i) {
        const QString p = generateStaffPassword();
        ASSERT_EQ(p.size(), 8);
        distinct.insert(p);
        for (QChar c : p) {
            ASSERT_TRUE(alphabet.contains(c));
            ++seen[c];
        }
    }
    EXPECT_EQ(distinct.size(), 2000u);
    EXPECT_EQ(seen.size(), 62u);
    // 16,000 draws: about 258 per character; a skewed draw (e.g. modulo bias) leaves the band.
    for (const auto& [c, n] : seen)
        EXPECT_TRUE(n > 180 && n < 340) << QString(c).toStdString() << " " << n;
}

using StaffCreation = testing_support::StandinTest;

TEST_F(StaffCreation, TwoAdministratorsCreatingOneUsernameAtOnceNeverBothSucceed)
{
    setDatabase(R"({"zntools":{"users":{"dora":{"username":"dora"}}}})");
    const StaffFormValues first{"Jean", "Martin", "jeanM", "Premier-1", "Analyste", 0};
    const StaffFormValues second{"Jeanne", "Moreau", "jeanM", "Second-22", "Réparateur", 0};
    // The first administrator's look-up is answered only after the second one has created the
    // account: it saw the name free, and its write must not land.
    standin->addFault(standin::Fault{.method = "GET", .pathPrefix = "/zntools/users/jeanM", .hold = true, .remaining = 1});
    QCoro::Task<bool> late = createStaffRecord(first, QStringLiteral("hash-1"), "s-1", std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return standin->log().size() == 1; }, 5000));
    EXPECT_TRUE(testing_support::run(createStaffRecord(second, QStringLiteral("hash-2"), "s-2", std::nullopt)));
    standin->releaseHeldAnswers();
    EXPECT_FALSE(testing_support::run(std::move(late)));
    EXPECT_EQ(databaseJson(), R"({"zntools":{"users":{"dora":{"username":"dora"},"jeanM":)"
                                  + json::toJson(markedBySending(staffRecordUpdate(second, QStringLiteral("hash-2")), "s-2")) + "}}}");

    // A name nobody holds is created; a name taken is refused without a write.
    EXPECT_TRUE(testing_support::run(createStaffRecord({"Ana", "Lopez", "anaL", "", "Analyste", 0}, std::nullopt, "s-3", std::nullopt)));
    standin->clearLog();
    EXPECT_FALSE(testing_support::run(createStaffRecord({"Ana", "Lima", "anaL", "x", "Analyste", 0}, std::nullopt, "s-4", std::nullopt)));
    ASSERT_EQ(standin->log().size(), 1);
    EXPECT_EQ(standin->log()[0].method, "GET");
}

TEST_F(StaffCreation, AWriteWhoseAnswerWasLostIsTheAccountCreatedNotANameTaken)
{
    // The write landed but its answer was lost: the network layer's resend gets 412, and the
    // record then found is the one written here.
    standin->addFault(standin::Fault{.method = "PUT", .pathPrefix = "/zntools/users/paulD", .remaining = 1, .dropAnswer = true});
    standin->clearLog();
    const StaffFormValues paul{"Paul", "Durand", "paulD", "Troisieme-3", "Analyste", 0};
    EXPECT_TRUE(testing_support::run(createStaffRecord(paul, QStringLiteral("hash-3"), "s-5", std::nullopt)));
    QStringList sent;
    for (const standin::LoggedRequest& r : standin->log())
        sent << QString::fromUtf8(r.method);
    EXPECT_EQ(sent, (QStringList{"GET", "PUT", "PUT", "GET"}));
    const auto written = testing_support::run(cloud->database().get(QStringLiteral("zntools/users/paulD")));
    ASSERT_TRUE(written);
    EXPECT_EQ(json::toJson(*written), json::toJson(markedBySending(staffRecordUpdate(paul, QStringLiteral("hash-3")), "s-5")));
}

TEST_F(StaffCreation, ItsOwnRecordFoundStoredIsTheAccountCreated)
{
    const StaffFormValues sent{"Paul", "Durand", "paulD", "Quatre-4", "Analyste", 0};
    const boost::json::value first = markedBySending(staffRecordUpdate(sent, QStringLiteral("hash-4")), "s-1");
    StaffFormValues changed = sent;
    changed.role = QStringLiteral("Réparateur");
    struct Case {
        const char* name;
        boost::json::value stored;
        StaffFormValues values;
        std::optional<QString> lastUnsettled;
        std::vector<boost::json::value> own;
        bool created;
        bool written;
    };
    const Case cases[] = {
        // An earlier call's write landed and its answer was lost: the same record sent again.
        {"the same record", first, sent, "s-1", {first}, true, false},
        // Stored by a sending before the last unsettled one, whose copy may still be on its way:
        // written again under the tag read, which that copy then no longer matches.
        {"the same record, a later sending unsettled since", first, sent, "s-2", {first}, true, true},
        // The role changed since: the form's own earlier record gives way to it.
        {"an earlier record of the form", first, changed, "s-1", {first}, true, true},
        {"another's record", first, changed, std::nullopt, {}, false, false},
        {"another's record with the same values", staffRecordUpdate(sent, QStringLiteral("hash-4")), sent, std::nullopt, {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setDatabase((R"({"zntools":{"users":{"paulD":)" + json::toJson(c.stored) + "}}}").c_str());
        standin->clearLog();
        EXPECT_EQ(testing_support::run(createStaffRecord(c.values, QStringLiteral("hash-4"), "s-3", c.lastUnsettled, c.own)), c.created);
        bool written = false;
        for (const standin::LoggedRequest& r : standin->log())
            written = written || r.method != "GET";
        EXPECT_EQ(written, c.written);
        const auto stored = testing_support::run(cloud->database().get(QStringLiteral("zntools/users/paulD")));
        ASSERT_TRUE(stored);
        EXPECT_EQ(*stored, c.written ? markedBySending(staffRecordUpdate(c.values, QStringLiteral("hash-4")), "s-3") : c.stored);
    }
}

} // namespace
