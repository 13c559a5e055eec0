/*
 * Tests the Odoo JSON-RPC client against a standin server seeded with one database, one user and
 * three product attribute values. auth() posts to /web/session/authenticate and yields either an
 * OdooClient holding its own session or an OdooError. searchRead() then posts call_kw with that
 * client's session cookie and its own request id. The tests check the exact bodies and headers,
 * that sessions and ids are kept per client, and how expired sessions, refused domains, non-JSON
 * and HTTP failures surface. They also check that messages drop the traceback and that the
 * password and session never go to remote plain-http hosts or across redirects.
 */
#include "support/standin_fixture.h"

#include "cloud/odoo.h"
#include "error.h"
#include "json/json_value.h"
#include "json/json_writer.h"
#include "standin/odoo_service.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>

namespace {

using namespace znt;
namespace bj = boost::json;
using testing_support::run;

// Ids are stored as numbers while the tests query them as texts; id 16's sequence member is never
// asked for, so reads show that unrequested members are left out.
constexpr const char* kOdooState = R"({"databases":{"vvnf-hltdplx-mgsy":{
  "users":{"import@example.com":{"password":"odoo-secret","uid":7}},
  "models":{"product.attribute.value":[
    {"id":16,"display_name":"Capacité: 64 Go","attribute_id":[3,"Capacité"],"sequence":1},
    {"id":17,"display_name":"Capacité: 128 Go","attribute_id":[3,"Capacité"]},
    {"id":194,"display_name":"Couleur: Noir","attribute_id":[5,"Couleur"]}]}}}})";

class OdooClientTest : public testing_support::StandinTest {
protected:
    void SetUp() override
    {
        StandinTest::SetUp();
        standin->section("odoo") = json::parse(std::string_view(kOdooState));
    }

    // Database and URL come from the fixture's cloud settings; each call builds a fresh Odoo, so
    // the session lives in the OdooClient it returns, not in Odoo.
    Odoo odoo() const { return Odoo(cloud->settings().odooDatabase, cloud->settings().odooUrl); }

    // A refusal is recorded as a test failure, and the std::get that follows then throws
    // std::bad_variant_access, ending the test.
    OdooClient login()
    {
        OdooLogin l = run(odoo().auth());
        if (auto* e = std::get_if<OdooError>(&l))
            ADD_FAILURE() << "login refused: " << e->what();
        return std::get<OdooClient>(std::move(l));
    }

    // Builds a one-term domain with the ids as texts, e.g. {"16","194"} gives
    // [["id","in",["16","194"]]].
    static bj::array idsIn(std::initializer_list<const char*> ids)
    {
        bj::array list;
        for (const char* id : ids)
            list.emplace_back(id);
        return bj::array{bj::array{"id", "in", std::move(list)}};
    }
    static bj::array shownFields() { return bj::array{"display_name", "attribute_id"}; }

    bj::value section(const char* json) { return json::parse(std::string_view(json)); }
    // Passes a control object to the standin's Odoo service, e.g. to expire sessions or to change
    // how login answers.
    void control(const char* json) { standin->odoo().control(section(json).get_object()); }
};

TEST_F(OdooClientTest, LoginOutcomes)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString database;
        const char* refusal; // OdooError message; nullptr: logged in, "throws": Error
        std::optional<qint64> code;
    };
    const QString db = QStringLiteral("vvnf-hltdplx-mgsy");
    const Case cases[] = {
        {"good", [] {}, db, nullptr, std::nullopt},
        {"wrong password",
         [this] {
             // The configured password no longer matches, so the service refuses with code 200 and
             // "Access Denied".
             standin->section("odoo").at_pointer("/databases/vvnf-hltdplx-mgsy/users/import@example.com/password") = "other";
         },
         db, "Access Denied", 200},
        {"unknown database", [] {}, QStringLiteral("autre-base"), "Access Denied", 200},
        {"uid false",
         [this] {
             // uid_false makes the authenticate answer carry uid false instead of an error object,
             // which the client reports as "Authentication failed" with no code.
             control(R"({"login_answer":"uid_false"})");
             standin->section("odoo").at_pointer("/databases/vvnf-hltdplx-mgsy/users/import@example.com/password") = "other";
         },
         db, "Authentication failed", std::nullopt},
        {"not JSON", [this] { standin->addFault({.pathPrefix = "/web/", .nonJson = true}); }, db, "throws", std::nullopt},
        {"dropped", [this] { standin->addFault({.pathPrefix = "/web/", .drop = true}); }, db, "throws", std::nullopt},
        {"502", [this] { standin->addFault({.pathPrefix = "/web/", .status = 502, .message = "Bad Gateway"}); }, db, "throws", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restoring the seed, the service's control flags and the faults keeps one case's password
        // change or fault out of the next.
        standin->section("odoo") = json::parse(std::string_view(kOdooState));
        standin->odoo().reset();
        standin->clearFaults();
        c.arrange();
        Odoo o(c.database, cloud->settings().odooUrl);
        // Transport and format failures must raise a plain Error, never an OdooError, and the
        // message must not contain the password.
        if (c.refusal && std::string_view(c.refusal) == "throws") {
            try {
                run(o.auth());
                ADD_FAILURE() << "no error";
            } catch (const OdooError& e) {
                ADD_FAILURE() << "an Odoo error: " << e.what();
            } catch (const Error& e) {
                EXPECT_FALSE(e.message().contains(QStringLiteral("odoo-secret")));
            }
            continue;
        }
        OdooLogin l = run(o.auth());
        if (!c.refusal) {
            ASSERT_TRUE(std::holds_alternative<OdooClient>(l));
            EXPECT_EQ(std::get<OdooClient>(l).uid(), 7);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<OdooError>(l));
        const OdooError& e = std::get<OdooError>(l);
        EXPECT_EQ(e.message(), QString::fromUtf8(c.refusal));
        // code() is optional, since only an error object sent by the service carries one.
        EXPECT_EQ(e.code(), c.code);
    }
}

TEST_F(OdooClientTest, SendsTheExactCallsWithTheSessionCookieOnly)
{
    OdooClient client = login();
    // Id 999 is not stored and simply yields no record.
    const bj::array records = run(odoo().searchRead(client, idsIn({"16", "194", "999"}), shownFields()));

    const QList<standin::LoggedRequest> log = standin->log();
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0].method, "POST");
    EXPECT_EQ(log[0].path, QStringLiteral("/web/session/authenticate"));
    // The first request carries no cookie because no session exists yet, and its JSON-RPC id is 1.
    EXPECT_EQ(log[0].body, R"({"jsonrpc":"2.0","method":"call","params":{"db":"vvnf-hltdplx-mgsy","login":"import@example.com","password":"odoo-secret"},"id":1})");
    EXPECT_TRUE(log[0].header("Cookie").isEmpty());
    EXPECT_EQ(log[0].header("Content-Type"), "application/json");
    EXPECT_EQ(log[1].path, QStringLiteral("/web/dataset/call_kw"));
    // Args stay empty while the domain, fields and an empty context go in kwargs; id 2 because
    // this is the client's second call.
    EXPECT_EQ(log[1].body,
              R"({"jsonrpc":"2.0","method":"call","params":{"model":"product.attribute.value","method":"search_read","args":[],)"
              R"("kwargs":{"context":{},"domain":[["id","in",["16","194","999"]]],"fields":["display_name","attribute_id"]}},"id":2})");
    const QByteArray cookie = log[1].header("Cookie");
    ASSERT_TRUE(cookie.startsWith("session_id="));
    // Exactly 40 characters after "session_id=" means no other cookie was sent with it.
    EXPECT_EQ(cookie.size(), qsizetype(strlen("session_id=") + 40)) << "only the session cookie";

    // Texts of whole numbers find numeric ids; stored order; the id and the asked fields.
    EXPECT_EQ(json::toJson(records),
              R"([{"id":16,"display_name":"Capacité: 64 Go","attribute_id":[3,"Capacité"]},)"
              R"({"id":194,"display_name":"Couleur: Noir","attribute_id":[5,"Couleur"]}])");
    // The shared jar keeps nothing of Odoo's.
    EXPECT_TRUE(cloud->network().cookieJar()->cookiesForUrl(QUrl(cloud->settings().odooUrl + "/web")).isEmpty());
}

TEST_F(OdooClientTest, EachClientKeepsItsOwnSession)
{
    // Two logins give two sessions; the second client calls first, so matching cookies and ids
    // show they are counted per client, not shared through Odoo.
    OdooClient first = login();
    OdooClient second = login();
    run(odoo().searchRead(second, idsIn({"16"}), shownFields()));
    run(odoo().searchRead(first, idsIn({"17"}), shownFields()));
    run(odoo().searchRead(first, idsIn({"17"}), shownFields()));
    const QList<standin::LoggedRequest> calls = standin->requestsTo("/web/dataset/call_kw");
    ASSERT_EQ(calls.size(), 3);
    EXPECT_NE(calls[0].header("Cookie"), calls[1].header("Cookie"));
    EXPECT_EQ(calls[1].header("Cookie"), calls[2].header("Cookie"));
    // Ids count per client: the first client's two calls are its second and third.
    EXPECT_TRUE(calls[1].body.endsWith(R"("id":2})"));
    EXPECT_TRUE(calls[2].body.endsWith(R"("id":3})"));
}

TEST_F(OdooClientTest, ReadFailures)
{
    OdooClient client = login();
    // After expiry the next read fails with an OdooError whose sessionExpired() is true, so the
    // caller can log in again, as the test does next.
    control(R"({"expire_sessions":true})");
    try {
        run(odoo().searchRead(client, idsIn({"16"}), shownFields()));
        ADD_FAILURE() << "read with an expired session";
    } catch (const OdooError& e) {
        EXPECT_TRUE(e.sessionExpired());
        EXPECT_EQ(e.message(), QStringLiteral("Session expired"));
    }

    client = login();
    // remaining = 1 limits each fault to a single request, so the 500 below meets only the read
    // after it.
    standin->addFault({.pathPrefix = "/web/dataset", .nonJson = true, .remaining = 1});
    EXPECT_THROW(run(odoo().searchRead(client, idsIn({"16"}), shownFields())), Error);
    standin->addFault({.pathPrefix = "/web/dataset", .status = 500, .remaining = 1});
    EXPECT_THROW(run(odoo().searchRead(client, idsIn({"16"}), shownFields())), Error);
    // A domain Odoo refuses: its own error, without the traceback.
    try {
        // A "like" term with a number is refused by the service, and the answer surfaces as an
        // OdooError that is not a session expiry.
        run(odoo().searchRead(client, bj::array{bj::array{"id", "like", 3}}, shownFields()));
        ADD_FAILURE() << "bad domain read";
    } catch (const OdooError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Invalid domain term"));
        EXPECT_FALSE(e.sessionExpired());
    }
}

TEST_F(OdooClientTest, ErrorMessageNeverShowsTheTraceback)
{
    struct Case {
        const char* error;
        const char* message;
    } cases[] = {
        {R"({"code":200,"message":"Odoo Server Error","data":{"message":"Access Denied","debug":"Traceback"}})", "Access Denied"},
        {R"({"code":200,"message":"Odoo Server Error","data":{"debug":"Traceback"}})", "Odoo Server Error"},
        {R"({"code":300,"data":{"name":"x","debug":"Traceback"}})", R"({"code":300,"data":{"name":"x"}})"},
        {R"("plain text")", "plain text"},
    };
    // fromAnswer prefers data.message, then message; an object with neither is written back as
    // JSON without data.debug, e.g. the code 300 case keeps code and data.name, and a plain string
    // is its own message.
    for (const Case& c : cases) {
        const OdooError e = OdooError::fromAnswer(json::parse(std::string_view(c.error)));
        EXPECT_EQ(e.message(), QString::fromUtf8(c.message)) << c.error;
    }
}

TEST_F(OdooClientTest, PasswordGoesOnlyOverHttpsOrToTheLoopback)
{
    // Empty and host-less addresses are refused too; each refusal is a plain Error raised before
    // any request, as the empty log below shows.
    for (const char* address : {"http://odoo.example.com", "ftp://127.0.0.1", "", "http://"}) {
        try {
            run(Odoo(cloud->settings().odooDatabase, QString::fromUtf8(address)).auth());
            ADD_FAILURE() << address;
        } catch (const Error& e) {
            EXPECT_FALSE(dynamic_cast<const OdooError*>(&e)) << address;
        }
    }
    EXPECT_TRUE(standin->log().isEmpty());
    // Only scheme, host and port of the address count.
    const QString withPath = cloud->settings().odooUrl + QStringLiteral("/odoo/web?x=1");
    // The path and query of the configured URL are dropped, so authenticate still goes to
    // /web/session/authenticate at the root.
    EXPECT_TRUE(std::holds_alternative<OdooClient>(run(Odoo(cloud->settings().odooDatabase, withPath).auth())));
    EXPECT_EQ(standin->log().back().path, QStringLiteral("/web/session/authenticate"));
}

TEST_F(OdooClientTest, NoRedirectCarriesThePasswordOrSessionElsewhere)
{
    // A second standin with its own log serves as the redirect target; chopped(1) drops the last
    // character of its base URL.
    standin::Standin other;
    ASSERT_TRUE(other.start());
    standin->addFault({.pathPrefix = "/web/session", .redirectTo = other.baseUrl().chopped(1)});
    EXPECT_THROW(run(odoo().auth()), Error);
    standin->clearFaults();
    OdooClient client = login();
    standin->addFault({.pathPrefix = "/web/dataset", .redirectTo = other.baseUrl().chopped(1)});
    EXPECT_THROW(run(odoo().searchRead(client, idsIn({"16"}), shownFields())), Error);
    // Neither the authenticate redirect nor the call_kw redirect reached the other server, so
    // neither the password nor the session cookie left the first origin.
    EXPECT_TRUE(other.log().isEmpty());
}

} // namespace
