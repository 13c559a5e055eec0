#include "support/printers.h"
#include "support/standin_fixture.h"

#include "error.h"
#include "json/json_value.h"
#include "tradein/dhl_lookup.h"

namespace {

namespace bj = boost::json;
using testing_support::run;
using namespace znt::dhl;

TEST(DhlLookupCode, WholeNumbersAreTakenWithoutTheirBlanksAndAllElseIsRefused)
{
    struct Case { const char* typed; std::optional<const char*> code; };
    const Case cases[] = {
        {"38 7326 7230", "3873267230"},
        {" 0012 ", "0012"}, // leading zeros kept: they are part of the key
        {"000000000000000000000001", "000000000000000000000001"},
        {"+42", "+42"},
        {"- 7", "-7"},
        {"0x1F", "0x1F"},
        {"-0x1f", "-0x1f"},
        {"9223372036854775807", "9223372036854775807"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"0x7fffffffffffffff", "0x7fffffffffffffff"},
        {"-0x8000000000000000", "-0x8000000000000000"},
        {"9223372036854775808", std::nullopt},
        {"0x8000000000000000", std::nullopt},
        {"12345678901234567890", std::nullopt}, // 20 digits
        {"12a", std::nullopt},
        {"WAYBILL 3873267230", std::nullopt},
        {"\u0663", std::nullopt}, // an Arabic-Indic three is no digit here
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"0x", std::nullopt},
        {"0x1g", std::nullopt},
        {"+-1", std::nullopt},
        {"1.5", std::nullopt},
        {"1,5", std::nullopt},
        {"12\t3", std::nullopt}, // only blanks are removed
    };
    for (const Case& c : cases) {
        const std::optional<QString> code = lookupCode(QString::fromUtf8(c.typed));
        if (c.code)
            EXPECT_EQ(code, QString::fromUtf8(*c.code)) << c.typed;
        else
            EXPECT_FALSE(code) << c.typed << " gave " << code->toStdString();
    }
}

TEST(DhlEntries, TheUserIdIsThePartBeforeTheFirstSeparator)
{
    const std::pair<const char*, const char*> cases[] = {
        {"u123 | 353322114455661 | Apple iPhone 12", "u123"},
        {"u123 | rest", "u123"},
        {"u123", "u123"},
        {"u1|u2 | x", "u1|u2"},
        {" | x", ""},
        {"", ""},
    };
    for (const auto& [entry, id] : cases)
        EXPECT_EQ(dhlEntryUserId(QString::fromUtf8(entry)), QString::fromUtf8(id)) << entry;
}

TEST(DhlEntries, TheFirstEntryInTheOrderReadThatContainsTheCodeIsFound)
{
    // Keys as the database answers them, not sorted; one entry is no text.
    const bj::value node = znt::json::parse(std::string_view(R"({
        "900": "Zk4 | 353322114455661 | Apple iPhone 8",
        "100": 8888,
        "200": "u12x | 490154203237518 | Pixel 7",
        "300": "u5 | 123 | Galaxy é",
        "400": {"userID": "u12"}
    })"));
    const std::pair<const char*, std::optional<const char*>> cases[] = {
        {"12", "u12x | 490154203237518 | Pixel 7"}, // in a userID, before the later "123"
        {"4455661", "Zk4 | 353322114455661 | Apple iPhone 8"},
        {"123", "u5 | 123 | Galaxy é"},
        {"8888", std::nullopt},                     // the entry that is no text is passed over
        {"999", std::nullopt},
    };
    for (const auto& [code, entry] : cases) {
        const std::optional<QString> found = findDhlEntryContaining(node.as_object(), QString::fromUtf8(code));
        if (entry)
            EXPECT_EQ(found, QString::fromUtf8(*entry)) << code;
        else
            EXPECT_FALSE(found) << code;
    }
}

class DhlReads : public testing_support::StandinTest {};

TEST_F(DhlReads, TheWaybillReadNamesTheCustomerOfATextEntryOnly)
{
    setDatabase(R"({"fonaro":{"dhl":{"0012":"u123 | 353322114455661 | Apple iPhone 12","5":"no separator","7":15,
                   "8":{"a":"u1 | x"}}}})");
    EXPECT_EQ(run(userIdForWaybill(QStringLiteral("0012"))), QStringLiteral("u123"));
    ASSERT_FALSE(standin->log().isEmpty());
    EXPECT_EQ(standin->log().last().path, QStringLiteral("/fonaro/dhl/0012.json")); // leading zeros kept
    EXPECT_FALSE(run(userIdForWaybill(QStringLiteral("12")))); // no such entry
    EXPECT_FALSE(run(userIdForWaybill(QStringLiteral("5"))));  // a text without " | "
    EXPECT_THROW(run(userIdForWaybill(QStringLiteral("7"))), znt::Error);
    EXPECT_THROW(run(userIdForWaybill(QStringLiteral("8"))), znt::Error);
}

TEST_F(DhlReads, TheImeiLookupReadsTheWholeNodeOnce)
{
    setDatabase(R"({"fonaro":{"dhl":{"9":"uA | 111222333444555 | X","1":"uB | 111222333444555 | Y"}}})");
    standin->clearLog();
    EXPECT_EQ(run(userIdForImei(QStringLiteral("333444"))), QStringLiteral("uA"));
    ASSERT_EQ(standin->log().size(), 1);
    EXPECT_EQ(standin->log().first().path, QStringLiteral("/fonaro/dhl.json"));
    EXPECT_FALSE(run(userIdForImei(QStringLiteral("999"))));

    setDatabase(R"({"fonaro":{"dhl":"not a map"}})");
    EXPECT_THROW(run(userIdForImei(QStringLiteral("1"))), znt::Error);
    setDatabase(R"({"fonaro":{"users":{}}})");
    EXPECT_FALSE(run(userIdForImei(QStringLiteral("1"))));
}

} // namespace
