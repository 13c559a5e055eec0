#include "support/local_zone.h"
#include "support/printers.h"
#include "support/standin_fixture.h"

#include "error.h"
#include "models/pivra/customer.h"
#include "tradein/contract_number.h"
#include "util/global_values.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <vector>

namespace {

using testing_support::failureOf;
using testing_support::run;
using znt::DateTime;
namespace bj = boost::json;

// Faults are matched by path prefix, so a fault on this prefix hits every request under the tree,
// both counters included.
const QString kRavelin = QStringLiteral("/ravelin/");


// Draws a buyback number from the stored text. It returns the message of the znt::Error that is
// thrown, or nullopt when the text was accepted; an accepted number is discarded.
std::optional<QString> refusalOf(const char* stored, const DateTime& now)
{
    try {
        znt::nextContractNumber(QString::fromUtf8(stored), now, false);
    } catch (const znt::Error& e) {
        return e.message();
    }
    return std::nullopt;
}

TEST(ContractNumber, FollowsTheStoredNumberWithinTheMonthAndRestartsInANewOne)
{
    // The default zone is the one the "local calendar" case depends on: 23:30 UTC on 31 March must
    // already fall in April there.
    testing_support::LocalZone brussels;
    // Ten in the morning on 5 March is far from any month edge, so only the stored text decides
    // between continuing and restarting.
    const DateTime march = DateTime::local(2024, 3, 5, 10, 0);
    struct Case {
        const char* what;
        std::optional<QString> stored;
        DateTime now;
        bool donation;
        // The expected result. Sequences are padded to four digits and keep growing past them:
        // 9999 is followed by 10000, never by 0000.
        const char* number;
    } cases[] = {
        {"nothing stored", std::nullopt, march, false, "S-202403-0001"},
        {"same month", QStringLiteral("S-202403-0041"), march, false, "S-202403-0042"},
        {"last month", QStringLiteral("S-202402-0153"), march, false, "S-202403-0001"},
        {"same month last year", QStringLiteral("S-202303-0041"), march, false, "S-202403-0001"},
        {"across the new year", QStringLiteral("S-202312-0044"), DateTime::local(2024, 1, 2, 9, 0), false, "S-202401-0001"},
        {"past four digits", QStringLiteral("S-202403-9999"), march, false, "S-202403-10000"},
        {"five digits go on", QStringLiteral("S-202403-10000"), march, false, "S-202403-10001"},
        {"donation", QStringLiteral("SD-202403-0002"), march, true, "SD-202403-0003"},
        {"donation, nothing stored", std::nullopt, march, true, "SD-202403-0001"},
        // The month is the local one: 23:30 UTC on 31 March is already April in Brussels.
        {"local calendar", QStringLiteral("S-202403-0041"), DateTime::utc(2024, 3, 31, 23, 30), false, "S-202404-0001"},
        // Only the sequence of the current month has to be a number.
        {"old month, odd sequence", QStringLiteral("S-202402-x"), march, false, "S-202403-0001"},
        {"extra parts", QStringLiteral("S-202403-0041-b"), march, false, "S-202403-0042"},
        // A counter never goes back: a workstation whose clock or zone is behind the one that
        // drew last goes on in the stored month, one month ahead at most.
        {"later month", QStringLiteral("S-202404-0005"), march, false, "S-202404-0006"},
        {"next month across the new year", QStringLiteral("S-202501-0009"), DateTime::local(2024, 12, 31, 23, 0), false,
         "S-202501-0010"},
        {"later month, donation", QStringLiteral("SD-202404-9999"), march, true, "SD-202404-10000"},
        {"later month, extra parts", QStringLiteral("S-202404-0005-b"), march, false, "S-202404-0006"},
    };
    // Each case is independent of the others; `what` labels whichever expectation fails.
    for (const Case& c : cases)
        EXPECT_EQ(znt::nextContractNumber(c.stored, c.now, c.donation), QString::fromUtf8(c.number)) << c.what;
}

TEST(ContractNumber, StoredTextsThatCouldLeadToARepeatAreRefused)
{
    testing_support::LocalZone brussels;
    const DateTime march = DateTime::local(2024, 3, 5, 10, 0);
    // Every text here must throw instead of yielding a number, since continuing from it could hand
    // out a number already given.
    const char* refused[] = {
        "",                // no parts at all
        "S-202403",        // two parts
        "S-20243-0041",    // five characters for the year and month
        "S-2024AB-0041",   // month is no number
        "S-YYYY03-0041",   // year is no number
        "S-202403-",       // current month, empty sequence
        "S-202403-00x1",   // current month, sequence no whole number
        "S-202403- 41",
        "S-202403-4.5",
        "S-202404-x",      // later month, sequence no number
        "S-202400-0041",   // no such month
        "S-202313-0041",
        // More than one month after the current one: a typo or a corrupt value, not a
        // workstation whose clock is behind.
        "S-202405-0001",
        "S-202503-0002",   // same month next year
        "S-202501-0009",   // later year, earlier month
        "SD-202405-0002",
        "S-303303-30330323",
    };
    for (const char* stored : refused) {
        const auto message = refusalOf(stored, march);
        ASSERT_TRUE(message.has_value()) << stored;
        // The message must quote the stored text, so the user can see which value blocked the
        // drawing.
        EXPECT_TRUE(message->contains(QString::fromUtf8(stored))) << message->toStdString();
        // It must also state that no number was assigned, so nobody believes a contract was
        // numbered.
        EXPECT_TRUE(message->contains(QStringLiteral("aucun numéro n'a été attribué"))) << message->toStdString();
    }
}

class ContractCounter : public testing_support::StandinTest {
protected:
    void SetUp() override
    {
        StandinTest::SetUp();
        zone.emplace();
    }
    void TearDown() override
    {
        zone.reset();
        StandinTest::TearDown();
    }
    // Matches by prefix, so it covers both contracts_number_buyback and contracts_number_donation.
    QList<standin::LoggedRequest> counterRequests() const { return standin->requestsTo(QStringLiteral("/ravelin/contracts_number_")); }
    // Runs one drawing to completion at the fixed `now`. The default flag draws from the buyback
    // counter.
    std::optional<QString> draw(bool donation = false) { return run(znt::getSetContractNumber(donation, now)); }

    std::optional<testing_support::LocalZone> zone;
    const DateTime now = DateTime::local(2024, 3, 5, 10, 0);
};

TEST_F(ContractCounter, FirstDrawingEverIsStoredWithAConditionalWrite)
{
    // The tree holds no counter at all, so the first number of the month is 0001.
    setDatabase(R"({"ravelin":{"pdv":{}}})");
    EXPECT_EQ(draw(), QStringLiteral("S-202403-0001"));
    EXPECT_NE(databaseJson().find(R"("contracts_number_buyback":"S-202403-0001")"), std::string::npos);

    const auto requests = counterRequests();
    // Exactly one read and one write. The GET asks for an ETag, and the PUT carries it back in
    // if-match, so the write only lands if the counter has not changed since the read.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/ravelin/contracts_number_buyback.json?");
    EXPECT_EQ(requests[0].header("X-Firebase-ETag"), "true");
    EXPECT_EQ(requests[1].method, "PUT");
    EXPECT_EQ(requests[1].target, "/ravelin/contracts_number_buyback.json");
    EXPECT_FALSE(requests[1].header("if-match").isEmpty());
    EXPECT_EQ(requests[1].body, R"("S-202403-0001")");
}

TEST_F(ContractCounter, EachFlagTouchesOnlyItsOwnCounter)
{
    setDatabase(R"({"ravelin":{"contracts_number_buyback":"S-202403-0041","contracts_number_donation":"SD-202403-0002"}})");
    EXPECT_EQ(draw(true), QStringLiteral("SD-202403-0003"));
    // The donation drawing must not have read or written the buyback counter.
    EXPECT_TRUE(standin->requestsTo(QStringLiteral("/ravelin/contracts_number_buyback")).isEmpty());
    EXPECT_EQ(draw(false), QStringLiteral("S-202403-0042"));
    // Each counter has moved exactly one step, and neither overwrote the other.
    EXPECT_EQ(databaseJson(), R"({"ravelin":{"contracts_number_buyback":"S-202403-0042","contracts_number_donation":"SD-202403-0003"}})");
}

TEST_F(ContractCounter, TwoDrawingsAtOnceGetTwoNumbers)
{
    setDatabase(R"({"ravelin":{"contracts_number_buyback":"S-202403-0041"}})");
    // Both reads are answered late, so both workstations see 0041 before either writes.
    standin->addFault({.method = "GET", .pathPrefix = QStringLiteral("/ravelin/contracts_number_buyback"), .delayMs = 200, .remaining = 2});
    // Both drawings are started before either is awaited, so their delayed reads overlap and both
    // see 0041.
    auto both = [this]() -> QCoro::Task<QStringList> {
        auto first = znt::getSetContractNumber(false, now);
        auto second = znt::getSetContractNumber(false, now);
        const std::optional<QString> a = co_await std::move(first);
        const std::optional<QString> b = co_await std::move(second);
        co_return QStringList{a.value_or(QStringLiteral("none")), b.value_or(QStringLiteral("none"))};
    };
    QStringList numbers = run(both());
    // Which drawing wins the conditional write is not fixed, so the numbers are compared sorted.
    numbers.sort();
    EXPECT_EQ(numbers, (QStringList{QStringLiteral("S-202403-0042"), QStringLiteral("S-202403-0043")}));
    EXPECT_NE(databaseJson().find(R"("contracts_number_buyback":"S-202403-0043")"), std::string::npos);
    // Three reads and three writes: one write was refused and its drawing read again.
    int reads = 0, writes = 0;
    for (const auto& r : counterRequests())
        (r.method == "GET" ? reads : writes) += 1;
    EXPECT_EQ(reads, 3);
    EXPECT_EQ(writes, 3);
}

// The write is refused ten times, with a wait before each of the nine retries.
TEST_F(ContractCounter, GivesUpAfterTenRefusedWritesWaitingBeforeEachNewAttempt)
{
    setDatabase(R"({"ravelin":{"contracts_number_buyback":"S-202403-0041"}})");
    // Every PUT answers 412, as if another workstation changed the counter between each read and
    // write.
    standin->addFault({.method = "PUT", .pathPrefix = kRavelin, .status = 412});
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(failureOf(znt::getSetContractNumber(false, now)),
              QStringLiteral("Numéro de contrat : le compteur a changé à chaque tentative ; aucun numéro n'a été attribué."));
    EXPECT_GE(clock.elapsed(), 9 * 20); // at least 20 ms before each of the nine new attempts
    // Ten attempts of one GET and one PUT each make 20 requests.
    EXPECT_EQ(counterRequests().size(), 20);
    // No attempt landed, so the counter still holds 0041.
    EXPECT_EQ(databaseJson(), R"({"ravelin":{"contracts_number_buyback":"S-202403-0041"}})");
}

TEST_F(ContractCounter, EveryOneOfManyWorkstationsDrawingAtOnceGetsItsNumber)
{
    setDatabase(R"({"ravelin":{"contracts_number_buyback":"S-202403-0041"}})");
    // With eight drawings racing from 0041, the expected numbers run from 0042 to 42 + 7 = 0049.
    constexpr int kWorkstations = 8;
    auto all = [this]() -> QCoro::Task<QStringList> {
        std::vector<QCoro::Task<std::optional<QString>>> drawings;
        for (int i = 0; i < kWorkstations; ++i)
            drawings.push_back(znt::getSetContractNumber(false, now));
        QStringList numbers;
        for (auto& drawing : drawings) {
            std::optional<QString> number;
            try {
                // An error is caught and its message recorded in place of a number. A drawing that
                // gave up then shows in the comparison, instead of aborting the whole coroutine.
                number = co_await std::move(drawing);
            } catch (const znt::Error& e) {
                number = e.message();
            }
            numbers << number.value_or(QStringLiteral("none"));
        }
        co_return numbers;
    };
    QStringList numbers = run(all());
    numbers.sort();
    QStringList expected;
    for (int i = 0; i < kWorkstations; ++i)
        expected << QStringLiteral("S-202403-%1").arg(42 + i, 4, 10, QLatin1Char('0'));
    EXPECT_EQ(numbers, expected); // each its own number, no gap
    EXPECT_EQ(databaseJson(), R"({"ravelin":{"contracts_number_buyback":"S-202403-0049"}})");
}

TEST_F(ContractCounter, WorkstationsOnEitherSideOfAMonthChangeNeverRepeatANumber)
{
    // 23:30 UTC on 30 November: already December in Brussels, still November in UTC.
    setDatabase(R"({"ravelin":{"contracts_number_buyback":"S-202411-0041"}})");
    // This instant is December 2024 in Brussels and November 2024 in UTC.
    const DateTime late = DateTime::utc(2024, 11, 30, 23, 30);
    QStringList numbers;
    // The zones alternate between drawings. Brussels draws first, in December, and restarts at
    // 0001. A UTC workstation, still in November, then sees a counter one month ahead and
    // continues it rather than restarting November, so no number repeats.
    for (const char* zoneName : {"Europe/Brussels", "UTC", "Europe/Brussels", "UTC"}) {
        // The old zone is released before the new one is created, so only one LocalZone is active
        // at a time.
        zone.reset();
        zone.emplace(zoneName);
        numbers << run(znt::getSetContractNumber(false, late)).value_or(QStringLiteral("none"));
    }
    EXPECT_EQ(numbers, (QStringList{QStringLiteral("S-202412-0001"), QStringLiteral("S-202412-0002"),
                                    QStringLiteral("S-202412-0003"), QStringLiteral("S-202412-0004")}));
    EXPECT_EQ(databaseJson(), R"({"ravelin":{"contracts_number_buyback":"S-202412-0004"}})");
}

TEST_F(ContractCounter, AWriteThatFailsGivesNoNumberAndTheNextDrawingGoesPastWhatLanded)
{
    bj::object settings = testing_support::standinSettingsJson(*standin);
    // A 1000 ms request time-out makes the 4000 ms delayed answer count as a failure.
    settings["request_timeout_ms"] = 1000;
    cloud = std::make_unique<znt::Cloud>(znt::Settings::fromJson(settings, QStringLiteral("test settings")));
    // Registers the replacement cloud as the current instance for the drawings that follow.
    znt::Cloud::setInstance(cloud.get());

    struct Case {
        const char* what;
        standin::Fault fault;
        const char* next; // the following drawing
    } cases[] = {
        {"refused", {.method = "PUT", .pathPrefix = kRavelin, .status = 500}, "S-202403-0042"},
        {"connection dropped", {.method = "PUT", .pathPrefix = kRavelin, .drop = true}, "S-202403-0042"},
        // Stored, but the answer comes after the time-out: that number is lost, never repeated.
        {"answer too late", {.method = "PUT", .pathPrefix = kRavelin, .delayMs = 4000}, "S-202403-0043"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from 0041 with no faults left over from the previous case.
        setDatabase(R"({"ravelin":{"contracts_number_buyback":"S-202403-0041"}})");
        standin->clearFaults();
        standin->addFault(c.fault);
        EXPECT_TRUE(failureOf(znt::getSetContractNumber(false, now)).has_value());
        standin->clearFaults();
        // After a refused or dropped write the counter is still 0041, so the next drawing gets
        // 0042. After the late answer, 0042 was already stored, so the next drawing gets 0043.
        EXPECT_EQ(draw(), QString::fromUtf8(c.next));
    }
}

TEST_F(ContractCounter, UnreadableOrMalformedCountersWriteNothing)
{
    struct Case {
        const char* what;
        const char* tree;
        std::optional<standin::Fault> fault;
        // The first three cases give no number and raise no error; "S-2024" throws because it
        // cannot be continued.
        bool fails; // an error; otherwise simply no number
    } cases[] = {
        {"read refused", R"({"ravelin":{"contracts_number_buyback":"S-202403-0041"}})",
         standin::Fault{.method = "GET", .pathPrefix = kRavelin, .status = 500}, false},
        {"read answered with no JSON", R"({"ravelin":{"contracts_number_buyback":"S-202403-0041"}})",
         standin::Fault{.method = "GET", .pathPrefix = kRavelin, .nonJson = true}, false},
        {"not a text", R"({"ravelin":{"contracts_number_buyback":41}})", std::nullopt, false},
        {"a text that cannot be continued", R"({"ravelin":{"contracts_number_buyback":"S-2024"}})", std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setDatabase(c.tree);
        standin->clearFaults();
        standin->clearLog();
        if (c.fault)
            standin->addFault(*c.fault);
        std::optional<QString> number;
        // The drawing is wrapped in a task that assigns its result. failureOf then reports any
        // error, while `number` shows whether a value came back.
        const auto failure = failureOf([&]() -> QCoro::Task<void> { number = co_await znt::getSetContractNumber(false, now); }());
        EXPECT_EQ(failure.has_value(), c.fails);
        EXPECT_FALSE(number.has_value());
        // Only reads may appear in the log: an unreadable or malformed counter is never followed
        // by a write.
        for (const auto& r : standin->log())
            EXPECT_EQ(r.method, "GET");
        // The tree is unchanged, byte for byte.
        EXPECT_EQ(databaseJson(), c.tree);
    }
}

TEST_F(ContractCounter, TestTradeInsGetTheTestNumberWithoutTouchingACounter)
{
    // The global admin IMEI is set from the settings for this test only and cleared at the end,
    // since the global outlives the test.
    znt::globals().adminImei = cloud->settings().adminImei;
    setDatabase(R"({"ravelin":{"contracts_number_buyback":"S-202403-0041"}})");
    // Builds a customer from the three fields the test-trade-in cases vary.
    auto customer = [](const char* userID, std::optional<QString> signature, const char* imei) {
        znt::Customer c;
        c.userID = QString::fromUtf8(userID);
        c.signature = std::move(signature);
        c.imei = QString::fromUtf8(imei);
        return c;
    };
    const QString signature = QStringLiteral("https://storage.example/signature.png");
    struct Case {
        const char* what;
        znt::Customer customer;
        const char* number;
    } cases[] = {
        {"userID holds qrcode_test", customer("xqrcode_testx", signature, "352099001761481"), "S-000000-0000"},
        {"no signature", customer("u1", std::nullopt, "352099001761489"), "S-000000-0000"},
        {"a test device", customer("u1", signature, "013977000272744"), "S-000000-0000"},
        // The comparison is case-sensitive: this one is a real trade-in.
        {"QRCODE_TEST is not one", customer("QRCODE_TEST", signature, "352099001761489"), "S-202403-0042"},
    };
    for (const Case& c : cases) {
        standin->clearLog();
        // A test trade-in gets S-000000-0000 and sends no counter request; any other customer
        // draws the next real number, 0042.
        EXPECT_EQ(run(znt::contractNumberFor(c.customer, now)), QString::fromUtf8(c.number)) << c.what;
        EXPECT_EQ(counterRequests().isEmpty(), c.number == std::string_view("S-000000-0000")) << c.what;
    }
    znt::globals().adminImei.clear();
}

} // namespace
