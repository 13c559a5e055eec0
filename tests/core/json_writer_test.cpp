#include "json/json_value.h"
#include "json/json_writer.h"

#include <gtest/gtest.h>

namespace {

using znt::json::parse;
using znt::json::toJson;

TEST(JsonWriter, WritesNumbersStringsAndOrderAsTheRecordsNeed)
{
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {R"({"b":1,"a":2})", R"({"b":1,"a":2})"},   // arrival order kept
        {"150.0", "150.0"},
        {"150", "150"},
        {"0.1", "0.1"},
        {"1.5e300", "1.5e+300"},
        {"-0.0", "-0.0"},
        {"0.0", "0.0"},
        {"-2.5", "-2.5"},
        {"100000.0", "100000.0"},                  // whole reals stay plain up to 1e21
        {"1e20", "100000000000000000000.0"},
        {"1e21", "1e+21"},
        {"123456789.125", "123456789.125"},
        {"0.30000000000000004", "0.30000000000000004"},
        {"0.000001", "0.000001"},
        {"1e-7", "1e-7"},
        {"-1.2345e-7", "-1.2345e-7"},
        {"5e-324", "5e-324"},
        {"1.7976931348623157e308", "1.7976931348623157e+308"},
        {"1e400", "null"},                         // no JSON for an infinity
        {"12345678901234567890", "12345678901234567890"},
        {R"("a\"b\\c\n\u0001é")", R"("a\"b\\c\n\u0001é")"},
        {"[null,true,false,[],{}]", "[null,true,false,[],{}]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(toJson(parse(std::string_view(c.in))), c.out) << c.in;
}

} // namespace
