#include "support/standin_fixture.h"

#include "cloud/service_account.h"
#include "cloud/storage.h"
#include "json/json_value.h"
#include "standin/storage_service.h"

#include <QFile>
#include <QUrlQuery>

namespace {

using testing_support::run;

// The bucket that uploads land in, since both storage().file and apiAddress find the uploaded
// objects under it.
const QString kBucket = QStringLiteral("znt-demo.appspot.com");

// A read of a stored file and the status it gets.
struct Read {
    const char* what;
    QString address;
    QByteArray bearer; // the access token sent, if any
    int status;
};

class StorageServiceTest : public testing_support::StandinTest {
protected:
    // Stores `content` under `name` through the application's own upload; gives the address.
    QString upload(const QString& name, const QByteArray& content)
    {
        // One temporary file is rewritten for every upload. EXPECT_TRUE is used here because
        // gtest's ASSERT macros only work in functions returning void.
        const QString path = tempDir.filePath(QStringLiteral("upload.bin"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        return run(znt::firestorageUploadFile(path, name, QStringLiteral("application/pdf")));
    }
    QByteArray accessToken()
    {
        return run(znt::fetchServiceAccountToken(cloud->http(), testing_support::testServiceAccount(), standin->baseUrl() + "token",
                                                 znt::kStorageReadWriteScope, standin->nowEpochMs() / 1000))
            .accessToken.toUtf8();
    }
    znt::HttpAnswer get(const QString& address, const QByteArray& bearer = {})
    {
        QNetworkRequest request{QUrl(address)};
        if (!bearer.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + bearer);
        return run(cloud->http().get(request));
    }
    // `address` with its query items replaced by `items` (an empty value removes the item).
    static QString withQuery(const QString& address, const QList<QPair<QString, QString>>& items)
    {
        // Each key's items are removed before the new value is added, so a key never appears
        // twice. For example, {{"token",""}} just drops the token.
        QUrl url(address);
        QUrlQuery query(url);
        for (const auto& [key, value] : items) {
            query.removeAllQueryItems(key);
            if (!value.isEmpty())
                query.addQueryItem(key, value);
        }
        url.setQuery(query);
        return url.toString();
    }
    QString apiAddress(const QString& name, const QString& query) const
    {
        // The whole name is percent-encoded, so the slashes in "contracts/..." become %2F and the
        // name is a single path segment. The query is appended as given, so it must start with
        // "?".
        return standin->baseUrl() + QStringLiteral("storage/v1/b/") + kBucket + QStringLiteral("/o/")
            + QString::fromLatin1(QUrl::toPercentEncoding(name)) + query;
    }
};

TEST_F(StorageServiceTest, TheDownloadServiceServesAFileOnlyWithItsTokenOrTheServiceAccountsToken)
{
    const QByteArray pdf = "%PDF-1.4 contrat";
    const QString address = upload(QStringLiteral("contracts/0000-dhl/S-1.pdf"), pdf);
    const QString other = upload(QStringLiteral("contracts/0000-dhl/S-2.pdf"), "%PDF-1.4 autre");
    const QString token = QUrlQuery(QUrl(address)).queryItemValue(QStringLiteral("token"));
    ASSERT_FALSE(token.isEmpty()) << address.toStdString();
    QString altered = token;
    // Switches the last character between '0' and '1', so the altered token always differs from
    // the real one in exactly one place.
    altered[altered.size() - 1] = altered.back() == u'0' ? u'1' : u'0';
    const QByteArray bearer = accessToken();

    const Read cases[] = {
        {"with its token", address, {}, 200},
        {"with no token", withQuery(address, {{"token", ""}}), {}, 403},
        {"with its token altered", withQuery(address, {{"token", altered}}), {}, 403},
        {"with another file's token", withQuery(address, {{"token", QUrlQuery(QUrl(other)).queryItemValue("token")}}), {}, 403},
        {"with the service account's token", withQuery(address, {{"token", ""}}), bearer, 200},
        {"with a token that is no access token", withQuery(address, {{"token", ""}}), token.toUtf8(), 403},
    };
    for (const Read& c : cases) {
        SCOPED_TRACE(c.what);
        const znt::HttpAnswer answer = get(c.address, c.bearer);
        EXPECT_EQ(answer.status, c.status);
        if (c.status == 200) {
            EXPECT_EQ(answer.body, pdf);
        } else {
            // Compared as parsed JSON, so only the content of the error object matters and not its
            // spacing.
            EXPECT_EQ(znt::json::parse(answer.body), znt::json::parse(QByteArray(R"({"error":{"code":403,"message":"Permission denied."}})")));
        }
    }

    // The JSON API's media download takes the service account's token only.
    const QString media = apiAddress(QStringLiteral("contracts/0000-dhl/S-1.pdf"), QStringLiteral("?alt=media"));
    // The media path answers 401 without a bearer, even when the query carries the file's valid
    // download token.
    EXPECT_EQ(get(media).status, 401);
    EXPECT_EQ(get(media + QStringLiteral("&token=") + token).status, 401);
    const znt::HttpAnswer read = get(media, bearer);
    EXPECT_EQ(read.status, 200);
    EXPECT_EQ(read.body, pdf);

    // Stored again, the object has the new upload's token only: the address of the one it
    // replaced serves nothing.
    const QString again = upload(QStringLiteral("contracts/0000-dhl/S-1.pdf"), "%PDF-1.4 nouveau");
    EXPECT_EQ(get(again).body, "%PDF-1.4 nouveau");
    // The first address still names S-1.pdf, but its token belonged to the replaced upload.
    EXPECT_EQ(get(address).status, 403);
}

TEST_F(StorageServiceTest, GenerationsAlwaysIncreaseAndANamedOneIsServedOnlyWhileItIsTheStoredOne)
{
    // The clock stands still, as in the tests that fix it; it may even go back.
    const qint64 now = standin->nowEpochMs();
    // Generations start at least at the clock in microseconds (now * 1000), yet they must keep
    // rising while the clock stands still.
    standin->setClockFixed(now);
    const QString name = QStringLiteral("qrcode/u1.png");
    const QString first = upload(name, "first");
    const qint64 firstGeneration = standin->storage().file(kBucket, name)->generation;
    EXPECT_GE(firstGeneration, now * 1000);
    upload(QStringLiteral("qrcode/u2.png"), "other");
    const qint64 otherGeneration = standin->storage().file(kBucket, QStringLiteral("qrcode/u2.png"))->generation;
    // Moves the clock back a minute. The next upload must still get a generation above every
    // earlier one.
    standin->setClockFixed(now - 60000);
    const QString second = upload(name, "second");
    const qint64 secondGeneration = standin->storage().file(kBucket, name)->generation;
    EXPECT_GT(otherGeneration, firstGeneration);
    EXPECT_GT(secondGeneration, otherGeneration);

    const QByteArray bearer = accessToken();
    const Read cases[] = {
        {"the stored generation, through the API", apiAddress(name, QStringLiteral("?alt=media&generation=%1").arg(secondGeneration)), bearer, 200},
        {"a generation replaced, through the API", apiAddress(name, QStringLiteral("?alt=media&generation=%1").arg(firstGeneration)), bearer, 404},
        {"the stored generation, with its token", withQuery(second, {{"generation", QString::number(secondGeneration)}}), {}, 200},
        {"a generation replaced, with the token", withQuery(second, {{"generation", QString::number(firstGeneration)}}), {}, 404},
        {"no generation named", second, {}, 200},
    };
    for (const Read& c : cases) {
        SCOPED_TRACE(c.what);
        const znt::HttpAnswer answer = get(c.address, c.bearer);
        EXPECT_EQ(answer.status, c.status);
        if (c.status == 200) {
            EXPECT_EQ(answer.body, "second");
        }
    }
    EXPECT_EQ(get(first).status, 403) << "the first upload's token went with it";
}

} // namespace
