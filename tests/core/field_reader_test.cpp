#include "json/field_reader.h"
#include "json/json_value.h"
#include "json/json_writer.h"

#include <boost/json/object.hpp>
#include <gtest/gtest.h>
#include <functional>

namespace {

namespace bj = boost::json;
namespace fields = znt::fields;

// Each kind's result written as one text, so that one table holds every kind: "-" for absent.
template <typename T, typename F>
std::string shown(const std::optional<T>& v, F&& text)
{
    return v ? text(*v) : std::string("-");
}

std::string integerText(const std::optional<qint64>& v)
{
    return shown(v, [](qint64 n) { return std::to_string(n); });
}

using Kind = std::function<std::string(const bj::object& record)>;

const Kind text = [](const bj::object& r) { return shown(fields::text(r, "v"), [](const QString& s) { return s.toStdString(); }); };
const Kind integer = [](const bj::object& r) { return integerText(fields::integer(r, "v")); };
const Kind real = [](const bj::object& r) { return shown(fields::real(r, "v"), znt::json::realText); };
const Kind flag = [](const bj::object& r) { return std::string(fields::flag(r, "v") ? "true" : "false"); };
const Kind date = [](const bj::object& r) { return shown(fields::date(r, "v"), [](const znt::DateTime& d) { return d.toString().toStdString(); }); };
const Kind list = [](const bj::object& r) { return shown(fields::list(r, "v"), [](const bj::array& a) { return znt::json::toJson(a); }); };
const Kind timeOfDay = [](const bj::object& r) {
    return shown(fields::timeOfDay(r, "v"), [](const znt::TimeOfDay& t) { return znt::timeOfDayToString(t).toStdString(); });
};
// Sub-records reading their own integer field "n": "1,-,3".
const Kind recordList = [](const bj::object& r) {
    std::string out;
    for (const auto& n : fields::recordList(r, "v", [](const bj::object& item) { return fields::integer(item, "n"); }))
        out += (out.empty() ? "" : ",") + integerText(n);
    return out;
};
// Entries as "key=n" in the order walked.
const Kind recordMap = [](const bj::object& r) {
    std::string out;
    fields::recordMap(r, "v", [&](std::string_view key, const bj::object& item) {
        out += (out.empty() ? "" : ",") + std::string(key) + "=" + integerText(fields::integer(item, "n"));
    });
    return out;
};

TEST(FieldReader, EachKindReadsTheStoredValueOrGivesItsFallback)
{
    struct Case {
        const char* kindName;
        const Kind& kind;
        const char* stored; // JSON text of the member "v"; nullptr: no such member
        const char* expected;
    };
    const Case cases[] = {
        {"text", text, R"("Dupont")", "Dupont"},
        {"text", text, R"("")", ""},
        {"text", text, "12", "-"},
        {"text", text, "null", "-"},
        {"text", text, nullptr, "-"},

        {"integer", integer, "12", "12"},
        {"integer", integer, R"("12")", "12"},
        {"integer", integer, R"(" -12 ")", "-12"},
        {"integer", integer, "-9223372036854775808", "-9223372036854775808"},
        {"integer", integer, "12.0", "-"},
        {"integer", integer, R"("12.0")", "-"},
        {"integer", integer, "1e3", "-"},
        {"integer", integer, R"("1 2")", "-"},
        {"integer", integer, R"("12abc")", "-"},
        {"integer", integer, R"("")", "-"},
        {"integer", integer, R"("+")", "-"},
        {"integer", integer, "18446744073709551615", "-"},
        {"integer", integer, R"("9223372036854775808")", "-"},
        {"integer", integer, "true", "-"},
        {"integer", integer, "[1]", "-"},
        {"integer", integer, nullptr, "-"},

        {"real", real, "1.5", "1.5"},
        {"real", real, "12", "12.0"},
        {"real", real, R"("1.5")", "1.5"},
        {"real", real, R"("-2e3")", "-2000.0"},
        {"real", real, R"("+.5")", "0.5"},
        {"real", real, R"("5.")", "5.0"},
        {"real", real, R"(" 7.25 ")", "7.25"},
        {"real", real, R"("1,5")", "-"},
        {"real", real, R"("NaN")", "-"},
        {"real", real, R"("Infinity")", "-"},
        {"real", real, R"("-Infinity")", "-"},
        {"real", real, "1e400", "-"}, // parsed as an infinity, written "Infinity"
        {"real", real, R"("1e")", "-"},
        {"real", real, R"(".")", "-"},
        {"real", real, R"("0x10")", "-"},
        {"real", real, R"("")", "-"},
        {"real", real, "true", "-"},
        {"real", real, "{}", "-"},
        {"real", real, nullptr, "-"},

        {"flag", flag, "true", "true"},
        {"flag", flag, R"("TRUE")", "true"},
        {"flag", flag, R"("True")", "true"},
        {"flag", flag, "false", "false"},
        {"flag", flag, R"("1")", "false"},
        {"flag", flag, "1", "false"},
        {"flag", flag, R"(" true")", "false"},
        {"flag", flag, R"("yes")", "false"},
        {"flag", flag, "null", "false"},
        {"flag", flag, nullptr, "false"},

        {"date", date, R"("2024-03-05 09:07:03.045")", "2024-03-05 09:07:03.045"},
        {"date", date, R"("2024-03-05T09:07:03Z")", "2024-03-05 09:07:03.000Z"},
        {"date", date, R"("2024-02-30 10:00:00.000")", "-"},
        {"date", date, R"("05/03/2024")", "-"},
        {"date", date, "20240305", "2024-03-05 00:00:00.000"}, // a number, written as text
        {"date", date, "2024.0", "-"},
        {"date", date, "true", "-"},
        {"date", date, R"(["2024-03-05"])", "-"},
        {"date", date, nullptr, "-"},

        {"list", list, R"(["a",1,null,{"b":2}])", R"(["a",1,null,{"b":2}])"}, // items not checked
        {"list", list, "[]", "[]"},
        {"list", list, R"({"0":"a"})", "-"},
        {"list", list, R"("a,b")", "-"},
        {"list", list, nullptr, "-"},

        {"list of sub-records", recordList, R"([{"n":1},{"n":"2"},{"n":3}])", "1,2,3"},
        {"list of sub-records", recordList, R"([{"n":1},null,{"n":3}])", "1,-,3"},
        {"list of sub-records", recordList, R"([{"n":1},"x",{"n":3}])", "1"},
        {"list of sub-records", recordList, R"([[{"n":1}],{"n":2}])", ""},
        {"list of sub-records", recordList, R"({"a":{"n":1}})", ""},
        {"list of sub-records", recordList, nullptr, ""},

        // Arrival order, not the sorted order of the keys.
        {"map of sub-records", recordMap, R"({"zeta":{"n":1},"alpha":{"n":2},"mid":{}})", "zeta=1,alpha=2,mid=-"},
        {"map of sub-records", recordMap, R"({"b":{"n":1},"a":7,"c":{"n":3}})", "b=1"},
        {"map of sub-records", recordMap, R"({"b":{"n":1},"a":null,"c":{"n":3}})", "b=1"},
        {"map of sub-records", recordMap, R"([{"n":1}])", ""},
        {"map of sub-records", recordMap, nullptr, ""},

        {"time of day", timeOfDay, R"("09:30:00")", "09:30:00"},
        {"time of day", timeOfDay, R"("7:5")", "07:05:00"},
        {"time of day", timeOfDay, R"("9")", "-"},
        {"time of day", timeOfDay, R"("ab:30")", "-"},
        {"time of day", timeOfDay, "930", "-"},
        {"time of day", timeOfDay, nullptr, "-"},
    };
    for (const Case& c : cases) {
        bj::object record{{"other", 1}};
        if (c.stored)
            record["v"] = znt::json::parse(std::string_view(c.stored));
        EXPECT_EQ(c.kind(record), c.expected) << c.kindName << " of " << (c.stored ? c.stored : "(missing)");
    }
}

} // namespace

namespace {

// A record large enough to keep its members in a hash table of its own.
bj::object manyMembers()
{
    bj::object o;
    for (int i = 0; i < 40; ++i)
        o["k" + std::to_string(i)] = i;
    o["texte"] = "x";
    o[""] = "vide";
    o["k1 "] = "espace";
    return o;
}

TEST(FieldReader, MembersFoundInOneWalkAreThoseOfTheRecord)
{
    static const fields::RecordKeys keys{"k0", "k7", "k39", "texte", "", "absent", "k7"}; // a key twice
    const bj::object records[] = {manyMembers(), bj::object{{"k7", 7}}, bj::object{}};
    // Keys of the walk and others (looked up in the record itself), present and absent.
    const struct {
        fields::RecordKey key;
        std::string_view name;
    } asked[] = {{"k0", "k0"}, {"k7", "k7"},         {"k39", "k39"}, {"texte", "texte"}, {"", ""},
                 {"absent", "absent"}, {"k1", "k1"}, {"k1 ", "k1 "}, {"k40", "k40"},     {"K0", "K0"}};
    for (const bj::object& record : records) {
        const fields::Members m(record, keys);
        for (const auto& a : asked)
            EXPECT_EQ(m[a.key], znt::json::member(record, a.name))
                << "key \"" << a.name << "\" in " << znt::json::toJson(record);
    }
    EXPECT_EQ(keys.size(), 6);
    EXPECT_EQ(keys.indexOf("absent"), 5);
    EXPECT_EQ(keys.indexOf("k1"), -1);
}

} // namespace
