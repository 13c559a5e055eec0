#include "support/standin_fixture.h"

#include "cloud/service_account.h"
#include "json/json_value.h"
#include "json/json_writer.h"
#include "standin/document_store.h"
#include "standin/identity_service.h"
#include "standin/token_service.h"
#include "util/rsa_key.h"

#include <QFile>
#include <QUrlQuery>

namespace {

namespace bj = boost::json;
using testing_support::run;

class CloudServicesTest : public testing_support::StandinTest {
protected:
    znt::HttpAnswer send(QByteArray verb, const QString& path, QByteArray body, QByteArray type, QByteArray bearer = {})
    {
        QNetworkRequest request(QUrl(standin->baseUrl().chopped(1) + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, type);
        if (!bearer.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + bearer);
        return run(cloud->http().send(verb, request, std::move(body)));
    }
    znt::HttpAnswer exchange(const QByteArray& assertion)
    {
        QUrlQuery form;
        form.addQueryItem("grant_type", "urn:ietf:params:oauth:grant-type:jwt-bearer");
        form.addQueryItem("assertion", QString::fromLatin1(assertion));
        return send("POST", "/token", form.query(QUrl::FullyEncoded).toUtf8(), "application/x-www-form-urlencoded");
    }
    qint64 now() const { return standin->nowEpochMs() / 1000; }
    QString audience() const { return standin->baseUrl() + "token"; }
    static QString errorDescription(const znt::HttpAnswer& a)
    {
        const auto v = znt::json::parse(a.body).as_object();
        return znt::json::toQString(v.at("error").as_string()) + " : " + znt::json::toQString(v.at("error_description").as_string());
    }
};

TEST_F(CloudServicesTest, TheTokenEndpointRefusesEveryTamperedOrWrongAssertion)
{
    const znt::ServiceAccount& account = testing_support::testServiceAccount();
    const QByteArray good = znt::serviceAccountAssertion(account, znt::kStorageReadWriteScope, audience(), now());
    auto answer = exchange(good);
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    const QByteArray token = znt::json::parse(answer.body).at("access_token").as_string().c_str();

    znt::ServiceAccount stranger = account; // same name, another key
    static const znt::ServiceAccount otherKey = standin::TokenService::newServiceAccount();
    stranger.privateKey = otherKey.privateKey;
    znt::ServiceAccount unknown = otherKey;
    unknown.clientEmail = "someone@elsewhere.example";
    // Claims changed after signing: the signature no longer matches.
    QList<QByteArray> parts = good.split('.');
    QByteArray claims = znt::fromBase64Url(parts[1]);
    claims.replace("devstorage.read_write", "devstorage.full_control");
    const QByteArray tampered = parts[0] + '.' + znt::base64Url(claims) + '.' + parts[2];

    struct Case { const char* what; QByteArray assertion; const char* error; };
    const Case cases[] = {
        {"tampered claims", tampered, "invalid_grant : Invalid JWT Signature."},
        {"another key", znt::serviceAccountAssertion(stranger, znt::kStorageReadWriteScope, audience(), now()),
         "invalid_grant : Invalid JWT Signature."},
        {"no signature", parts[0] + '.' + parts[1] + '.', "invalid_grant : Invalid JWT Signature."},
        {"unknown issuer", znt::serviceAccountAssertion(unknown, znt::kStorageReadWriteScope, audience(), now()),
         "invalid_grant : Invalid grant: account not found"},
        {"other audience", znt::serviceAccountAssertion(account, znt::kStorageReadWriteScope, "https://other.example/token", now()),
         "invalid_grant : Invalid JWT: Failed audience check."},
        {"expired", znt::serviceAccountAssertion(account, znt::kStorageReadWriteScope, audience(), now() - 3700),
         "invalid_grant : Invalid JWT: Token must be a short-lived token"},
        {"from the future", znt::serviceAccountAssertion(account, znt::kStorageReadWriteScope, audience(), now() + 3000),
         "invalid_grant : Invalid JWT: Token must be a short-lived token"},
        {"other scope", znt::serviceAccountAssertion(account, "https://www.googleapis.com/auth/datastore", audience(), now()),
         "invalid_scope : Invalid OAuth scope"},
        {"not a token", "abc", "invalid_grant : Invalid JWT: the assertion is not a signed JSON web token."},
    };
    for (const Case& c : cases) {
        answer = exchange(c.assertion);
        EXPECT_EQ(answer.status, 400) << c.what;
        EXPECT_TRUE(errorDescription(answer).startsWith(c.error)) << c.what << ": " << answer.body.toStdString();
    }

    // Storage takes only the tokens handed out, and only while they last.
    const QString upload = "/upload/storage/v1/b/b1/o?uploadType=media&name=a.pdf";
    EXPECT_EQ(send("POST", upload, "%PDF", "application/pdf").status, 401);
    EXPECT_EQ(send("POST", upload, "%PDF", "application/pdf", "forged").status, 401);
    EXPECT_EQ(send("POST", upload, "%PDF", "application/pdf", token).status, 200);
    EXPECT_EQ(send("DELETE", "/storage/v1/b/b1/o/a.pdf", {}, {}, "forged").status, 401);
    standin->setClockOffsetMs(3601 * 1000);
    EXPECT_EQ(send("POST", upload, "%PDF", "application/pdf", token).status, 401);
}

TEST_F(CloudServicesTest, DocumentWritesNeedAValidIdToken)
{
    const auto signUp = send("POST", "/v1/accounts:signUp?key=" + standin->webApiKey(), "{}", "application/json");
    const QByteArray idToken = znt::json::parse(signUp.body).at("idToken").as_string().c_str();
    const QString doc = "/v1/projects/p/databases/(default)/documents/mail/m1";
    const QByteArray body = R"({"fields":{"to":{"stringValue":"a@x.example"}}})";
    // A field holding nine maps one inside the other around `leaf`.
    auto nestedMaps = [](const QByteArray& leaf) {
        return R"({"fields":{"x":)" + QByteArray(R"({"mapValue":{"fields":{"x":)").repeated(9) + leaf
            + QByteArray("}}}").repeated(9) + "}}";
    };

    struct Case { const char* what; QByteArray bearer; QByteArray body; int status; };
    const Case cases[] = {
        {"no token", {}, body, 403},
        {"forged token", "forged", body, 401},
        {"untyped value", idToken, R"({"fields":{"to":"a@x.example"}})", 400},
        {"not JSON", idToken, "{", 400},
        // The state file adds three levels above the fields: one more and it could not be read.
        {"nested deeper than the state reads back", idToken, nestedMaps(R"({"mapValue":{}})"), 400},
        {"nested as deep as the state reads back", idToken, nestedMaps(R"({"integerValue":"1"})"), 200},
        {"valid", idToken, body, 200},
    };
    for (const Case& c : cases)
        EXPECT_EQ(send("PATCH", doc, c.body, "application/json", c.bearer).status, c.status) << c.what;
    EXPECT_EQ(send("PATCH", doc + "?updateMask.fieldPaths=to", body, "application/json", idToken).status, 400);
    EXPECT_EQ(send("PATCH", doc + "2", nestedMaps(R"({"integerValue":"1"})"), "application/json", idToken).status, 200);
    // What was stored starts a stand-in again.
    QFile saved(tempDir.filePath("documents.json"));
    ASSERT_TRUE(saved.open(QIODevice::WriteOnly));
    saved.write(znt::json::toJsonBytes(standin->state()));
    saved.close();
    standin::Standin next;
    QString error;
    EXPECT_TRUE(next.start(saved.fileName(), 0, &error)) << error.toStdString();

    const auto listing = send("GET", "/v1/projects/p/databases/(default)/documents/mail", {}, {});
    EXPECT_EQ(znt::json::parse(listing.body).at("documents").at(0).at("name"), "projects/p/databases/(default)/documents/mail/m1");

    standin->setClockOffsetMs(3601 * 1000); // the ID token has expired
    const auto refused = send("PATCH", doc, body, "application/json", idToken);
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(znt::json::parse(refused.body).at("error").at("status"), "UNAUTHENTICATED");
}

TEST_F(CloudServicesTest, TheDemoKeyFileIsWrittenOnceAndTrusted)
{
    const QString path = tempDir.filePath("demo-service-account.json");
    standin::Standin first;
    ASSERT_TRUE(first.start());
    QString error;
    ASSERT_TRUE(first.tokens().provideServiceAccountFile(path, &error)) << error.toStdString();
    EXPECT_EQ(QFile(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    const znt::ServiceAccount account = znt::ServiceAccount::load(path);
    EXPECT_EQ(account.type, "service_account");
    EXPECT_EQ(account.privateKeyId.size(), 40);
    EXPECT_EQ(account.clientId.size(), 21);
    EXPECT_TRUE(account.privateKey.startsWith("-----BEGIN PRIVATE KEY-----\n"));

    // A second start keeps the file and trusts the same key.
    standin::Standin second;
    ASSERT_TRUE(second.start());
    ASSERT_TRUE(second.tokens().provideServiceAccountFile(path, &error));
    EXPECT_EQ(znt::ServiceAccount::load(path).privateKey, account.privateKey);
    QUrlQuery form;
    form.addQueryItem("grant_type", "urn:ietf:params:oauth:grant-type:jwt-bearer");
    form.addQueryItem("assertion", QString::fromLatin1(znt::serviceAccountAssertion(
                                       account, znt::kStorageReadWriteScope, second.tokens().audience(), now())));
    QNetworkRequest request{QUrl(second.tokens().audience())};
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    EXPECT_EQ(run(cloud->http().send("POST", request, form.query(QUrl::FullyEncoded).toUtf8())).status, 200);
}

} // namespace
