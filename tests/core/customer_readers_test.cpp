#include "support/standin_fixture.h"

#include "auth/auth.h"
#include "error.h"
#include "auth/trade_in_readers.h"
#include "json/json_value.h"
#include "json/json_writer.h"
#include "models/pivra/customer.h"
#include "settings/secure_store.h"

#include <QDirIterator>
#include <QFile>

namespace {

namespace bj = boost::json;
using testing_support::run;

class CustomerReaders : public testing_support::StandinTest {
protected:
    znt::Auth auth{QStringLiteral("AIzaSyStandinKey0000000000000000000000")};

    // Reads fonaro/users/u1 holding `record`, with the console output.
    std::optional<znt::Customer> readOne(const std::string& record, std::string* console = nullptr)
    {
        // The record is spliced in as raw JSON text, so each case's string must be one JSON value.
        // The id in the path is always u1.
        setDatabase(("{\"fonaro\":{\"users\":{\"u1\":" + record + "}}}").c_str());
        // Capture starts before the read so that lines printed during it are caught. It is always
        // ended below, even when the caller passes no console.
        testing::internal::CaptureStdout();
        // run waits for the task and yields its result, an empty optional when no customer was
        // read.
        auto c = run(auth.getCustomerInfos(QStringLiteral("u1")));
        const std::string out = testing::internal::GetCapturedStdout();
        if (console)
            *console = out;
        return c;
    }
};

TEST_F(CustomerReaders, FieldKindsAndFallbacks)
{
    // Each case pairs a stored record with a check on the decoded customer. SCOPED_TRACE below
    // prints the record when a check fails.
    struct Case { const char* record; std::function<void(const znt::Customer&)> check; };
    const Case cases[] = {
        {R"({"value_screen":2,"value_border":"2","value_photo_1":2.0,"value_photo_2":"2.0"})", [](const znt::Customer& c) {
             // An integer field takes a whole number or its decimal text. A fraction leaves it
             // absent, whether given as a number (2.0) or as text ("2.0").
             EXPECT_EQ(c.value_screen, 2);
             EXPECT_EQ(c.value_border, 2);
             EXPECT_FALSE(c.value_photo_1);
             EXPECT_FALSE(c.value_photo_2);
         }},
        {R"({"phone_value":150,"added_price":"abc","pricing_factor":"0.8"})", [](const znt::Customer& c) {
             // A price takes any number, so the integer 150 reads as 150.0, and it takes numeric
             // text such as "0.8". Text that is no number, like "abc", leaves it absent.
             EXPECT_EQ(c.phone_value, 150.0);
             EXPECT_FALSE(c.added_price);
             EXPECT_EQ(c.pricing_factor, 0.8);
         }},
        {R"({"blacklisted":true,"donation":"True","dead_screen":1,"checkbox_comm":"yes"})", [](const znt::Customer& c) {
             // A flag is true for JSON true and for the text "True". The number 1, the text "yes"
             // and a missing key all give false rather than absent.
             EXPECT_EQ(c.blacklisted, true);
             EXPECT_EQ(c.donation, true);
             EXPECT_EQ(c.dead_screen, false);
             EXPECT_EQ(c.checkbox_comm, false);
             EXPECT_EQ(c.has_touch_id, false); // missing
         }},
        {R"({"userID":"stored-id","imei":490154203237518,"registration_date":"2024-03-05 09:07:03.045","last_connection_date":"hier"})",
         [](const znt::Customer& c) {
             EXPECT_EQ(c.userID, QStringLiteral("stored-id")); // the stored value, not the path's id
             EXPECT_FALSE(c.imei);                             // a number is no text
             // A date reads from text with milliseconds. Text that does not parse, like "hier",
             // leaves the field absent instead of failing the read.
             ASSERT_TRUE(c.registration_date);
             EXPECT_EQ(c.registration_date->toString(), QStringLiteral("2024-03-05 09:07:03.045"));
             EXPECT_FALSE(c.last_connection_date);
         }},
        {R"({})", [](const znt::Customer& c) {
             // With every key missing, selected_payment defaults to two empty strings and
             // device_state to an empty array, while the nested records stay absent.
             EXPECT_EQ(c.selected_payment, (bj::array{"", ""}));
             EXPECT_EQ(c.device_state, bj::array());
             EXPECT_TRUE(c.all_phone_values.isEmpty());
             EXPECT_FALSE(c.timeline);
             EXPECT_FALSE(c.dhl);
             EXPECT_FALSE(c.device_info);
             EXPECT_FALSE(c.action_code);
             EXPECT_FALSE(c.sponsorship_code_parent);
         }},
        {R"({"selected_payment":["Fixmundo",3],"device_state":"x","dhl":{},"timeline":[1,"x",0]})", [](const znt::Customer& c) {
             EXPECT_EQ(c.selected_payment, (bj::array{"Fixmundo", 3})); // taken whole, items unchecked
             // A device_state that is no array falls back to the empty array. An empty object
             // still yields a shipment record, with its tracking number absent.
             EXPECT_EQ(c.device_state, bj::array());
             ASSERT_TRUE(c.dhl);
             EXPECT_FALSE(c.dhl->shipmentTrackingNumber);
             ASSERT_TRUE(c.timeline);
             EXPECT_EQ(c.timeline->steps, (bj::array{1, "x", 0}));
         }},
        {R"({"dhl":"WB1","device_info":{"type":"android"}})", [](const znt::Customer& c) {
             // A shipment stored as text gives no record at all, and so does device info without
             // its infos object.
             EXPECT_FALSE(c.dhl);
             EXPECT_FALSE(c.device_info);
         }},
        {R"({"dhl":{"shipmentTrackingNumber":"WB1","document":5,"creation_date":"2024-01-02T10:00:00Z"}})", [](const znt::Customer& c) {
             ASSERT_TRUE(c.dhl);
             EXPECT_EQ(c.dhl->shipmentTrackingNumber, QStringLiteral("WB1"));
             // A document that is no text is dropped on its own, without losing the record. A date
             // ending in Z reads as UTC.
             EXPECT_FALSE(c.dhl->document);
             ASSERT_TRUE(c.dhl->creation_date);
             EXPECT_TRUE(c.dhl->creation_date->isUtc());
         }},
        {R"({"device_info":{"type":"ios","infos":{}}})", [](const znt::Customer& c) { EXPECT_FALSE(c.device_info); }},
        {R"({"device_info":{"infos":{"a":"1"}}})", [](const znt::Customer& c) { EXPECT_FALSE(c.device_info); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        // Every case must give a customer. The two cases without a check line show that device
        // info needs both a type and a non-empty infos object.
        auto customer = readOne(c.record);
        ASSERT_TRUE(customer);
        c.check(*customer);
    }
}

TEST_F(CustomerReaders, DeviceInfoKeepsStoredOrderAndStopsAtTheFirstValueThatIsNoText)
{
    // The infos hold four keys. Reading keeps them in stored order (zModel before aDisk, not
    // sorted) and stops at mid, whose value 3 is no text, so b is never reached.
    auto c = readOne(R"({"device_info":{"type":"ios","infos":{"zModel":"iPhone 12","aDisk":"64","mid":3,"b":"x"}}})");
    ASSERT_TRUE(c && c->device_info && c->device_info->infos);
    EXPECT_EQ(c->device_info->type, QStringLiteral("ios"));
    EXPECT_EQ(*c->device_info->infos,
              (QList<std::pair<QString, QString>>{{"zModel", "iPhone 12"}, {"aDisk", "64"}}));
}

TEST_F(CustomerReaders, PriceGridAndTimelineRulesWithTheirConsoleLines)
{
    // Each case gives the expected prices, whether a timeline survives, and the expected console
    // lines as prefixes, in order.
    struct Case { const char* record; QList<double> prices; bool hasTimeline; std::vector<std::string> lines; };
    const Case cases[] = {
        {R"({"all_phone_values":[100,80.5],"timeline":[1,0]})", {100, 80.5}, true, {}},
        {R"({"all_phone_values":[100,80.5,"70"],"timeline":[1]})", {}, true, {"ALL PHONE VALUES ERROR : "}},
        {R"({"all_phone_values":{"a":1},"timeline":[]})", {}, true, {"ALL PHONE VALUES ERROR : "}},
        {R"({"timeline":{"0":1}})", {}, false, {"TIMELINE : "}},
        {R"({"all_phone_values":"100"})", {}, false, {"ALL PHONE VALUES ERROR : ", "TIMELINE : "}},
    };
    // If a price list holds any non-number, or is not an array at all, it is emptied whole and one
    // ALL PHONE VALUES ERROR line is printed. A timeline that is an array, even an empty one, is
    // kept. A missing timeline or one stored as an object prints a TIMELINE line. When both are
    // faulty, the price line comes first.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        std::string console;
        auto customer = readOne(c.record, &console);
        ASSERT_TRUE(customer);
        EXPECT_EQ(customer->all_phone_values, c.prices);
        EXPECT_EQ(customer->timeline.has_value(), c.hasTimeline);
        // Empty parts are skipped so that a trailing newline adds no line. Lines are compared by
        // prefix because the rest of each line varies.
        QStringList lines = QString::fromStdString(console).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), qsizetype(c.lines.size())) << console;
        for (std::size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_TRUE(lines[qsizetype(i)].startsWith(QString::fromStdString(c.lines[i]))) << console;
    }
}

TEST_F(CustomerReaders, ReadsBothReferralCodesParentFirstAndLeavesAnEncryptedCopy)
{
    // P1 names no stored code, while C1 does.
    setDatabase(R"({"fonaro":{
        "users":{"u1":{"userID":"u1","sponsorship_code_parent":"P1","sponsorship_code_child":"C1",
                       "iban":"BE71096123456769","timeline":[1,1,0]}},
        "sponsorship":{"sponsorship_codes":{"C1":{"sponsorshipCodeID":"C1","code":"CHILDX","amount_children":10}}}}})");
    auto c = run(auth.getCustomerInfos(QStringLiteral("u1")));
    ASSERT_TRUE(c);
    // Three requests go out in order: the user record, then the parent code, then the child code,
    // each fetched by its id under sponsorship_codes.
    ASSERT_EQ(standin->log().size(), 3);
    EXPECT_EQ(standin->log()[0].target, "/fonaro/users/u1.json?");
    EXPECT_EQ(standin->log()[1].target, "/fonaro/sponsorship/sponsorship_codes/P1.json?");
    EXPECT_EQ(standin->log()[2].target, "/fonaro/sponsorship/sponsorship_codes/C1.json?");
    // A parent id naming no stored code gives a code with every field absent, not no code.
    ASSERT_TRUE(c->sponsorship_code_parent);
    EXPECT_FALSE(c->sponsorship_code_parent->code);
    EXPECT_TRUE(c->sponsorship_code_parent->children.isEmpty());
    ASSERT_TRUE(c->sponsorship_code_child);
    EXPECT_EQ(c->sponsorship_code_child->code, QStringLiteral("CHILDX"));
    EXPECT_EQ(c->sponsorship_code_child->amount_children, 10.0);

    // A successful read writes the customer to the secure store under getCustomerInfos_ followed
    // by the id. The stored value equals Customer::encode of the result.
    auto copy = run(cloud->secureStore().read(QStringLiteral("getCustomerInfos_u1")));
    ASSERT_TRUE(copy);
    EXPECT_EQ(*copy, znt::Customer::encode(*c));
    // Nothing of the personal data lies in clear text in the store's files.
    QDirIterator files(tempDir.path(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile f(files.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_FALSE(f.readAll().contains("BE71096123456769")) << f.fileName().toStdString();
    }
}

TEST_F(CustomerReaders, AReferralCodeOfAnotherTypeOrUnreadableStaysAbsent)
{
    // The parent id is the number 5, and the child names a code stored as text rather than an
    // object.
    setDatabase(R"({"fonaro":{"users":{"u1":{"sponsorship_code_parent":5,"sponsorship_code_child":"C1"}},
        "sponsorship":{"sponsorship_codes":{"C1":"not a record"}}}})");
    testing::internal::CaptureStdout();
    auto c = run(auth.getCustomerInfos(QStringLiteral("u1")));
    // Nothing printed names C1, so a code record that is no object is dropped without a console
    // line.
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("C1"), std::string::npos);
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->sponsorship_code_parent);
    EXPECT_FALSE(c->sponsorship_code_child);
    EXPECT_EQ(standin->log().size(), 2); // no read for the number
}

TEST_F(CustomerReaders, AReferralCodeWhoseReadFailedFailsTheCustomersRead)
{
    setDatabase(R"({"fonaro":{"users":{"u1":{"userID":"u1","sponsorship_code_parent":"P1","sponsorship_code_child":"C1"}},
        "sponsorship":{"sponsorship_codes":{"P1":{"code":"OWNCDE"},"C1":{"code":"USEDCD"}}}}})");
    // One fault answers the parent code with status 500, the other drops the connection for the
    // child code.
    const standin::Fault faults[] = {
        {.pathPrefix = QStringLiteral("/fonaro/sponsorship/sponsorship_codes/P1"), .status = 500, .message = QStringLiteral("boom")},
        {.pathPrefix = QStringLiteral("/fonaro/sponsorship/sponsorship_codes/C1"), .drop = true},
    };
    for (const standin::Fault& fault : faults) {
        SCOPED_TRACE(fault.pathPrefix.toStdString());
        // Faults are cleared first so that only one is active per round. Either way the customer
        // read fails, something is printed, and no copy reaches the store.
        standin->clearFaults();
        standin->addFault(fault);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(run(auth.getCustomerInfos(QStringLiteral("u1"))));
        EXPECT_FALSE(testing::internal::GetCapturedStdout().empty()); // printed
        EXPECT_FALSE(run(cloud->secureStore().read(QStringLiteral("getCustomerInfos_u1"))));
    }
}

TEST_F(CustomerReaders, NothingStoredOrARefusedIdGivesNoCustomerAndNoCopy)
{
    setDatabase(R"({"fonaro":{"users":{"u1":{"userID":"u1"}}}})");
    // u2 has no record and costs one request. The other ids contain a slash, dots, a hash or
    // nothing at all, and are refused before any request is sent.
    for (const char* id : {"u2", "u1/../u1", "..", "", "a.b", "a#b"}) {
        SCOPED_TRACE(id);
        standin->clearLog();
        EXPECT_FALSE(run(auth.getCustomerInfos(QString::fromUtf8(id))));
        EXPECT_FALSE(run(cloud->secureStore().read(QStringLiteral("getCustomerInfos_") + QString::fromUtf8(id))));
        EXPECT_EQ(standin->log().size(), std::string(id) == "u2" ? 1 : 0);
    }
}

TEST_F(CustomerReaders, AFailedReadOrARecordThatIsNoObjectIsPrintedAndGivesNothing)
{
    // u1 holds text instead of an object, and the read of u2 is made to fail with a fault.
    setDatabase(R"({"fonaro":{"users":{"u1":"text","u2":{"userID":"u2"}}}})");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(run(auth.getCustomerInfos(QStringLiteral("u1"))));
    standin->addFault(standin::Fault{.pathPrefix = QStringLiteral("/fonaro/users/u2"), .status = 500, .message = QStringLiteral("boom")});
    EXPECT_FALSE(run(auth.getCustomerInfos(QStringLiteral("u2"))));
    const QStringList lines = QString::fromStdString(testing::internal::GetCapturedStdout()).split('\n', Qt::SkipEmptyParts);
    // There is one printed line per failed read, and the second one carries the 500 status.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].contains(QStringLiteral("500"))) << lines[1].toStdString();
    EXPECT_FALSE(run(cloud->secureStore().read(QStringLiteral("getCustomerInfos_u1"))));
    EXPECT_FALSE(run(cloud->secureStore().read(QStringLiteral("getCustomerInfos_u2"))));
}

TEST_F(CustomerReaders, CustomersWithContractComeFromOneQueryInTheAnswersOrder)
{
    // Stored (and contract) order differs from the keys' sorted order.
    setDatabase(R"({"fonaro":{"users":{
        "zed":{"userID":"zed","contractID":"S-202401-0001","sponsorship_code_parent":"P1","timeline":[1]},
        "alpha":{"userID":"alpha","contractID":"S-202402-0001","timeline":[1]},
        "mid":{"userID":"mid","contractID":"SD-202403-0001","timeline":[1]}}}})");
    // A single query ordered by contractID, starting at "S", fetches every match. The results keep
    // the answer's order (zed, alpha, mid), not the sorted order of the keys.
    QList<znt::Customer> all = run(auth.getAllCustomersWithContract());
    ASSERT_EQ(standin->log().size(), 1); // no referral code is read
    const QByteArray target = standin->log()[0].target;
    EXPECT_EQ(QUrl::fromPercentEncoding(target).toStdString(), R"(/fonaro/users.json?orderBy="contractID"&startAt="S")");
    EXPECT_EQ(target.toStdString(), "/fonaro/users.json?orderBy=%22contractID%22&startAt=%22S%22");
    QStringList ids;
    for (const auto& c : all)
        ids << c.userID.value_or("?");
    EXPECT_EQ(ids, (QStringList{"zed", "alpha", "mid"}));
    // The list reader leaves referral codes unread, so zed's P1 stays absent, and it stores no
    // copy for any customer.
    EXPECT_FALSE(all[0].sponsorship_code_parent);
    EXPECT_FALSE(run(cloud->secureStore().read(QStringLiteral("getCustomerInfos_zed"))));
}

// The answer is parsed into an arena of its own, freed with it: a customer keeps copies of the
// stored lists on the default memory, so that a page holding the customers does not hold the
// whole answer's memory (nor a pointer into it).
TEST_F(CustomerReaders, CustomersKeepTheirListsInMemoryOfTheirOwn)
{
    setDatabase(R"({"fonaro":{"users":{"u1":{"userID":"u1","contractID":"S-202401-0001","timeline":[1,1,0],
        "device_state":[1,0],"selected_payment":["Fixmundo","cash"]}}}})");
    const QList<znt::Customer> all = run(auth.getAllCustomersWithContract());
    ASSERT_EQ(all.size(), 1);
    const znt::Customer& c = all[0];
    ASSERT_TRUE(c.timeline && c.device_state && c.selected_payment);
    // A default storage_ptr points at the default memory resource. Comparing each list's storage
    // with it, including the nested string in selected_payment, shows that nothing still points
    // into the answer's own arena.
    const bj::memory_resource* own = bj::storage_ptr().get();
    EXPECT_EQ(c.timeline->steps.storage().get(), own);
    EXPECT_EQ(c.device_state->storage().get(), own);
    EXPECT_EQ(c.selected_payment->storage().get(), own);
    EXPECT_EQ(c.selected_payment->at(0).storage().get(), own);
    EXPECT_EQ(*c.selected_payment, (bj::array{"Fixmundo", "cash"}));
    EXPECT_EQ(c.timeline->steps, (bj::array{1, 1, 0}));
}

TEST_F(CustomerReaders, CustomersWithContractFailWhenTheRequestFails)
{
    // With remaining = 1 the fault hits one request only. The first call throws znt::Error, and
    // the second succeeds against the empty database.
    standin->addFault(standin::Fault{.pathPrefix = QStringLiteral("/fonaro/users"), .status = 401, .message = QStringLiteral("Permission denied"), .remaining = 1});
    EXPECT_THROW(run(auth.getAllCustomersWithContract()), znt::Error);
    EXPECT_TRUE(run(auth.getAllCustomersWithContract()).isEmpty()); // nothing stored
}

TEST(CustomersWithContractAnswer, AnEntryThatIsNoObjectEndsTheWalk)
{
    // Key order in the parsed object is b, a, c. The walk reads b, stops at a because it is text
    // (printing one line), and never reaches c.
    const auto answer = znt::json::parse(std::string_view(R"({"b":{"userID":"b","timeline":[]},"a":"oops","c":{"userID":"c"}})"));
    testing::internal::CaptureStdout();
    QList<znt::Customer> all = znt::readers::customersWithContract(answer);
    const std::string console = testing::internal::GetCapturedStdout();
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0].userID, QStringLiteral("b"));
    EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), 1) << console;
    // An answer that is an array rather than an object throws, while no answer at all gives an
    // empty list.
    EXPECT_THROW(znt::readers::customersWithContract(znt::json::parse(std::string_view("[1]"))), znt::Error);
    EXPECT_TRUE(znt::readers::customersWithContract(std::nullopt).isEmpty());
}

} // namespace
