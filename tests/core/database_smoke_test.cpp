#include "support/standin_fixture.h"

#include "json/json_writer.h"

namespace {

using testing_support::run;

class DatabaseSmoke : public testing_support::StandinTest {};

TEST_F(DatabaseSmoke, ReadsAStoredValueAndNothingWhereNothingIsStored)
{
    setDatabase(R"({"zntools":{"users":{"bob":{"username":"bob","state":0}}}})");
    auto v = run(znt::firebaseGetData({.path = QStringLiteral("zntools/users/bob")}));
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(znt::json::toJson(*v), R"({"username":"bob","state":0})");
    EXPECT_FALSE(run(znt::firebaseGetData({.path = QStringLiteral("zntools/users/alice")})).has_value());
    ASSERT_EQ(standin->log().size(), 2);
    EXPECT_EQ(standin->log()[0].target, "/zntools/users/bob.json?");
}

} // namespace
