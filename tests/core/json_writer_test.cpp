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
        {"12345678901234567890", "12345678901234567890"},
        {R"("a\"b\\c\n\u0001é")", R"("a\"b\\c\n\u0001é")"},
        {"[null,true,false,[],{}]", "[null,true,false,[],{}]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(toJson(parse(std::string_view(c.in))), c.out) << c.in;
}

} // namespace
