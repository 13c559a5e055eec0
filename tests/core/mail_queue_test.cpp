#include "support/standin_fixture.h"

#include "cloud/firestore_value.h"
#include "error.h"
#include "json/json_value.h"
#include "json/json_writer.h"
#include "standin/document_store.h"
#include "standin/identity_service.h"

namespace {

namespace bj = boost::json;
using testing_support::run;

class MailQueueTest : public testing_support::StandinTest {
protected:
    void signIn()
    {
        znt::desktopFirebaseAuth() = cloud->makeIdentityClient(cloud->settings().webApiKey);
        run(znt::desktopFirebaseAuth()->signInAnonymously());
    }
    static bj::object object(const char* json) { return znt::json::parse(std::string_view(json)).as_object(); }
    std::string stored(const char* id)
    {
        auto fields = standin->documents().plainFields("mail", id);
        return fields ? znt::json::toJson(*fields) : "absent";
    }
};

TEST_F(MailQueueTest, TypedValuesOfEveryKind)
{
    EXPECT_EQ(znt::json::toJson(znt::toFirestoreFields(object(
                  R"({"s":"é","i":-12,"d":1.5,"w":150.0,"b":false,"n":null,"l":[1,"a"],"m":{"k":[]}})"))),
              R"({"s":{"stringValue":"é"},"i":{"integerValue":"-12"},"d":{"doubleValue":1.5},)"
              R"("w":{"doubleValue":150.0},"b":{"booleanValue":false},"n":{"nullValue":null},)"
              R"("l":{"arrayValue":{"values":[{"integerValue":"1"},{"stringValue":"a"}]}},)"
              R"("m":{"mapValue":{"fields":{"k":{"arrayValue":{"values":[]}}}}}})");
}

TEST_F(MailQueueTest, ADocumentArrivesWholeAndASecondWriteReplacesIt)
{
    signIn();
    const char* mail = R"({"to":["a@x.example","b@x.example"],"message":{"subject":"Votre contrat","html":"<p>é</p>",)"
                       R"("attachments":[{"filename":"c.pdf","path":null}]},"price":150.0,"count":3,"urgent":true,"cc":null})";
    run(znt::cloudFirestoreSetData(object(mail), QStringLiteral("mail-0001")));
    EXPECT_EQ(stored("mail-0001"), mail);

    run(znt::cloudFirestoreSetData(object(R"({"to":["c@x.example"]})"), QStringLiteral("mail-0001")));
    EXPECT_EQ(stored("mail-0001"), R"({"to":["c@x.example"]})"); // the earlier fields are gone
    ASSERT_EQ(standin->documents().documents("mail").size(), 1u);

    const auto write = standin->requestsTo("/v1/projects/").back();
    EXPECT_EQ(write.method, "PATCH");
    EXPECT_EQ(write.path, "/v1/projects/znt-demo/databases/(default)/documents/mail/mail-0001");
    EXPECT_FALSE(write.target.contains("Mask"));
    EXPECT_TRUE(write.header("Authorization").startsWith("Bearer "));
}

TEST_F(MailQueueTest, WithoutSignInTheWriteGoesWithoutTokenAndIsRefused)
{
    try {
        run(znt::cloudFirestoreSetData(object(R"({"to":"a@x.example"})"), QStringLiteral("m1")));
        FAIL() << "a refused write was reported as done";
    } catch (const znt::Error& e) {
        EXPECT_EQ(e.message(), "Documents : erreur 403 : Missing or insufficient permissions.");
    }
    ASSERT_EQ(standin->log().size(), 1);
    EXPECT_TRUE(standin->log()[0].header("Authorization").isEmpty());
    EXPECT_EQ(stored("m1"), "absent");
}

TEST_F(MailQueueTest, AnExpiredIdTokenIsRefreshedBeforeTheWrite)
{
    standin->identity().setIdTokenLifetimeSeconds(1); // expired at once for the client
    signIn();
    standin->identity().setIdTokenLifetimeSeconds(3600);
    standin->clearLog();
    standin->setClockOffsetMs(5000); // and for the stand-in too: the first token would be refused
    run(znt::cloudFirestoreSetData(object(R"({"to":"a@x.example"})"), QStringLiteral("m2")));
    ASSERT_EQ(standin->log().size(), 2);
    EXPECT_EQ(standin->log()[0].path, "/v1/token");
    EXPECT_EQ(standin->log()[1].method, "PATCH");
    EXPECT_EQ(stored("m2"), R"({"to":"a@x.example"})");
}

TEST_F(MailQueueTest, AnIdThatIsNoDocumentNameSendsNothing)
{
    signIn();
    standin->clearLog();
    for (const char* id : {"", ".", "..", "a/b"})
        EXPECT_THROW(run(znt::cloudFirestoreSetData(object("{}"), QString::fromUtf8(id))), znt::Error) << id;
    EXPECT_TRUE(standin->log().isEmpty());
}

} // namespace
