#include "support/standin_fixture.h"

#include "auth/auth.h"
#include "error.h"
#include "json/json_writer.h"
#include "models/pivra/sponsorship/sponsorship_code.h"

#include <QTest>
#include <deque>

namespace {

namespace bj = boost::json;
using testing_support::run;

class SponsorshipReaders : public testing_support::StandinTest {
protected:
    // Shared by all tests; the race test builds its second workstation from the same key.
    znt::Auth auth{QStringLiteral("AIzaSyStandinKey0000000000000000000000")};

    // Draws the letters of `codes` one after another (A = 0 ... Z = 25).
    void drawCodes(const QStringList& codes) { drawCodes(auth, codes); }
    // Static so that a second Auth can be given its own queue; each Auth then draws from its own
    // letters.
    static void drawCodes(znt::Auth& auth, const QStringList& codes)
    {
        // Held through a shared pointer captured by value, so the queue stays alive for the random
        // source after drawCodes returns.
        auto letters = std::make_shared<std::deque<quint32>>();
        for (const QString& code : codes)
            for (QChar c : code)
                letters->push_back(quint32(c.unicode() - u'A'));
        auth.setRandomSource([letters](quint32 bound) {
            // Each draw must ask for one of 26 values, one per capital letter.
            EXPECT_EQ(bound, 26u);
            // Once the queue is empty every draw is 0, that is 'A'. The give-up test relies on
            // this to draw AAAAAA again and again.
            if (letters->empty())
                return quint32(0);
            quint32 v = letters->front();
            letters->pop_front();
            return v;
        });
    }
};

TEST_F(SponsorshipReaders, ReadsACodeWithItsUsesInStoredOrder)
{
    setDatabase(R"({"fonaro":{"sponsorship":{"sponsorship_codes":{"sc1":{
        "sponsorshipCodeID":"sc1","code":"ABCDEF","parentID":"u1",
        "children":{"zz":{"sponsorshipChildID":"other-id","state":1,"creation_date":"2024-01-02 10:00:00.000"},
                    "aa":{"sponsorshipChildID":"aa","state":"x"},
                    "mm":"not a use",
                    "bb":{"sponsorshipChildID":"bb"}},
        "max_children":-1,"amount_parent":5,"amount_children":"2.5","type":2.0,"details":"Un cadeau",
        "start_date":"2024-01-01 00:00:00.000","end_date":"bientôt"}}}}})");
    znt::SponsorshipCode s = run(auth.getSponsorshipCode(QStringLiteral("sc1")));
    EXPECT_EQ(s.code, QStringLiteral("ABCDEF"));
    EXPECT_EQ(s.parentID, QStringLiteral("u1"));
    // As a result, "bb" is dropped even though it is a valid record, because it comes after the
    // text.
    ASSERT_EQ(s.children.size(), 2); // the text ends the walk
    EXPECT_EQ(s.children[0].sponsorshipChildID, QStringLiteral("other-id")); // the stored id, not the key
    EXPECT_EQ(s.children[0].state, 1);
    EXPECT_TRUE(s.children[0].creation_date);
    EXPECT_EQ(s.children[1].sponsorshipChildID, QStringLiteral("aa"));
    // A state of "x" is not a number, so it reads as absent rather than failing the whole code.
    EXPECT_FALSE(s.children[1].state);
    EXPECT_EQ(s.max_children, -1);
    EXPECT_EQ(s.amount_parent, 5.0);
    EXPECT_EQ(s.amount_children, 2.5);
    // The type 2.0 is read as absent, and so is the end date "bientôt", while the text "2.5" above
    // was read as 2.5.
    EXPECT_FALSE(s.type);
    EXPECT_EQ(s.details, QStringLiteral("Un cadeau"));
    EXPECT_TRUE(s.start_date);
    EXPECT_FALSE(s.end_date);
    EXPECT_FALSE(s.creation_date);
}

TEST_F(SponsorshipReaders, NothingStoredGivesAnEmptyCodeAndAValueThatIsNoRecordFails)
{
    setDatabase(R"({"fonaro":{"sponsorship":{"sponsorship_codes":{"bad":[1,2]}}}})");
    znt::SponsorshipCode none = run(auth.getSponsorshipCode(QStringLiteral("missing")));
    // With nothing stored, every field serialises as null, the three dates as the text "null", and
    // children as an empty list.
    EXPECT_EQ(znt::json::toJson(none.toJson()),
              R"({"sponsorshipCodeID":null,"code":null,"parentID":null,"children":[],"max_children":null,)"
              R"("amount_parent":null,"amount_children":null,"type":null,"details":null,"start_date":"null",)"
              R"("end_date":"null","creation_date":"null"})");
    // Unlike a missing entry, an array stored where a record is expected is an error.
    EXPECT_THROW(run(auth.getSponsorshipCode(QStringLiteral("bad"))), znt::Error);
    // Cleared so that the check below sees only what the refused id caused.
    standin->clearLog();
    EXPECT_FALSE(run(auth.getSponsorshipCode(QStringLiteral("../x"))).code); // refused: no request
    EXPECT_TRUE(standin->log().isEmpty());
}

TEST_F(SponsorshipReaders, GeneratorRedrawsATakenCodeAndRegistersTheFreeOne)
{
    // TAKENA's entry holds an empty value and still counts as taken.
    setDatabase(R"({"fonaro":{"sponsorship":{"sponsorship_codes_list":{"TAKENA":"","OTHERS":"sc-old"}}}})");
    drawCodes({"TAKENA", "FREEBC"});
    const QString code = run(auth.generateRandomSponsorshipCode(QStringLiteral("sc-new")));
    EXPECT_EQ(code, QStringLiteral("FREEBC"));
    const auto& log = standin->log();
    // Two look-ups, one per draw, then one write.
    ASSERT_EQ(log.size(), 3);
    EXPECT_EQ(log[0].target, "/fonaro/sponsorship/sponsorship_codes_list/TAKENA.json?");
    EXPECT_EQ(log[1].target, "/fonaro/sponsorship/sponsorship_codes_list/FREEBC.json?");
    // Registered only while still absent: the write names the tag of the empty entry.
    EXPECT_EQ(log[2].method, "PUT");
    // Unlike the look-ups above, the write's target has no query part.
    EXPECT_EQ(log[2].target, "/fonaro/sponsorship/sponsorship_codes_list/FREEBC.json");
    EXPECT_EQ(log[2].body, R"("sc-new")");
    EXPECT_FALSE(log[2].header("if-match").isEmpty());
    EXPECT_EQ(databaseJson(),
              R"({"fonaro":{"sponsorship":{"sponsorship_codes_list":{"TAKENA":"","OTHERS":"sc-old","FREEBC":"sc-new"}}}})");
}

TEST_F(SponsorshipReaders, TwoWorkstationsDrawingOneCodeAtOnceNeverBothRegisterIt)
{
    setDatabase(R"({"fonaro":{"sponsorship":{"sponsorship_codes_list":{"OTHERS":"sc-old"}}}})");
    znt::Auth other(auth.webApiKey());
    drawCodes({"SAMEAA", "FIRSTB"});
    drawCodes(other, {"SAMEAA"});
    // The first workstation's look-up is answered only after the second one has registered
    // the same code: it saw the code free, and must draw again.
    standin->addFault(standin::Fault{.method = "GET", .pathPrefix = "/fonaro/sponsorship/sponsorship_codes_list",
                                     .hold = true, .remaining = 1});
    QCoro::Task<QString> late = auth.generateRandomSponsorshipCode(QStringLiteral("sc-first"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return standin->log().size() == 1; }, 5000));
    // The second workstation finds SAMEAA free and registers it while the first one's answer is
    // still held.
    EXPECT_EQ(run(other.generateRandomSponsorshipCode(QStringLiteral("sc-second"))), QStringLiteral("SAMEAA"));
    standin->releaseHeldAnswers();
    // The first workstation ends with FIRSTB, the next letters in its queue, and SAMEAA keeps the
    // second workstation's id.
    EXPECT_EQ(run(std::move(late)), QStringLiteral("FIRSTB"));
    EXPECT_EQ(databaseJson(), R"({"fonaro":{"sponsorship":{"sponsorship_codes_list":)"
                              R"({"OTHERS":"sc-old","SAMEAA":"sc-second","FIRSTB":"sc-first"}}}})");
}

TEST_F(SponsorshipReaders, ARegistrationWhoseAnswerWasLostIsTheCodeRegistered)
{
    // The first copy lands and its answer is lost; the network layer's resend meets the entry
    // it had just made.
    setDatabase(R"({"fonaro":{"sponsorship":{"sponsorship_codes_list":{"OTHERS":"sc-old"}}}})");
    drawCodes({"LOSTAB", "SECOND"});
    // With remaining set to 1, only the first PUT of LOSTAB loses its answer.
    standin->addFault(standin::Fault{.method = "PUT", .pathPrefix = "/fonaro/sponsorship/sponsorship_codes_list/LOSTAB",
                                     .remaining = 1, .dropAnswer = true});
    // The resend finds the entry already holding "sc-new", so LOSTAB is returned and SECOND is
    // never registered.
    EXPECT_EQ(run(auth.generateRandomSponsorshipCode(QStringLiteral("sc-new"))), QStringLiteral("LOSTAB"));
    EXPECT_EQ(databaseJson(), R"({"fonaro":{"sponsorship":{"sponsorship_codes_list":{"OTHERS":"sc-old","LOSTAB":"sc-new"}}}})");
}

TEST_F(SponsorshipReaders, GeneratorGivesUpAfterBoundedDrawsAndWritesNothing)
{
    setDatabase(R"({"fonaro":{"sponsorship":{"sponsorship_codes_list":{"AAAAAA":"sc-old"}}}})");
    drawCodes({}); // every draw gives "AAAAAA"
    EXPECT_THROW(run(auth.generateRandomSponsorshipCode(QStringLiteral("sc-new"))), znt::Error);
    // The generator stops after 50 draws, one look-up each, and makes no write.
    EXPECT_EQ(standin->log().size(), 50);
    for (const auto& r : standin->log())
        EXPECT_EQ(r.method, "GET");
}

TEST_F(SponsorshipReaders, DefaultGeneratorDrawsSixCapitalLetters)
{
    // Real random draws this time. Five codes out of 26^6 = 308,915,776 possibilities should all
    // differ, so a repeat is very unlikely by chance.
    QSet<QString> seen;
    for (int i = 0; i < 5; ++i) {
        const QString code = run(auth.generateRandomSponsorshipCode(QStringLiteral("sc-%1").arg(i)));
        ASSERT_EQ(code.size(), 6);
        for (QChar c : code)
            EXPECT_TRUE(c >= QLatin1Char('A') && c <= QLatin1Char('Z')) << code.toStdString();
        seen.insert(code);
    }
    EXPECT_EQ(seen.size(), 5);
}

TEST_F(SponsorshipReaders, AFailedLookUpFailsTheCallBeforeAnythingIsWritten)
{
    // Every request under /fonaro/sponsorship is answered with status 503.
    standin->addFault(standin::Fault{.pathPrefix = QStringLiteral("/fonaro/sponsorship"), .status = 503});
    EXPECT_THROW(run(auth.generateRandomSponsorshipCode(QStringLiteral("sc-new"))), znt::Error);
    // Exactly one request: the failed look-up leads to no second draw and no write.
    ASSERT_EQ(standin->log().size(), 1);
    EXPECT_EQ(standin->log()[0].method, "GET");
}

} // namespace
