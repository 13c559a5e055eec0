#include "support/standin_fixture.h"

#include "json/json_value.h"
#include "json/json_writer.h"

#include <QDir>
#include <QFile>

namespace {

using testing_support::run;

// Speaks the database's REST interface to the in-process stand-in.
class RealtimeDb : public testing_support::StandinTest {
protected:
    znt::HttpAnswer call(const QByteArray& method, const QString& target, const QByteArray& body = {},
                         const QList<QPair<QByteArray, QByteArray>>& headers = {})
    {
        QNetworkRequest request(znt::parseAddress(standin->baseUrl() + target));
        for (const auto& [name, value] : headers)
            request.setRawHeader(name, value);
        return run(cloud->http().send(method, std::move(request), body));
    }
};

// One write replayed on its own fresh tree. `tree` is loaded, `method` with `body` is sent to
// `target`, and then the status, the whole stored tree and, optionally, the answer body are
// compared. All JSON texts are compact and in the member order databaseJson emits.
struct WriteCase {
    const char* name;
    const char* tree;
    const char* method;
    const char* target;
    const char* body;
    // A 400 also requires the answer body to be a JSON object with an "error" member.
    int status;
    const char* treeAfter;  // nullptr: unchanged
    const char* answer;     // nullptr: not checked
};

// Each row reloads its tree, so no row depends on an earlier one. Trace of the first row: "b" is
// replaced where it stands, "a" and "c" keep their places and the new "d" comes after "c", giving
// {"u":{"a":1,"b":{"x":1},"c":3,"d":4}}. In the null-patch row, removing "c" empties "b" and then
// "a", so only {"k":1} is left. Refused rows leave treeAfter null, which means the tree must stay
// exactly as loaded.
const WriteCase kWrites[] = {
    {"patch replaces the named children, keeps the others in place, appends new ones",
     R"({"u":{"a":1,"b":{"old":true},"c":3}})", "PATCH", "u.json", R"({"b":{"x":1},"d":4})", 200,
     R"({"u":{"a":1,"b":{"x":1},"c":3,"d":4}})", R"({"b":{"x":1},"d":4})"},
    {"patch with a multi-level key creates the missing parents",
     R"({"k":1})", "PATCH", ".json", R"({"a/b/c":"v"})", 200, R"({"k":1,"a":{"b":{"c":"v"}}})", nullptr},
    {"patch with a multi-level key keeps the siblings on the way",
     R"({"a":{"b":{"c":1,"d":2},"e":3}})", "PATCH", "a.json", R"({"b/c":5})", 200, R"({"a":{"b":{"c":5,"d":2},"e":3}})", nullptr},
    {"patch null removes the child and the parents left empty",
     R"({"a":{"b":{"c":1}},"k":1})", "PATCH", "a/b.json", R"({"c":null})", 200, R"({"k":1})", R"({"c":null})"},
    {"patch null through a multi-level key keeps a parent that still holds something",
     R"({"a":{"b":{"c":1},"d":2}})", "PATCH", ".json", R"({"a/b/c":null})", 200, R"({"a":{"d":2}})", nullptr},
    {"patch drops nulls and empty objects inside the values it writes",
     R"({"k":1})", "PATCH", ".json", R"({"x":{"y":null,"z":{}},"w":{"p":null,"q":1}})", 200, R"({"k":1,"w":{"q":1}})", nullptr},
    {"patch below a stored text turns it into an object",
     R"({"a":"text"})", "PATCH", "a.json", R"({"b":1})", 200, R"({"a":{"b":1}})", nullptr},
    {"patch body that is a list is refused", R"({"k":1})", "PATCH", "k.json", "[1,2]", 400, nullptr, nullptr},
    {"patch body that is a text is refused", R"({"k":1})", "PATCH", "k.json", R"("x")", 400, nullptr, nullptr},
    {"patch body that is no JSON is refused", R"({"k":1})", "PATCH", ".json", "{k:1", 400, nullptr, nullptr},
    {"patch whose paths overlap is refused", R"({"k":1})", "PATCH", ".json", R"({"a":{"b":1},"a/b":2})", 400, nullptr, nullptr},
    {"patch key holding a dot is refused", R"({"k":1})", "PATCH", ".json", R"({"a.b":1})", 400, nullptr, nullptr},
    {"patch refuses a bad key deep inside a value", R"({"k":1})", "PATCH", ".json", R"({"a":{"b":{"c#":1}}})", 400, nullptr, nullptr},
    {"patch refuses a key with a control character", R"({"k":1})", "PATCH", ".json", R"({"a\u0001":1})", 400, nullptr, nullptr},
    {"put replaces the whole value", R"({"a":{"b":1,"c":2}})", "PUT", "a.json", R"({"d":3})", 200, R"({"a":{"d":3}})", R"({"d":3})"},
    {"put keeps the place of an existing member", R"({"a":1,"b":2,"c":3})", "PUT", "b.json", "5", 200, R"({"a":1,"b":5,"c":3})", "5"},
    {"put creates the missing parents", R"({"a":1})", "PUT", "x/y.json", R"("t")", 200, R"({"a":1,"x":{"y":"t"}})", nullptr},
    {"put null removes, and an emptied tree is null", R"({"a":{"b":1}})", "PUT", "a/b.json", "null", 200, "null", "null"},
    {"put of an empty object removes", R"({"a":{"b":1},"c":1})", "PUT", "a.json", "{}", 200, R"({"c":1})", nullptr},
    {"put refuses a key holding a dollar", R"({"k":1})", "PUT", "k.json", R"({"$x":1})", 400, nullptr, nullptr},
    {"put refuses a key holding a slash", R"({"k":1})", "PUT", "k.json", R"({"a/b":1})", 400, nullptr, nullptr},
    {"put refuses an empty key", R"({"k":1})", "PUT", "k.json", R"({"":1})", 400, nullptr, nullptr},
    {"delete removes and empty parents vanish", R"({"a":{"b":{"c":1}},"d":1})", "DELETE", "a/b/c.json", "", 200, R"({"d":1})", "null"},
    {"delete of nothing answers null", R"({"d":1})", "DELETE", "x/y.json", "", 200, R"({"d":1})", "null"},
    {"delete of the root empties the tree", R"({"d":1})", "DELETE", ".json", "", 200, "null", "null"},
    {"a path with an encoded slash in a key is refused", R"({"a":{"b":1}})", "PUT", "a%2Fb.json", "1", 400, nullptr, nullptr},
    {"a path with a bracket is refused", R"({"a":1})", "DELETE", "a[0].json", "", 400, nullptr, nullptr},
    {"a path with a hash sign in a key is refused", R"({"a":1})", "PATCH", "a%23b.json", R"({"c":1})", 400, nullptr, nullptr},
    {"a path with a control character is refused", R"({"a":1})", "PUT", "a%01.json", "1", 400, nullptr, nullptr},
    {"a path with a dollar is refused", R"({"a":1})", "PUT", "a$b.json", "1", 400, nullptr, nullptr},
};

// Every row runs inside one test. EXPECT rather than ASSERT lets later rows still run after a
// failure.
TEST_F(RealtimeDb, WritesChangeTheTreeAsTheDatabaseDoes)
{
    for (const WriteCase& c : kWrites) {
        // Names the failing row in the report, because all rows share the same checks.
        SCOPED_TRACE(c.name);
        // Replaces the whole tree. Without this, a row's result would become the next row's
        // starting point.
        setDatabase(c.tree);
        const znt::HttpAnswer a = call(c.method, QString::fromUtf8(c.target), QByteArray(c.body));
        EXPECT_EQ(a.status, c.status) << a.body.toStdString();
        // With no treeAfter the tree must equal the tree loaded, so a refused write has to leave
        // nothing half written.
        EXPECT_EQ(databaseJson(), c.treeAfter ? c.treeAfter : c.tree);
        if (c.status == 400) {
            // Parses the body and takes it as an object, so the error answer must be a JSON object
            // and not a bare text.
            EXPECT_TRUE(znt::json::parse(a.body).as_object().contains("error")) << a.body.toStdString();
        }
        // Compares the answer as raw text. A PATCH answers with the body it applied, and a DELETE
        // answers "null" even when nothing was there.
        if (c.answer) {
            EXPECT_EQ(a.body.toStdString(), c.answer);
        }
    }
}

// One GET against kReadTree, whose body must equal `answer` exactly.
struct ReadCase {
    const char* name;
    const char* target;
    int status;
    const char* answer; // nullptr for a 400: an {"error": ...} object
};

// Children of "o" hold every kind of ordered value; "keys" has integer-like and text keys.
const char* const kReadTree = R"({
  "o": {"e":{"v":"b"}, "d":{"v":"a"}, "c":{"v":10}, "b":{"v":2}, "a":{"v":true}, "f":{"v":false},
        "g":{"w":1}, "h":{"v":{"x":1}}, "i":{"v":2.0}, "j":{"v":"a"}, "k":{"v":-3.5}},
  "keys": {"b":1, "10":2, "9":3, "-1":4, "a":5, "07":6, "2147483648":7},
  "prim": {"x":3, "y":"a", "z":1, "t":false},
  "nest": {"p":{"q":{"r":2}}, "s":{"q":{"r":1}}, "u":{"q":5}},
  "users": {"u1":{"contractID":"S-12"}, "u2":{"name":"x"}, "u3":{"contractID":"SD-4"}, "u4":{"contractID":""},
            "u5":{"contractID":"R-1"}, "u6":{"contractID":"S-1"}},
  "text": "bonjour", "num": 12.5, "int": 7, "list": ["x", {"y":1}],
  "order": {"z":1, "a":2, "m":3}
})";

// The expected query results follow the order named in the case texts: children missing the child
// first, then false, true, numbers ascending, texts, and objects last, with ties broken by key. So
// "b":2 and "i":2.0 tie as numbers and keep key order b, i, and "d" and "j" (both "a") come out d,
// j. In the key-order case, -1, 9 and 10 sort as integers, while "07" and "2147483648" are not
// treated as integer keys and sort as texts before "a". In the users case, startAt "S" drops
// "R-1", the empty text and the child with no contractID.
const ReadCase kReads[] = {
    {"nothing stored answers null", "nothing/here.json", 200, "null"},
    {"a stored text is answered bare", "text.json", 200, R"("bonjour")"},
    {"a stored real is answered bare", "num.json", 200, "12.5"},
    {"a stored integer is answered bare", "int.json", 200, "7"},
    {"members keep their stored order", "order.json", 200, R"({"z":1,"a":2,"m":3})"},
    {"a list item is reached by its index", "list/1/y.json", 200, "1"},
    {"below a leaf there is nothing", "text/x.json", 200, "null"},
    {"order by child: missing, false, true, numbers, texts, objects; ties by key", R"(o.json?orderBy="v")", 200,
     R"({"g":{"w":1},"f":{"v":false},"a":{"v":true},"k":{"v":-3.5},"b":{"v":2},"i":{"v":2.0},"c":{"v":10},)"
     R"("d":{"v":"a"},"j":{"v":"a"},"e":{"v":"b"},"h":{"v":{"x":1}}})"},
    {"startAt and endAt keep the range, mixing kinds", R"(o.json?orderBy="v"&startAt=2&endAt="a")", 200,
     R"({"b":{"v":2},"i":{"v":2.0},"c":{"v":10},"d":{"v":"a"},"j":{"v":"a"}})"},
    {"endAt alone", R"(o.json?orderBy="v"&endAt=true)", 200, R"({"g":{"w":1},"f":{"v":false},"a":{"v":true}})"},
    {"equalTo a text", R"(o.json?orderBy="v"&equalTo="a")", 200, R"({"d":{"v":"a"},"j":{"v":"a"}})"},
    {"equalTo a number matches an integer and a real alike", R"(o.json?orderBy="v"&equalTo=2)", 200,
     R"({"b":{"v":2},"i":{"v":2.0}})"},
    {"equalTo null gives the children lacking the child", R"(o.json?orderBy="v"&equalTo=null)", 200, R"({"g":{"w":1}})"},
    {"limitToFirst", R"(o.json?orderBy="v"&limitToFirst=2)", 200, R"({"g":{"w":1},"f":{"v":false}})"},
    {"limitToLast", R"(o.json?orderBy="v"&limitToLast=2)", 200, R"({"e":{"v":"b"},"h":{"v":{"x":1}}})"},
    {"a limit larger than the children", R"(prim.json?orderBy="$value"&limitToLast=10)", 200,
     R"({"t":false,"z":1,"x":3,"y":"a"})"},
    {"a limit applies after the range", R"(o.json?orderBy="v"&startAt="a"&limitToFirst=1)", 200, R"({"d":{"v":"a"}})"},
    {"customers holding a contract", R"(users.json?orderBy="contractID"&startAt="S")", 200,
     R"({"u6":{"contractID":"S-1"},"u1":{"contractID":"S-12"},"u3":{"contractID":"SD-4"}})"},
    {"order by key: 32-bit integer keys numerically, then texts", R"(keys.json?orderBy="$key")", 200,
     R"({"-1":4,"9":3,"10":2,"07":6,"2147483648":7,"a":5,"b":1})"},
    {"order by key with a range", R"(keys.json?orderBy="$key"&startAt="9"&endAt="07")", 200, R"({"9":3,"10":2,"07":6})"},
    {"order by value", R"(prim.json?orderBy="$value")", 200, R"({"t":false,"z":1,"x":3,"y":"a"})"},
    {"order by a nested child path", R"(nest.json?orderBy="q/r")", 200,
     R"({"u":{"q":5},"s":{"q":{"r":1}},"p":{"q":{"r":2}}})"},
    {"order by priority keeps the key order", R"(keys.json?orderBy="$priority"&limitToFirst=2)", 200, R"({"-1":4,"9":3})"},
    {"a query with no match gives an empty object", R"(o.json?orderBy="v"&equalTo="zzz")", 200, "{}"},
    {"a query on nothing gives null", R"(nothing.json?orderBy="v")", 200, "null"},
    {"a query on a list orders its items by index keys", R"(list.json?orderBy="$key")", 200, R"({"0":"x","1":{"y":1}})"},
    {"orderBy must be quoted", "o.json?orderBy=v", 400, nullptr},
    {"orderBy must be a valid path", R"(o.json?orderBy="a.b")", 400, nullptr},
    {"a range value must be JSON", R"(o.json?orderBy="v"&startAt=S)", 400, nullptr},
    {"a range value must be a primitive", R"(o.json?orderBy="v"&equalTo={"a":1})", 400, nullptr},
    {"a filter needs orderBy", R"(o.json?startAt="a")", 400, nullptr},
    {"a limit must be a positive integer", R"(o.json?orderBy="v"&limitToFirst=abc)", 400, nullptr},
    {"a limit of zero is refused", R"(o.json?orderBy="v"&limitToLast=0)", 400, nullptr},
    {"both limits are refused", R"(o.json?orderBy="v"&limitToFirst=1&limitToLast=1)", 400, nullptr},
    {"equalTo with a range is refused", R"(o.json?orderBy="v"&equalTo=1&startAt=0)", 400, nullptr},
    {"order by key needs text bounds", R"(keys.json?orderBy="$key"&startAt=1)", 400, nullptr},
    {"a read path with a bad key is refused", "o/a.b.json", 400, nullptr},
};

// The tree is loaded once because reads do not change it, so every row queries the same data.
TEST_F(RealtimeDb, ReadsAndQueriesAnswerAsTheDatabaseDoes)
{
    // Loads the shared tree that every read row below expects to find.
    setDatabase(kReadTree);
    for (const ReadCase& c : kReads) {
        SCOPED_TRACE(c.name);
        // Sends no body and no headers, so these answers carry no ETag.
        const znt::HttpAnswer a = call("GET", QString::fromUtf8(c.target));
        EXPECT_EQ(a.status, c.status) << a.body.toStdString();
        if (c.answer)
            EXPECT_EQ(a.body.toStdString(), c.answer);
        else
            EXPECT_TRUE(znt::json::parse(a.body).as_object().contains("error")) << a.body.toStdString();
    }
}

// An ETag is returned only when the request asks for one, and it stays the same while the value is
// unchanged. A write guarded by if-match goes ahead only when that tag is still current.
TEST_F(RealtimeDb, EtagGuardsConditionalWrites)
{
    setDatabase(R"({"n":{"count":1}})");
    // The request header that asks for an ETag, reused by every read below that wants one.
    const QPair<QByteArray, QByteArray> wantTag{"X-Firebase-ETag", "true"};
    // A plain read gets no tag.
    EXPECT_TRUE(call("GET", "n.json").header("ETag").isEmpty());
    const QByteArray tag = call("GET", "n.json", {}, {wantTag}).header("ETag");
    ASSERT_FALSE(tag.isEmpty());
    // Two reads of an unchanged value give the same tag, so a client can compare it with a later
    // one.
    EXPECT_EQ(call("GET", "n.json", {}, {wantTag}).header("ETag"), tag);

    // A write on the value the client saw goes ahead and changes the tag.
    znt::HttpAnswer written = call("PUT", "n.json", R"({"count":2})", {{"if-match", tag}});
    EXPECT_EQ(written.status, 200);
    EXPECT_EQ(databaseJson(), R"({"n":{"count":2}})");
    const QByteArray newTag = call("GET", "n.json", {}, {wantTag}).header("ETag");
    // The write changed the value, so its tag must change too, and the old `tag` is now stale.
    EXPECT_NE(newTag, tag);

    // A stale tag: 412 with the current value and its tag, nothing written.
    znt::HttpAnswer refused = call("PUT", "n.json", R"({"count":3})", {{"if-match", tag}});
    // The refused answer carries the current value and, below, its current tag, so the client
    // learns what it lost to.
    EXPECT_EQ(refused.status, 412);
    EXPECT_EQ(refused.body.toStdString(), R"({"count":2})");
    EXPECT_EQ(refused.header("ETag"), newTag);
    // DELETE is guarded the same way, and neither refused request touches the stored tree.
    EXPECT_EQ(call("DELETE", "n.json", {}, {{"if-match", tag}}).status, 412);
    EXPECT_EQ(databaseJson(), R"({"n":{"count":2}})");

    // The tag of nothing guards the creation of a value.
    const QByteArray nothingTag = call("GET", "m.json", {}, {wantTag}).header("ETag");
    EXPECT_EQ(call("PUT", "m.json", "1", {{"if-match", nothingTag}}).status, 200);
    EXPECT_EQ(call("PUT", "m.json", "2", {{"if-match", nothingTag}}).status, 412);
    EXPECT_EQ(databaseJson(), R"({"n":{"count":2},"m":1})");
}

// A state file holding `json` in `dir` (its path; empty when it cannot be written).
QString writeStateFile(const QTemporaryDir& dir, const char* json)
{
    const QString file = dir.filePath(QStringLiteral("state.json"));
    QFile f(file);
    // The && chain stops early, so an invalid temporary dir, a failed open or a write of zero
    // bytes each give an empty path, which callers test before starting. QFile opened WriteOnly
    // truncates, so a second call on the same dir overwrites the same state.json.
    return dir.isValid() && f.open(QIODevice::WriteOnly) && f.write(json) > 0 ? file : QString();
}

// The "other" member outside "database" must survive the writes untouched. In "z", "b" is removed,
// "a" stays and "c" is appended, giving {"a":2,"c":3}, and the new "y" comes after "z".
TEST(RealtimeDbState, EveryChangeIsSavedWholeAndReloaded)
{
    QTemporaryDir dir;
    const QString file = writeStateFile(dir, R"({"database":{"z":{"b":1,"a":2}},"other":{"kept":true}})");
    ASSERT_FALSE(file.isEmpty());
    // Held through a unique_ptr so the first run can be ended before the second one loads the same
    // file.
    auto first = std::make_unique<standin::Standin>();
    ASSERT_TRUE(first->start(file));
    znt::Cloud cloud(testing_support::standinSettings(*first));
    auto send = [&](const QByteArray& method, const char* target, const QByteArray& body) {
        QNetworkRequest request(znt::parseAddress(first->baseUrl() + QString::fromUtf8(target)));
        return run(cloud.http().send(method, std::move(request), body)).status;
    };
    ASSERT_EQ(send("PATCH", "z.json", R"({"c":3,"b":null})"), 200);
    ASSERT_EQ(send("PUT", "y/w.json", R"("é")"), 200);

    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The file must already hold exactly the serialized state once the 200 answers have arrived,
    // with nothing left to flush.
    EXPECT_EQ(saved.readAll().toStdString(), znt::json::toJson(first->state()));
    // Written through a temporary file renamed over the old one: nothing else is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("state.json")});
    // Ends the first run, so the second start below loads only what was saved to the file.
    first.reset();

    standin::Standin second;
    ASSERT_TRUE(second.start(file));
    // The non-ASCII text "é" must come back through save and reload unchanged, and toJson writes
    // it unescaped.
    EXPECT_EQ(znt::json::toJson(second.state()), R"({"database":{"z":{"a":2,"c":3},"y":{"w":"é"}},"other":{"kept":true}})");
}

TEST(StandinState, LoadedStatesGetTheAddressOfThisRunInPlaceOfThePlaceholder)
{
    QTemporaryDir dir;
    const QString file = writeStateFile(dir, R"({"database":{"doc":"{standin}/v0/b/x/o/a.pdf","list":["{standin}|{standin}",1],)"
                                             R"("{standin}":"key"},"storage":{"note":"no placeholder"}})");
    ASSERT_FALSE(file.isEmpty());
    standin::Standin s;
    ASSERT_TRUE(s.start(file));
    // baseUrl ends with a slash. Chopping it turns "{standin}/v0" into the base followed by "/v0",
    // with no doubled slash.
    const std::string base = s.baseUrl().chopped(1).toStdString();
    // Both placeholders inside one text are replaced, while the key "{standin}" and the storage
    // text without a placeholder stay as they are.
    const std::string expected = R"({"database":{"doc":")" + base + R"(/v0/b/x/o/a.pdf","list":[")" + base + "|" + base
        + R"(",1],"{standin}":"key"},"storage":{"note":"no placeholder"}})";
    EXPECT_EQ(znt::json::toJson(s.state()), expected); // texts only, keys as they are
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll().toStdString(), expected); // saved at once: what the next run finds

    // The reset control loads a state too.
    znt::Cloud cloud(testing_support::standinSettings(s));
    // Posting {"state": ...} to _standin/reset replaces the whole state. The result holds only the
    // given database, with no storage member.
    QNetworkRequest reset(znt::parseAddress(s.baseUrl() + QStringLiteral("_standin/reset")));
    ASSERT_EQ(run(cloud.http().send("POST", std::move(reset), R"({"state":{"database":{"u":"{standin}/a"}}})")).status, 200);
    // The reset state went through the same placeholder substitution as a state loaded from the
    // file.
    EXPECT_EQ(znt::json::toJson(s.state()), R"({"database":{"u":")" + base + R"(/a"}})");
}

} // namespace

namespace {

// `levels` nested objects around 1: {"x":{"x":...1}}.
QByteArray nested(int levels)
{
    // For example, nested(2) is {"x":{"x":1}}, and each level adds one object of depth.
    return QByteArray("{\"x\":").repeated(levels) + "1" + QByteArray("}").repeated(levels);
}

// A path of `keys` keys: "k/k/.../k".
QByteArray keyPath(int keys)
{
    // For example, keyPath(3) is "k/k/k", and keyPath(0) is an empty path.
    QByteArrayList parts;
    for (int i = 0; i < keys; ++i)
        parts << "k";
    return parts.join('/');
}

// Each path key and each nested() level adds one object of depth. The PUT at 20 keys plus
// nested(11) reaches 31 and is accepted. The PUT at p plus 19 keys (20) plus nested(12) reaches 32
// and is refused. The PATCH at q plus 9 keys, plus a 10-key member path, plus nested(12) also
// reaches 32. The list case counts 2 path keys plus 30 arrays.
TEST(RealtimeDbState, AWriteTooDeepToBeReadBackIsRefusedAndAnUnreadableStateNamesItsCause)
{
    QTemporaryDir dir;
    const QString file = writeStateFile(dir, R"({"database":{"a":1}})");
    ASSERT_FALSE(file.isEmpty());
    auto first = std::make_unique<standin::Standin>();
    ASSERT_TRUE(first->start(file));
    znt::Cloud cloud(testing_support::standinSettings(*first));
    auto send = [&](const QByteArray& method, const QByteArray& target, const QByteArray& body) {
        QNetworkRequest request(znt::parseAddress(first->baseUrl() + QString::fromUtf8(target)));
        return run(cloud.http().send(method, std::move(request), body)).status;
    };
    // The tree may nest 31 levels (the state file adds one, the parser reads 32).
    struct Case {
        const char* name;
        QByteArray method, target, body;
    };
    const Case tooDeep[] = {
        {"put below a long path", "PUT", "p/" + keyPath(19) + ".json", nested(12)},
        {"patch of a long member path", "PATCH", "q/" + keyPath(9) + ".json", "{\"" + keyPath(10) + "\":" + nested(12) + "}"},
        {"put of a deep list", "PUT", "r/k.json", QByteArray("[").repeated(30) + "1" + QByteArray("]").repeated(30)},
    };
    for (const Case& c : tooDeep)
        EXPECT_EQ(send(c.method, c.target, c.body), 400) << c.name;
    // The refused writes left no partial trace in the state.
    EXPECT_EQ(znt::json::toJson(first->state()), R"({"database":{"a":1}})");

    ASSERT_EQ(send("PUT", keyPath(20) + ".json", nested(11)), 200); // just within
    // 10 path keys, plus 11 member keys ending in "y", plus nested(10) reach exactly 31 levels.
    ASSERT_EQ(send("PATCH", keyPath(10) + ".json", "{\"" + keyPath(10) + "/y\":" + nested(10) + "}"), 200);
    first.reset();
    standin::Standin second;
    QString error;
    // Reloads the file holding the deepest trees that were accepted. These must parse, and `error`
    // is printed if they do not.
    EXPECT_TRUE(second.start(file, 0, &error)) << error.toStdString();

    // A state file nested too deep (written by hand) is refused with that reason.
    const QString deep = writeStateFile(dir, ("{\"database\":" + nested(40) + "}").constData());
    standin::Standin third;
    EXPECT_FALSE(third.start(deep, 0, &error));
    // The failure message must name depth as the cause.
    EXPECT_TRUE(error.contains(QStringLiteral("deeper"))) << error.toStdString();
    const QString broken = writeStateFile(dir, "{\"database\":");
    standin::Standin fourth;
    EXPECT_FALSE(fourth.start(broken, 0, &error));
    // A truncated file fails as malformed JSON, and its message must differ from the one for valid
    // JSON that is not an object.
    EXPECT_FALSE(error.contains(QStringLiteral("not a JSON object"))) << error.toStdString();
}

} // namespace
