#include "support/raw_server.h"
#include "support/standin_fixture.h"

#include "cloud/access_token_cache.h"
#include "cloud/service_account.h"
#include "cloud/storage.h"
#include "error.h"
#include "standin/storage_service.h"

#include <QFile>
#include <QRegularExpression>
#include <QUrlQuery>

namespace {

using testing_support::run;

class StorageTest : public testing_support::StandinTest {
protected:
    // Writes the bytes into the test's temporary directory and returns the path. With the default
    // name, each call overwrites the same file.
    QString localFile(const QByteArray& content, const QString& name = QStringLiteral("upload.bin"))
    {
        const QString path = tempDir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }
    QString base() const { return standin->baseUrl().chopped(1); }
    // Runs the task to completion and turns a `znt::Error` into its message, so tests can compare
    // exact texts. Any other exception still propagates, and a returned address is discarded.
    QString errorOf(QCoro::Task<QString>&& task)
    {
        try {
            run(std::move(task));
        } catch (const znt::Error& e) {
            return e.message();
        }
        return QStringLiteral("no error");
    }
    // Separate overload because deletions yield `Task<void>` while uploads yield `Task<QString>`.
    QString errorOf(QCoro::Task<void>&& task)
    {
        try {
            run(std::move(task));
        } catch (const znt::Error& e) {
            return e.message();
        }
        return QStringLiteral("no error");
    }
};

TEST_F(StorageTest, UploadSendsTheContentTypeAndTheNameArrivesIntact)
{
    // `type` empty means the upload call without a content type; `sent` is then the type the
    // stored object must still get, here application/pdf for a .pdf name.
    struct Case { const char* name; std::optional<QString> type; const char* sent; const char* inAddress; };
    // Expected encodings: "/" becomes %2F, space %20, "+" %2B and "é" its UTF-8 bytes %C3%A9, so
    // the whole name is one path segment.
    const Case cases[] = {
        {"contracts/0000-dhl/expired/X.pdf", std::nullopt, "application/pdf", "/o/contracts%2F0000-dhl%2Fexpired%2FX.pdf?"},
        {"qrcode/QR 12+é.png", QStringLiteral("image/png"), "image/png", "/o/qrcode%2FQR%2012%2B%C3%A9.png?"},
    };
    for (const Case& c : cases) {
        // Bytes that look like the multipart body's own lines.
        const QByteArray content = QByteArray("%PDF-1.4 ") + c.name + "\r\n--\r\n\r\n" + QByteArray(3000, '\x01');
        const QString file = localFile(content);
        // Cleared so that `requestsTo` below sees only this case's upload.
        standin->clearLog();
        const QString address = c.type ? run(znt::firestorageUploadFile(file, QString::fromUtf8(c.name), *c.type))
                                       : run(znt::firestorageUploadFile(file, QString::fromUtf8(c.name)));

        const auto uploads = standin->requestsTo("/upload/storage/v1/b/znt-demo.appspot.com/o");
        ASSERT_EQ(uploads.size(), 1) << c.name;
        EXPECT_TRUE(uploads[0].target.endsWith("?uploadType=multipart")) << uploads[0].target.toStdString();
        EXPECT_TRUE(uploads[0].header("Content-Type").startsWith("multipart/related; boundary="));
        EXPECT_TRUE(uploads[0].header("Authorization").startsWith("Bearer "));
        const auto stored = standin->storage().file("znt-demo.appspot.com", QString::fromUtf8(c.name));
        ASSERT_TRUE(stored) << c.name;
        EXPECT_EQ(stored->content, content);
        EXPECT_EQ(stored->contentType, c.sent);

        // The download service's address of the object, with its token, serves the same bytes.
        EXPECT_TRUE(address.startsWith(base() + "/v0/b/znt-demo.appspot.com/o/")) << address.toStdString();
        // The download request carries no Authorization header; the token in the address's query
        // alone must be enough for the 200.
        EXPECT_TRUE(address.contains(QString::fromUtf8(c.inAddress))) << address.toStdString();
        auto answer = run(cloud->http().get(QNetworkRequest(znt::parseAddress(address))));
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.body, content);
    }
}

TEST_F(StorageTest, EachUploadGivesItsFileANewRandomTokenThatItsAddressCarriesWithoutGeneration)
{
    // Version nibble fixed at 4 and variant nibble one of 8, 9, a, b.
    const QRegularExpression version4(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    const QString file = localFile("%PDF-1.4");
    QStringList tokens;
    // Two names, and one name stored twice.
    for (const char* name : {"contracts/0000-dhl/S-1.pdf", "qrcode/u1.png", "qrcode/u1.png"}) {
        SCOPED_TRACE(name);
        standin->clearLog();
        const QString address = run(znt::firestorageUploadFile(file, QString::fromUtf8(name)));
        const QUrlQuery query{QUrl(address)};
        EXPECT_EQ(query.queryItemValue("alt"), "media");
        EXPECT_FALSE(query.hasQueryItem("generation"));
        const QString token = query.queryItemValue("token");
        EXPECT_TRUE(version4.match(token).hasMatch()) << token.toStdString();
        EXPECT_FALSE(tokens.contains(token));
        tokens << token;
        // The token is the object's, set by the upload's own metadata.
        EXPECT_EQ(standin->storage().file("znt-demo.appspot.com", QString::fromUtf8(name))->downloadTokens, QStringList{token});
        // Index 0 is this iteration's upload, since the log was cleared at the top of the loop.
        EXPECT_TRUE(standin->requestsTo("/upload/")[0].body.contains("\"firebaseStorageDownloadTokens\":\"" + token.toUtf8() + "\""));
    }
}

TEST_F(StorageTest, FailedUploadsGiveTheExactMessages)
{
    const QString file = localFile("%PDF");
    // A refused token request fails the upload with the token service's text, and uploads nothing.
    standin->addFault({.method = "POST", .pathPrefix = "/token", .status = 400, .message = "invalid_grant", .remaining = 1});
    EXPECT_EQ(errorOf(znt::firestorageUploadFile(file, "contracts/a.pdf")),
              "Jeton du compte de service : erreur 400 : invalid_grant");
    // The token failure stops the upload before any request reaches the upload path.
    EXPECT_TRUE(standin->requestsTo("/upload/").isEmpty());
    standin->addFault({.method = "POST", .pathPrefix = "/upload/", .status = 403, .message = "Access denied.", .remaining = 1});
    EXPECT_EQ(errorOf(znt::firestorageUploadFile(file, "contracts/a.pdf")),
              R"(Error 403 while uploading the file : {"error":"Access denied."})");
    // The answer body is not JSON, so only the message prefix is fixed.
    standin->addFault({.method = "POST", .pathPrefix = "/upload/", .nonJson = true, .remaining = 1});
    EXPECT_TRUE(errorOf(znt::firestorageUploadFile(file, "contracts/a.pdf")).startsWith("Error while uploading the file : "));
}

TEST_F(StorageTest, AnUploadWhoseAnswerIsNotTheObjectWithItsTokenFails)
{
    // An address serves its file only when the storage kept the object under its name with the
    // token sent: an answer of anything else (a proxy's, or metadata dropped) is no upload.
    // Each with the media link a bare media upload is answered with.
    const char* answers[] = {
        R"({"kind":"storage#object","name":"contracts/a.pdf","mediaLink":"http://127.0.0.1/download/storage/v1/b/x/o/a"})",
        R"({"kind":"storage#object","name":"contracts/a.pdf","mediaLink":"http://127.0.0.1/download/storage/v1/b/x/o/a",)"
        R"("metadata":{"firebaseStorageDownloadTokens":"another"}})",
        R"({"kind":"storage#object","name":"contracts/b.pdf","mediaLink":"http://127.0.0.1/download/storage/v1/b/x/o/b"})",
        R"({"ok":true,"mediaLink":"http://127.0.0.1/download/storage/v1/b/x/o/a"})",
    };
    // Every answer is a 200 with JSON, but none names "contracts/a.pdf" together with the token
    // just sent: the first lacks metadata, the second has another token, the third another name,
    // the fourth no object at all.
    for (const char* body : answers) {
        SCOPED_TRACE(body);
        testing_support::RawServer server({.head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                                               + QByteArray::number(qstrlen(body)) + "\r\n\r\n",
                                           .body = body});
        znt::Settings settings = cloud->settings();
        settings.storageApiBase = server.url(QString());
        znt::Storage storage(cloud->http(), cloud->time(), settings, cloud->storageTokens());
        const QString error = errorOf(storage.upload(localFile("%PDF"), QStringLiteral("contracts/a.pdf"), QStringLiteral("application/pdf")));
        EXPECT_TRUE(error.startsWith("Error while uploading the file : la réponse du stockage ")) << error.toStdString();
        // A wrong answer is not retried: exactly one request reaches the raw server.
        EXPECT_EQ(server.requests(), 1);
    }
}

TEST_F(StorageTest, DeletionGoesToTheObjectAddressOfTheApiAndAFileAlreadyGoneCountsAsDeleted)
{
    struct Case { const char* name; const char* sentName; };
    // `sentName` is the percent-encoded name expected in the DELETE path.
    const Case cases[] = {
        {"contracts/0000-dhl/old.pdf", "contracts%2F0000-dhl%2Fold.pdf"},
        {"qrcode/QR 12+é.png", "qrcode%2FQR%2012%2B%C3%A9.png"},
    };
    for (const Case& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        const QString address = run(znt::firestorageUploadFile(localFile("%PDF"), name));
        standin->clearLog();
        // Deletion is given the download address; the client must derive the API path
        // /storage/v1/b/<bucket>/o/<encoded name> from it.
        run(znt::firestorageDeleteFile(address));
        EXPECT_FALSE(standin->storage().file("znt-demo.appspot.com", name)) << c.name;
        // The last logged request is the deletion itself.
        const auto deletion = standin->log().back();
        EXPECT_EQ(deletion.method, "DELETE");
        EXPECT_EQ(deletion.target, "/storage/v1/b/znt-demo.appspot.com/o/" + QByteArray(c.sentName)) << c.name;
        EXPECT_TRUE(deletion.header("Authorization").startsWith("Bearer "));
        EXPECT_EQ(errorOf(znt::firestorageDeleteFile(address)), "no error") << c.name; // 404: nothing left to delete
    }

    // The download address serves the file but deletes nothing, even with a good token.
    const QString address = run(znt::firestorageUploadFile(localFile("%PDF"), "contracts/kept.pdf"));
    const QString token = run(znt::fetchServiceAccountToken(cloud->http(), testing_support::testServiceAccount(),
                                                            standin->baseUrl() + "token", znt::kStorageReadWriteScope,
                                                            standin->nowEpochMs() / 1000))
                              .accessToken;
    QNetworkRequest direct(znt::parseAddress(address));
    direct.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    // The download service answers 405 to DELETE, which is why the client must target the API
    // path.
    EXPECT_EQ(run(cloud->http().send("DELETE", direct)).status, 405);
    EXPECT_TRUE(standin->storage().file("znt-demo.appspot.com", "contracts/kept.pdf"));

    standin->addFault({.method = "DELETE", .pathPrefix = "/storage/v1/", .status = 500, .message = "Backend Error"});
    // The client's prefix wraps the storage error text, which itself carries status and message.
    EXPECT_EQ(errorOf(znt::firestorageDeleteFile(address)),
              "Error while deleting the file : Stockage : erreur 500 : Backend Error");
}

TEST_F(StorageTest, OneTokenServesWhileItLastsAndAKeptTokenRefusedIsReplacedOnce)
{
    const QString file = localFile("%PDF");
    standin->clearLog();
    const QString stored = run(znt::firestorageUploadFile(file, "contracts/a.pdf"));
    run(znt::firestorageUploadFile(file, "qrcode/b.png", "image/png"));
    run(znt::firestorageDeleteFile(stored));
    // The two uploads and the deletion share the one token fetched for the first upload.
    EXPECT_EQ(standin->requestsTo("/token").size(), 1);
    const QList<standin::LoggedRequest> uses = standin->requestsTo("/upload/") + standin->requestsTo("/storage/");
    ASSERT_EQ(uses.size(), 3);
    for (const standin::LoggedRequest& r : uses)
        EXPECT_EQ(r.header("Authorization"), uses[0].header("Authorization"));

    // The storage refuses the kept token (revoked, or the clocks disagree): a new token, and the
    // upload sent once more; a new token refused too is the upload's failure.
    struct Case { int refusals; bool stored; };
    // One refusal: the refused token is forgotten, a new one fetched and the upload retried with
    // success. Two refusals: the retry is refused too and the upload fails. In both cases there is
    // exactly one token request and two upload attempts, so the retry happens once.
    for (const Case c : {Case{1, true}, Case{2, false}}) {
        SCOPED_TRACE(c.refusals);
        standin->clearLog();
        standin->addFault({.method = "POST", .pathPrefix = "/upload/", .status = 401, .message = "Invalid Credentials",
                           .remaining = c.refusals});
        const QString name = QStringLiteral("contracts/refused-%1.pdf").arg(c.refusals);
        const QString error = errorOf(znt::firestorageUploadFile(file, name));
        EXPECT_EQ(error == "no error", c.stored) << error.toStdString();
        EXPECT_EQ(standin->storage().file("znt-demo.appspot.com", name).has_value(), c.stored);
        EXPECT_EQ(standin->requestsTo("/token").size(), 1);
        const auto sent = standin->requestsTo("/upload/");
        ASSERT_EQ(sent.size(), 2);
        EXPECT_NE(sent[0].header("Authorization"), sent[1].header("Authorization"));
        // Clears the leftover faults so the next case starts with its own refusal count.
        standin->clearFaults();
    }
}

TEST(AccessTokenCacheTest, ATokenIsKeptUntilShortlyBeforeItsEnd)
{
    using namespace std::chrono_literals;
    const znt::AccessTokenCache::Clock::time_point start{};
    auto now = start;
    // The clock is the lambda, so the test moves time by assigning to `now`.
    znt::AccessTokenCache cache([&] { return now; });
    EXPECT_FALSE(cache.token());
    cache.keep("t1", 3599s, start);
    now = start + 3599s - znt::AccessTokenCache::kRenewBefore - 1s;
    EXPECT_EQ(cache.token(), QStringLiteral("t1"));
    now += 1s;
    EXPECT_FALSE(cache.token());

    // Granted for less than the renewal margin: not worth keeping.
    cache.keep("t2", znt::AccessTokenCache::kRenewBefore, now);
    EXPECT_FALSE(cache.token());
    // Only the token that was refused is forgotten.
    cache.keep("t3", 3600s, now);
    // "t1" is no longer held, so forgetting it leaves "t3" in place; `forget` drops only a
    // matching token.
    cache.forget("t1");
    EXPECT_EQ(cache.token(), QStringLiteral("t3"));
    cache.forget("t3");
    EXPECT_FALSE(cache.token());
}

TEST_F(StorageTest, TheTokenGoesOnlyToTheConfiguredDownloadBase)
{
    const QString port = QString::number(standin->httpPort());
    // Each differs from the configured base in one way: host, port, scheme, bucket, empty object
    // name, a path escaping the bucket, a path outside /v0/, or no URL at all.
    const QString foreign[] = {
        "http://evil.example/v0/b/znt-demo.appspot.com/o/contracts%2Fa.pdf",
        "http://127.0.0.1:1/v0/b/znt-demo.appspot.com/o/contracts%2Fa.pdf",
        "https://127.0.0.1:" + port + "/v0/b/znt-demo.appspot.com/o/contracts%2Fa.pdf",
        "http://127.0.0.1:" + port + "/v0/b/other-bucket/o/contracts%2Fa.pdf",
        "http://127.0.0.1:" + port + "/v0/b/znt-demo.appspot.com/o/",
        "http://127.0.0.1:" + port + "/v0/b/znt-demo.appspot.com/o/../../other/o/x",
        "http://127.0.0.1:" + port + "/zntools/users.json",
        "not an address",
    };
    for (const QString& address : foreign)
        EXPECT_TRUE(errorOf(znt::firestorageDeleteFile(address)).startsWith("Error while deleting the file : "))
            << address.toStdString();
    EXPECT_TRUE(standin->log().isEmpty()); // not even a token request
}

} // namespace
