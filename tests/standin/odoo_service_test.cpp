#include "support/standin_fixture.h"

#include "json/json_value.h"
#include "json/json_writer.h"
#include "standin/odoo_service.h"

namespace {

namespace bj = boost::json;
using testing_support::run;

class OdooServiceTest : public testing_support::StandinTest {
protected:
    void SetUp() override
    {
        StandinTest::SetUp();
        standin->section("odoo") = znt::json::parse(std::string_view(R"({"databases":{"db1":{
          "users":{"a@example.com":{"password":"pw","uid":7}},
          "models":{"product.attribute.value":[{"id":16,"name":"64 Go","attribute_id":[3,"Capacité"]},
                                               {"id":17,"name":"128 Go"},{"id":"x","name":"odd"}]}}}})"));
    }

    znt::HttpAnswer post(const QString& path, QByteArray body, QByteArray cookie = {})
    {
        QNetworkRequest request(QUrl(standin->baseUrl().chopped(1) + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        if (!cookie.isEmpty())
            request.setRawHeader("Cookie", cookie);
        return run(cloud->http().send("POST", request, std::move(body)));
    }
    static QByteArray rpc(const char* params, int id = 4)
    {
        return QByteArray(R"({"jsonrpc":"2.0","method":"call","params":)") + params + R"(,"id":)" + QByteArray::number(id) + "}";
    }
    QByteArray loginCookie()
    {
        const znt::HttpAnswer a = post("/web/session/authenticate", rpc(R"({"db":"db1","login":"a@example.com","password":"pw"})"));
        const QByteArray set = a.header("Set-Cookie");
        EXPECT_TRUE(set.startsWith("session_id=")) << set.toStdString();
        EXPECT_TRUE(set.contains("HttpOnly"));
        return set.left(set.indexOf(';'));
    }
    static std::string result(const znt::HttpAnswer& a)
    {
        const bj::value v = znt::json::parse(a.body);
        if (const bj::value* r = v.as_object().if_contains("result"))
            return znt::json::toJson(*r);
        return "error " + znt::json::toJson(v.at("error").at("code")) + " " + znt::json::toJson(v.at("error").at("data").at("name"));
    }
};

TEST_F(OdooServiceTest, LoginGivesAFreshSessionAndTheUser)
{
    const znt::HttpAnswer a = post("/web/session/authenticate", rpc(R"({"db":"db1","login":"a@example.com","password":"pw"})", 9));
    ASSERT_EQ(a.status, 200);
    const bj::value v = znt::json::parse(a.body);
    EXPECT_EQ(v.at("id"), 9);
    EXPECT_EQ(v.at("result").at("uid"), 7);
    EXPECT_EQ(v.at("result").at("db"), "db1");
    EXPECT_EQ(v.at("result").at("username"), "a@example.com");
    EXPECT_TRUE(v.at("result").at("user_context").is_object());
    EXPECT_NE(loginCookie(), loginCookie());
    EXPECT_EQ(standin->odoo().sessionCount(), 3);

    const znt::HttpAnswer refused = post("/web/session/authenticate", rpc(R"({"db":"db1","login":"a@example.com","password":"PW"})"));
    EXPECT_EQ(refused.status, 200);
    EXPECT_TRUE(refused.header("Set-Cookie").isEmpty());
    const bj::value e = znt::json::parse(refused.body).at("error");
    EXPECT_EQ(e.at("data").at("name"), "odoo.exceptions.AccessDenied");
    EXPECT_EQ(e.at("data").at("message"), "Access Denied");
}

TEST_F(OdooServiceTest, SearchReadByDomain)
{
    const QByteArray cookie = loginCookie();
    struct Case {
        const char* path;
        const char* params;
        const char* result;
    } cases[] = {
        {"/web/dataset/call_kw",
         R"({"model":"product.attribute.value","method":"search_read","args":[],"kwargs":{"domain":[["id","in",["17",16]]],"fields":["name"]}})",
         R"([{"id":16,"name":"64 Go"},{"id":17,"name":"128 Go"}])"},
        {"/web/dataset/call_kw/product.attribute.value/search_read",
         R"({"model":"product.attribute.value","method":"search_read","args":[[["id","=","16"]],["attribute_id","missing"]],"kwargs":{}})",
         R"([{"id":16,"attribute_id":[3,"Capacité"],"missing":false}])"},
        {"/web/dataset/call_kw",
         R"({"model":"product.attribute.value","method":"search_read","args":[],"kwargs":{"domain":[["id","in",["1.0","16x"]]]}})",
         "[]"},
        {"/web/dataset/call_kw",
         R"({"model":"product.attribute.value","method":"search_read","args":[],"kwargs":{"domain":[["name","=","odd"]]}})",
         R"([{"id":"x","name":"odd"}])"},
        {"/web/dataset/call_kw", R"({"model":"res.partner","method":"search_read","args":[],"kwargs":{}})",
         R"(error 200 "builtins.KeyError")"},
        {"/web/dataset/call_kw", R"({"model":"product.attribute.value","method":"unlink","args":[[16]],"kwargs":{}})",
         R"(error 200 "builtins.AttributeError")"},
        {"/web/dataset/call_kw",
         R"({"model":"product.attribute.value","method":"search_read","args":[],"kwargs":{"domain":["|",["id","=",16]]}})",
         R"(error 200 "builtins.ValueError")"},
    };
    for (const Case& c : cases) {
        const znt::HttpAnswer a = post(c.path, rpc(c.params), cookie);
        EXPECT_EQ(a.status, 200) << c.params;
        EXPECT_EQ(result(a), c.result) << c.params;
    }
}

TEST_F(OdooServiceTest, CallsNeedALiveSession)
{
    const QByteArray params = rpc(R"({"model":"product.attribute.value","method":"search_read","args":[],"kwargs":{}})");
    EXPECT_EQ(result(post("/web/dataset/call_kw", params)), R"(error 100 "odoo.http.SessionExpiredException")");
    EXPECT_EQ(result(post("/web/dataset/call_kw", params, "session_id=deadbeef")), R"(error 100 "odoo.http.SessionExpiredException")");
    const QByteArray cookie = loginCookie();
    EXPECT_EQ(result(post("/web/dataset/call_kw", params, "lang=fr; " + cookie)).front(), '[');
    ASSERT_EQ(post("/_standin/odoo", R"({"expire_sessions":true})").status, 200);
    EXPECT_EQ(result(post("/web/dataset/call_kw", params, cookie)), R"(error 100 "odoo.http.SessionExpiredException")");

    // A refusal can answer like older servers do.
    ASSERT_EQ(post("/_standin/odoo", R"({"login_answer":"uid_false"})").status, 200);
    EXPECT_EQ(result(post("/web/session/authenticate", rpc(R"({"db":"db1","login":"nobody","password":"pw"})"))), R"({"uid":false})");
    ASSERT_EQ(post("/_standin/reset", "{}").status, 200);
    EXPECT_EQ(standin->odoo().sessionCount(), 0);
}

TEST_F(OdooServiceTest, AnythingButAJsonRpcCallIs400)
{
    for (const char* body : {"not json", "[]", R"({"jsonrpc":"1.0","method":"call","params":{}})",
                             R"({"jsonrpc":"2.0","method":"execute","params":{}})", R"({"jsonrpc":"2.0","method":"call"})"}) {
        EXPECT_EQ(post("/web/session/authenticate", body).status, 400) << body;
        EXPECT_EQ(post("/web/dataset/call_kw", body).status, 400) << body;
    }
    QNetworkRequest get(QUrl(standin->baseUrl() + "web/session/authenticate"));
    EXPECT_EQ(run(cloud->http().get(get)).status, 405);
}

} // namespace
