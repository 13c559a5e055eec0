/*
 * Tests downloading files from the storage bucket and from plain addresses:
 * firestorageDownloadFile, firestorageDownloadStoredFile, firestorageSaveFile, downloadFile, the
 * FileEnd completeness check and decodeImage. put stores a file in the standin's storage section
 * and gives its address; faults added to the standin shape the answers, and its request log shows
 * what reached it and with which headers. A QTcpServer and RawServer send hand-written HTTP heads
 * for cases the standin cannot shape, such as a body without a length or a length the body does
 * not match. The byte builders below make zip, PNG and JPEG variants, so the tests can check that
 * a file counts as whole only when it ends the way its kind ends.
 */
#include "support/image_bytes.h"
#include "support/raw_server.h"
#include "support/save_chain_case.h"
#include "support/standin_fixture.h"

#include "cloud/file_download.h"
#include "cloud/storage_download.h"
#include "error.h"
#include "json/json_value.h"
#include "cloud/storage.h"
#include "standin/storage_service.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>
#include <QtEndian>

namespace {

namespace bj = boost::json;
using testing_support::failureOf;
using testing_support::run;

// The bucket every put stores into; tests use it to reach the storage section and to build API
// paths.
const QString kBucket = QStringLiteral("znt-demo.appspot.com");

// What a contract's download expects: anything under "contracts/".
znt::ExpectedFiles anyContract() { return znt::ExpectedFiles::contracts(QStringLiteral("fileURL")); }

// A single colour, so any pixel can be checked after decoding.
QImage sample(int width = 12, int height = 8)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(0x15, 0x65, 0xC0));
    return image;
}

// Stores content under name on server and returns its download address.
QString put(standin::Standin& server, const QString& name, const QByteArray& content)
{
    return testing_support::storeFile(server, name, content);
}

class StorageDownload : public testing_support::StandinTest {
protected:
    // Stores into this test's own standin.
    QString put(const QString& name, const QByteArray& content) { return ::put(*standin, name, content); }
};

TEST_F(StorageDownload, GivesTheStoredBytesAndSendsNoCredentials)
{
    const QByteArray png = testing_support::encodedImage(sample(), "PNG");
    const QString address = put(QStringLiteral("qrcode/u1.png"), png);
    // A session cookie for the same host, which an ordinary request of this network access sends.
    cloud->network().cookieJar()->setCookiesFromUrl({QNetworkCookie("session", "secret")}, QUrl(standin->baseUrl()));
    // A plain request through the shared network access first proves that the jar sends the
    // cookie, so its absence below means something.
    run(cloud->http().get(QNetworkRequest(QUrl(address))));
    ASSERT_TRUE(standin->log().last().header("Cookie").contains("secret")) << "the cookie jar is in use";

    standin->clearLog();
    // The download makes exactly one request, carrying neither the cookie nor an Authorization
    // header, though the address is on the same host.
    EXPECT_EQ(run(znt::firestorageDownloadFile(address, znt::kMaxImageBytes, anyContract())), png);
    ASSERT_EQ(standin->log().size(), 1);
    EXPECT_TRUE(standin->log()[0].header("Cookie").isEmpty());
    EXPECT_TRUE(standin->log()[0].header("Authorization").isEmpty());

    // Decoding gives back the 12 x 8 image and its colour; "QR" is the name used in its messages.
    const QImage image = run(znt::firestorageDownloadImage(address, QStringLiteral("QR"), anyContract()));
    EXPECT_EQ(image.size(), QSize(12, 8));
    EXPECT_EQ(image.pixelColor(3, 3), QColor(0x15, 0x65, 0xC0));
}

// A stored file's address carries its token: its download follows a redirect only on the
// storage's own host. A published build, which may be served elsewhere, follows it anywhere it
// could go itself.
TEST_F(StorageDownload, ARedirectOfAStoredFileStaysOnTheStoragesHost)
{
    // A second server that holds the same object, to redirect to.
    standin::Standin other;
    ASSERT_TRUE(other.start());
    // A fault path prefix that covers every object download in the bucket.
    const QString path = QStringLiteral("/v0/b/") + kBucket + QStringLiteral("/o/");
    const QString address = put(QStringLiteral("contracts/pdv-namur/S-1.pdf"), "here");
    // The other server holds the same object, with its token, and other bytes.
    other.section("storage") = standin->section("storage");
    other.section("storage").at(kBucket.toStdString()).at("contracts/pdv-namur/S-1.pdf").as_object()["data"] =
        QByteArray("there").toBase64().toStdString();
    // The save ways write into this folder, and saved reads the file back.
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("fichier"));
    // Each way gives what it read, or nothing, with the console's words.
    struct Way {
        const char* what;
        std::function<std::optional<QByteArray>(QString& said)> read;
    };
    // Gives the file's bytes only when the way reported completion and the file opens, so a
    // partial file left behind counts as nothing.
    auto saved = [&file](bool complete) -> std::optional<QByteArray> {
        QFile f(file);
        if (!complete || !f.open(QIODevice::ReadOnly))
            return std::nullopt;
        return f.readAll();
    };
    // The direct download throws on refusal; the two saves report on standard output, which is
    // captured into said.
    const Way ways[] = {
        {"a download",
         [&](QString& said) -> std::optional<QByteArray> {
             try {
                 // A limit of 100 bytes, well above the few bytes stored.
                 return run(znt::firestorageDownloadFile(address, 100, anyContract()));
             } catch (const znt::Error& e) {
                 said = e.message();
                 return std::nullopt;
             }
         }},
        {"a save into a file",
         [&](QString& said) {
             QFile::remove(file);
             testing::internal::CaptureStdout();
             const bool complete = run(znt::firestorageSaveFile(address, file, QByteArray(), anyContract()));
             said = QString::fromStdString(testing::internal::GetCapturedStdout());
             return saved(complete);
         }},
        {"a published build's download",
         [&](QString& said) {
             QFile::remove(file);
             std::function<void(double)> noProgress;
             testing::internal::CaptureStdout();
             const bool complete = run(znt::downloadFile(QUrl(address), file, std::move(noProgress)));
             said = QString::fromStdString(testing::internal::GetCapturedStdout());
             return saved(complete);
         }},
    };
    struct Target {
        const char* what;
        QString to;
        std::optional<QByteArray> stored, build; // what a stored file's read and a build's download give
        const char* refusal;
    };
    // On the own host both reads give "here"; on another server a stored file's read refuses while
    // a build's download follows and gets "there"; plain http is refused by both. chopped(1) drops
    // the base address's final slash.
    const Target targets[] = {
        {"the storage's own host", standin->baseUrl().chopped(1), "here", "here", nullptr},
        {"another server", other.baseUrl().chopped(1), std::nullopt, "there", "hors de l'hôte du stockage"},
        {"plain http elsewhere", QStringLiteral("http://storage.example"), std::nullopt, std::nullopt,
         "renvoie vers « http://storage.example"},
    };
    for (const Target& target : targets) {
        for (const Way& way : ways) {
            SCOPED_TRACE(std::string(way.what) + " redirected to " + target.what);
            // The way's name tells which expectation applies.
            const bool build = QByteArray(way.what).contains("build");
            standin->clearLog();
            other.clearLog();
            // Only the first GET of the object is redirected, so a redirect back to the own host
            // is then served normally.
            standin->addFault({.method = "GET", .pathPrefix = path, .redirectTo = target.to, .remaining = 1});
            QString said;
            const std::optional<QByteArray> read = way.read(said);
            // Faults are cleared even when the way used none.
            standin->clearFaults();
            EXPECT_EQ(read, build ? target.build : target.stored) << said.toStdString();
            // The other server must see exactly one request when its bytes came back and none
            // otherwise, and never an Authorization header.
            EXPECT_EQ(other.log().size(), read == "there" ? 1 : 0);
            for (const auto& request : other.log())
                EXPECT_TRUE(request.header("Authorization").isEmpty());
            // A refused read's message names the refusal and never contains the address's token.
            if (!read) {
                EXPECT_TRUE(said.contains(QString::fromUtf8(target.refusal))) << said.toStdString();
                EXPECT_FALSE(said.contains(QUrlQuery(QUrl(address)).queryItemValue("token"))) << "the address's token is never shown";
            }
        }
    }
}

// An address stored before addresses carried their file's token.
QString withoutToken(const QString& address)
{
    QUrl url(address);
    QUrlQuery query(url);
    // Every token item is dropped and the rest of the query is kept, so a generation stays.
    query.removeAllQueryItems(QStringLiteral("token"));
    url.setQuery(query);
    return url.toString();
}

TEST_F(StorageDownload, AnAddressOfTheBucketWithoutItsTokenIsReadFromTheStorageApiWithTheServiceAccountsToken)
{
    const QByteArray pdf = "%PDF-1.4 contrat\n%%EOF\n";
    const QString address = put(QStringLiteral("contracts/pdv-namur/S-1.pdf"), pdf);
    const QString old = withoutToken(address);
    // The API path names the object with its slashes encoded as %2F.
    const QByteArray api = "/storage/v1/b/" + kBucket.toUtf8() + "/o/contracts%2Fpdv-namur%2FS-1.pdf";

    // With its token: the download service, with no credential.
    standin->clearLog();
    // With its token, the address goes once to the /v0/ download path, with no Authorization.
    EXPECT_EQ(run(znt::firestorageDownloadFile(address, 1000, anyContract())), pdf);
    ASSERT_EQ(standin->requestsTo("/v0/").size(), 1);
    EXPECT_TRUE(standin->requestsTo("/v0/")[0].header("Authorization").isEmpty());

    // Without: the API's media download, with the service account's token; a kept token the
    // storage refuses gives way to a new one.
    struct Case { const char* what; QString address; int refusals; QByteArray target; };
    // Without a token the read goes to the API's media download with a Bearer token, and a
    // generation is kept before alt=media; after one 401 the read is retried once with another
    // token.
    const Case cases[] = {
        {"an address without token", old, 0, api + "?alt=media"},
        {"one naming its generation", old + QStringLiteral("&generation=1"), 0, api + "?generation=1&alt=media"},
        {"its kept token refused", old, 1, api + "?alt=media"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        standin->clearLog();
        // The 401 fault covers only the first c.refusals reads, so the retry succeeds.
        if (c.refusals)
            standin->addFault({.method = "GET", .pathPrefix = "/storage/v1/", .status = 401, .remaining = c.refusals});
        EXPECT_EQ(run(znt::firestorageDownloadFile(c.address, 1000, anyContract())), pdf);
        EXPECT_TRUE(standin->requestsTo("/v0/").isEmpty());
        const auto reads = standin->requestsTo("/storage/v1/");
        ASSERT_EQ(reads.size(), 1 + c.refusals);
        EXPECT_EQ(reads.back().target, c.target);
        EXPECT_TRUE(reads.back().header("Authorization").startsWith("Bearer "));
        if (c.refusals) {
            // The retry's token differs from the refused one.
            EXPECT_NE(reads.front().header("Authorization"), reads.back().header("Authorization"));
        }
        standin->clearFaults();
    }

    // A file gone is nothing for a stored file's read; the address of another storage goes as
    // it is, with no credential.
    EXPECT_FALSE(run(znt::firestorageDownloadStoredFile(withoutToken(put(QStringLiteral("contracts/gone.pdf"), pdf)).replace("gone", "none"), 1000, anyContract())));
    standin::Standin other;
    ASSERT_TRUE(other.start());
    // A tokenless address on another server is not given the service account's token: it gets a
    // single /v0/ request without Authorization, and that request fails.
    const QString elsewhere = withoutToken(::put(other, QStringLiteral("contracts/pdv-namur/S-1.pdf"), pdf));
    EXPECT_TRUE(failureOf(znt::firestorageDownloadFile(elsewhere, 1000, anyContract())).has_value()) << "its download service wants the token";
    ASSERT_EQ(other.log().size(), 1);
    EXPECT_TRUE(other.log()[0].path.startsWith("/v0/"));
    EXPECT_TRUE(other.log()[0].header("Authorization").isEmpty());
}

// The token of an address revoked (in the storage's console): the storage refuses it (403), and
// only a file the caller expects is then read with the service account, in each way a file is
// read; another is refused, naming the field.
TEST_F(StorageDownload, AFileWhoseTokenIsRevokedIsReadWithTheServiceAccountOnlyWhenExpected)
{
    const QByteArray pdf = "%PDF-1.4 contrat de Namur\n%%EOF\n";
    QTemporaryDir folder;
    struct Way {
        const char* what;
        std::function<bool(const QString& address)> read; // whether the file came
    };
    const Way ways[] = {
        {"a download", [&](const QString& a) { return !failureOf(znt::firestorageDownloadFile(a, 1000, anyContract())); }},
        {"a stored file's download", [&](const QString& a) { return !failureOf(znt::firestorageDownloadStoredFile(a, 1000, anyContract())); }},
        {"a save into a file",
         [&](const QString& a) {
             const QString file = folder.filePath(QStringLiteral("contrat.pdf"));
             QFile::remove(file);
             QByteArray signature(znt::kPdfSignature);
             return run(znt::firestorageSaveFile(a, file, std::move(signature), anyContract())) && QFile::exists(file);
         }},
    };
    for (const Way& way : ways) {
        for (const QString& name : {QStringLiteral("contracts/pdv-namur/S-1.pdf"), QStringLiteral("qrcode/u1-S-1.pdf")}) {
            SCOPED_TRACE(std::string(way.what) + " of " + name.toStdString());
            // After the put, the object's download token is replaced with a new one, so the
            // address's own token is refused.
            const QString address = put(name, pdf);
            standin->section("storage").at(kBucket.toStdString()).at(name.toStdString()).at("metadata").as_object()
                [standin::StorageService::downloadTokensKey()] = znt::newDownloadToken().toStdString();
            // Only names under contracts/ match anyContract.
            const bool expected = name.startsWith(QStringLiteral("contracts/"));
            standin->clearLog();
            // Console output from the save is captured and then dropped.
            testing::internal::CaptureStdout();
            EXPECT_EQ(way.read(address), expected);
            testing::internal::GetCapturedStdout();
            // Each way first tries the address once on /v0/ and falls back to the API only for an
            // expected file.
            EXPECT_EQ(standin->requestsTo("/v0/").size(), 1);
            const auto reads = standin->requestsTo("/storage/v1/");
            ASSERT_EQ(reads.size(), expected ? 1 : 0);
            if (expected) {
                EXPECT_TRUE(reads[0].header("Authorization").startsWith("Bearer "));
            }
        }
    }
    // The refusal names the field and the address without its query.
    const QString qr = put(QStringLiteral("qrcode/u2-S-2.png"), "png");
    // The stored token is replaced, so this address's token is refused with 403 and, being no
    // contract, is not read otherwise.
    standin->section("storage").at(kBucket.toStdString()).at("qrcode/u2-S-2.png").at("metadata").as_object()
        [standin::StorageService::downloadTokensKey()] = "revoked";
    // The refusal names the encoded object and the status, names the field « fileURL » given by
    // anyContract, and leaves out the token.
    const auto refused = failureOf(znt::firestorageDownloadFile(qr, 1000, anyContract()));
    ASSERT_TRUE(refused.has_value());
    EXPECT_TRUE(refused->contains(QStringLiteral("qrcode%2Fu2-S-2.png » : erreur 403."))) << refused->toStdString();
    EXPECT_TRUE(refused->contains(QStringLiteral("« fileURL »"))) << refused->toStdString();
    EXPECT_FALSE(refused->contains(QStringLiteral("token"))) << refused->toStdString();
}

// An address stored before tokens may name a generation no longer stored: each way a file is
// read then reads the file stored under its name now, once; a file gone is gone.
TEST_F(StorageDownload, AnOldAddressIsServedWhateverGenerationItNames)
{
    const QByteArray pdf = "%PDF-1.4 contrat de Namur, copie\n%%EOF\n";
    const QString name = QStringLiteral("contracts/pdv-namur/expired/S-1.pdf");
    const QString api = QStringLiteral("/storage/v1/b/") + kBucket + QStringLiteral("/o/") + name;
    QTemporaryDir folder;
    struct Way {
        const char* what;
        std::function<std::optional<QByteArray>(const QString& address)> read; // nothing: no file came
    };
    const Way ways[] = {
        {"a download",
         [](const QString& a) -> std::optional<QByteArray> {
             try {
                 return run(znt::firestorageDownloadFile(a, 1000, anyContract()));
             } catch (const znt::Error& e) {
                 EXPECT_TRUE(e.message().contains(QStringLiteral("erreur 404"))) << e.message().toStdString();
                 return std::nullopt;
             }
         }},
        {"a stored file's download", [](const QString& a) { return run(znt::firestorageDownloadStoredFile(a, 1000, anyContract())); }},
        {"a save into a file",
         [&](const QString& a) -> std::optional<QByteArray> {
             const QString file = folder.filePath(QStringLiteral("contrat.pdf"));
             QFile::remove(file);
             QByteArray signature(znt::kPdfSignature);
             testing::internal::CaptureStdout();
             const bool saved = run(znt::firestorageSaveFile(a, file, std::move(signature), anyContract()));
             testing::internal::GetCapturedStdout();
             QFile f(file);
             if (!saved || !f.open(QIODevice::ReadOnly))
                 return std::nullopt;
             return f.readAll();
         }},
    };
    for (const Way& way : ways) {
        for (const bool gone : {false, true}) {
            SCOPED_TRACE(std::string(way.what) + (gone ? ", the file gone" : ""));
            // A fresh put on each pass, stripped of its token and given a generation parameter.
            const QString address = withoutToken(put(name, pdf)) + QStringLiteral("&generation=1600000000000000");
            // In the gone pass the object is erased from the bucket after the put.
            if (gone)
                standin->section("storage").at(kBucket.toStdString()).as_object().erase(name.toStdString());
            standin->clearLog();
            // A gone file gives no value: the download throws with a 404, checked in its lambda, a
            // stored file's read returns none, and a save reports failure.
            EXPECT_EQ(way.read(address), gone ? std::nullopt : std::optional<QByteArray>(pdf));
            const auto reads = standin->requestsTo(api);
            // There are two API reads on every pass, the first with the named generation and the
            // second with only alt=media; the /v0/ path is never tried.
            ASSERT_EQ(reads.size(), 2);
            EXPECT_EQ(QUrlQuery(QString::fromLatin1(reads[0].target.split('?').value(1))).queryItemValue("generation"), "1600000000000000");
            EXPECT_EQ(reads[1].target.split('?').value(1), "alt=media");
            EXPECT_TRUE(standin->requestsTo("/v0/").isEmpty());
        }
    }
}

standin::Fault downloadFault(int status, bool drop)
{
    // A GET fault under /v0/, either an HTTP status or a dropped connection.
    standin::Fault fault;
    fault.method = "GET";
    fault.pathPrefix = QStringLiteral("/v0/");
    fault.status = status;
    fault.drop = drop;
    return fault;
}

TEST_F(StorageDownload, RefusedAndFailedDownloadsThrow)
{
    // 1000 and 2001 bytes, on either side of the 2000-byte limit used below.
    const QString small = put(QStringLiteral("qrcode/small.png"), QByteArray(1000, 'x'));
    const QString large = put(QStringLiteral("qrcode/large.png"), QByteArray(2001, 'x'));
    // sent tells whether the failure came before any request was made.
    struct Case {
        const char* what;
        QString address;
        std::optional<standin::Fault> fault;
        const char* message; // part of the error
        bool sent;           // whether a request reached the stand-in
    } cases[] = {
        {"plain http off the loopback", QStringLiteral("http://storage.example/v0/b/x/o/a.png"), std::nullopt,
         "n'est pas une adresse https", false},
        {"another scheme", QStringLiteral("ftp://127.0.0.1/a.png"), std::nullopt, "n'est pas une adresse https", false},
        {"no such file", standin->baseUrl() + QStringLiteral("v0/b/") + kBucket + QStringLiteral("/o/contracts%2Fnone.pdf?alt=media"),
         std::nullopt, "erreur 404", true},
        {"larger than allowed", large, std::nullopt, "dépasse 2000 octets", true},
        {"refused by the server", small, downloadFault(403, false), "qrcode%2Fsmall.png » : erreur 403.", true},
        {"connection dropped", small, downloadFault(0, true), "Téléchargement", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        standin->clearLog();
        // The log and faults are reset for each case, so sent and the fault apply to that case
        // only.
        standin->clearFaults();
        if (c.fault)
            standin->addFault(*c.fault);
        const auto failure = failureOf(znt::firestorageDownloadFile(c.address, 2000, anyContract()));
        ASSERT_TRUE(failure.has_value());
        EXPECT_TRUE(failure->contains(QString::fromUtf8(c.message))) << failure->toStdString();
        EXPECT_EQ(!standin->log().isEmpty(), c.sent);
    }
    standin->clearFaults();
    // With the faults gone, the small file comes back whole.
    EXPECT_EQ(run(znt::firestorageDownloadFile(small, 2000, anyContract())).size(), 1000) << "within the limit";
}

TEST_F(StorageDownload, ABodyWithoutLengthIsCutOffAtTheLimit)
{
    // A server that streams for ever without saying how much: the download must stop by itself.
    QTcpServer endless;
    ASSERT_TRUE(endless.listen(QHostAddress::LocalHost));
    // On the first data from the client, the server answers with a head that has no
    // Content-Length, then writes 16 KiB every 5 ms.
    QObject::connect(&endless, &QTcpServer::newConnection, &endless, [&endless] {
        QTcpSocket* socket = endless.nextPendingConnection();
        // The timer is owned by the socket, so it goes away with it.
        auto* timer = new QTimer(socket);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, timer] {
            socket->readAll();
            // An active timer means the head was already sent; later client data is read and
            // dropped.
            if (timer->isActive())
                return;
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\n\r\n");
            QObject::connect(timer, &QTimer::timeout, socket, [socket] { socket->write(QByteArray(16 * 1024, 'x')); });
            timer->start(5);
        });
    });
    // With a limit of 100 KiB the body passes it on the seventh write of 16 KiB, and the error
    // must say "dépasse".
    const auto failure =
        failureOf(znt::firestorageDownloadFile(QStringLiteral("http://127.0.0.1:%1/a.png").arg(endless.serverPort()), 100 * 1024, anyContract()));
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->contains(QStringLiteral("dépasse"))) << failure->toStdString();
}

TEST_F(StorageDownload, OnlyTheWholeAnnouncedBodyOfTheExpectedKindIsTheFile)
{
    const QByteArray pdf = "%PDF-1.4 contrat S-1\n%%EOF\n";
    // A body shorter than announced fails both reads; the captive portal's page is whole but is
    // HTML, so a download that wants the PDF signature drops it, while a stored file's download
    // still returns it.
    struct Case {
        const char* what;
        const char* type;
        QByteArray body;
        qsizetype announced; // the Content-Length sent
        bool isPdf;          // a download that wants a PDF keeps it
        bool isStored;       // a stored file's download gives it
    } cases[] = {
        {"the whole document", "application/pdf", pdf, pdf.size(), true, true},
        {"cut short of its length", "application/pdf", pdf, 2000, false, false},
        {"a captive portal's page", "text/html", "<html>Connexion Wi-Fi</html>", 28, false, true},
    };
    QTemporaryDir folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray head = QByteArray("HTTP/1.1 200 OK\r\nContent-Type: ") + c.type
            + "\r\nContent-Length: " + QByteArray::number(c.announced) + "\r\n\r\n";
        testing_support::RawServer server({.head = head, .body = c.body});
        const QString file = folder.filePath(QStringLiteral("contrat.pdf"));
        QByteArray signature(znt::kPdfSignature);
        std::function<void(double)> noProgress;
        testing::internal::CaptureStdout();
        // With the PDF signature, downloadFile gives true and keeps the file only when the body is
        // whole and is a PDF.
        EXPECT_EQ(run(znt::downloadFile(QUrl(server.url("/c.pdf")), file, std::move(noProgress), std::move(signature))), c.isPdf);
        const std::string console = testing::internal::GetCapturedStdout();
        EXPECT_EQ(QFile::exists(file), c.isPdf) << console;
        QFile::remove(file);

        const auto stored = failureOf(znt::firestorageDownloadFile(server.url("/c.pdf"), 1 << 20, anyContract()));
        EXPECT_EQ(!stored.has_value(), c.isStored) << stored.value_or(QString()).toStdString();
        // Each server answers both calls, hence two requests.
        EXPECT_EQ(server.requests(), 2);
    }
}

// The CRC-32 that zip and PNG files carry.
quint32 crc32(const QByteArray& data)
{
    // Bitwise form: start with all ones, fold in each byte low bit first, and invert at the end.
    quint32 c = 0xFFFFFFFFu;
    for (unsigned char byte : data) {
        c ^= byte;
        // 0u - (c & 1u) is all ones when the low bit is set and zero otherwise, so the constant is
        // applied only then, without a branch.
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c ^ 0xFFFFFFFFu;
}

QByteArray le(quint32 value, int bytes)
{
    // Little-endian: byte i holds bits 8i to 8i+7, and bits beyond the given byte count are
    // dropped.
    QByteArray b(bytes, '\0');
    for (int i = 0; i < bytes; ++i)
        b[i] = char((value >> (8 * i)) & 0xFF);
    return b;
}

// A zip archive holding `content` as the file `name`, stored, with the archive comment `comment`.
QByteArray smallZip(const QByteArray& name, const QByteArray& content, const QByteArray& comment)
{
    // The CRC and size block is shared by the local entry and the central directory; the two sizes
    // are equal because the content is stored.
    const QByteArray sizes = le(crc32(content), 4) + le(quint32(content.size()), 4) + le(quint32(content.size()), 4);
    const QByteArray entry = QByteArray("PK\x03\x04", 4) + le(20, 2) + le(0, 2) + le(0, 2) + le(0, 4) + sizes
        + le(quint32(name.size()), 2) + le(0, 2) + name + content;
    const QByteArray directory = QByteArray("PK\x01\x02", 4) + le(20, 2) + le(20, 2) + le(0, 2) + le(0, 2) + le(0, 4) + sizes
        + le(quint32(name.size()), 2) + le(0, 2) + le(0, 2) + le(0, 2) + le(0, 2) + le(0, 4) + le(0, 4) + name;
    // The end record counts one entry, points to the directory right after the entry (offset
    // entry.size()) and ends with the comment, so the archive's last bytes are the comment's.
    const QByteArray end = QByteArray("PK\x05\x06", 4) + le(0, 2) + le(0, 2) + le(1, 2) + le(1, 2)
        + le(quint32(directory.size()), 4) + le(quint32(entry.size()), 4) + le(quint32(comment.size()), 2) + comment;
    return entry + directory + end;
}

// The first `share` of `bytes`.
QByteArray cut(const QByteArray& bytes, double share) { return bytes.left(qsizetype(double(bytes.size()) * share)); }

QByteArray be32(quint32 v)
{
    QByteArray b(4, '\0');
    // Big-endian, the byte order PNG lengths and JPEG segment lengths use.
    qToBigEndian(v, b.data());
    return b;
}

// A PNG chunk: its length, type, data and CRC.
QByteArray pngChunk(const char* type, const QByteArray& data)
{
    const QByteArray body = QByteArray(type) + data;
    // The CRC covers the type and the data but not the length.
    return be32(quint32(data.size())) + body + be32(crc32(body));
}

// The PNG `png` with a text chunk whose words end as an IEND chunk does, after its IHDR; and
// the same cut right after those words, before the text chunk's CRC.
std::pair<QByteArray, QByteArray> pngWithIendInText(const QByteArray& png)
{
    constexpr qsizetype kAfterHeader = 8 + 25; // signature, IHDR chunk
    const QByteArray words = QByteArray("Comment\0", 8) + QByteArray("\0\0\0\0IEND\xae\x42\x60\x82", 12);
    const QByteArray text = pngChunk("tEXt", words);
    // The text chunk goes right after IHDR, before the image data.
    const QByteArray whole = png.left(kAfterHeader) + text + png.mid(kAfterHeader);
    // The cut drops the text chunk's 4-byte CRC, leaving a file whose last bytes look like an IEND
    // ending though the chunk is unfinished.
    return {whole, whole.left(kAfterHeader + text.size() - 4)};
}

// The JPEG `jpeg` with an APP1 segment holding the JPEG `thumbnail`, as cameras write them; and
// the same cut right after the thumbnail's end marker.
std::pair<QByteArray, QByteArray> jpegWithThumbnail(const QByteArray& jpeg, const QByteArray& thumbnail)
{
    const QByteArray data = QByteArray("Exif\0\0", 6) + thumbnail;
    // The segment length counts its own two bytes, hence +2, taken from the low two bytes of be32.
    const QByteArray app1 = QByteArray("\xff\xe1", 2) + be32(quint32(data.size() + 2)).mid(2) + data;
    // The segment goes right after the JPEG's first two bytes.
    const QByteArray whole = jpeg.left(2) + app1 + jpeg.mid(2);
    // The cut ends where the segment ends, that is at the thumbnail's own end.
    return {whole, whole.left(2 + app1.size())};
}

// What a phone's camera appends after a JPEG's end marker: a block of its own, larger than any
// tail a reader could keep, holding a second small JPEG and ending in its own mark.
QByteArray cameraTrailer(const QByteArray& preview)
{
    QByteArray block = QByteArray("\0\0SEFH", 6) + preview;
    // The filler pattern is added until the block reaches 100 KiB.
    for (int i = 0; block.size() < 100 * 1024; ++i)
        block += char(i * 37 % 251);
    return block + "SEFT";
}

// `image` as a progressive JPEG: several scans, with tables between them.
QByteArray progressiveJpeg(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // setProgressiveScanWrite asks Qt's JPEG writer for a progressive file; the test below checks
    // that several scans came out.
    writer.setProgressiveScanWrite(true);
    writer.write(image);
    return bytes;
}

// An incremental update of a PDF: one object changed, its cross-reference and trailer, "%%EOF".
const QByteArray kPdfUpdate = "7 0 obj\n<< /Producer (ZNT Tools) >>\nendobj\nxref\n0 1\n0000000000 65535 f \n7 1\n"
                              "0000004242 00000 n \ntrailer\n<< /Size 8 /Root 1 0 R /Prev 4000 >>\nstartxref\n4300\n%%EOF\n";

TEST_F(StorageDownload, AFileOfAKnownKindIsWholeOnlyWhenItEndsAsItsKindEnds)
{
    const QByteArray pdf = testing_support::smallPdf(QStringLiteral("Contrat S-202403-0001"), 2);
    const QByteArray zip = smallZip("Tools/LISEZMOI.txt", QByteArray(300, 'z'), "ZNT Tools 2.4.0");
    const QByteArray jpeg = testing_support::encodedImage(sample(160, 120), "JPEG");
    const QByteArray png = testing_support::encodedImage(sample(), "PNG");
    const QByteArray thumbnail = testing_support::encodedImage(sample(16, 12), "JPEG");
    const auto [pngWithText, pngCutInText] = pngWithIendInText(png);
    const auto [jpegWithExif, jpegCutAfterThumbnail] = jpegWithThumbnail(jpeg, thumbnail);
    const QByteArray progressive = progressiveJpeg(sample(160, 120));
    // With one scan marker or fewer, the progressive cases would be testing an ordinary JPEG.
    ASSERT_GT(progressive.count(QByteArrayView("\xff\xda", 2)), 1) << "several scans";
    // Blanks, NULs, junk or an incremental update after a PDF's %%EOF leave it whole, while a cut
    // anywhere else, even right after an update's startxref, does not. A JPEG followed by NULs, a
    // line break or a camera trailer is whole, but one cut right after an embedded thumbnail's end
    // is not; a PNG cut inside a text chunk that looks like an IEND ending is not. A body of no
    // known kind is whole, and a body shorter than a kind's signature counts as that kind, cut.
    struct Case {
        const char* what;
        QByteArray body; // sent whole, with its length as Content-Length
        bool whole;
    } cases[] = {
        {"a PDF", pdf, true},
        {"a PDF with blank lines after its end", pdf + QByteArray(600, '\n'), true},
        {"a PDF with more than a kilobyte of blanks after its end", pdf + QByteArray(1100, ' '), true},
        {"a PDF followed by NULs and junk", pdf + QByteArray(3000, '\0') + "\r\n-- fin du fichier --", true},
        {"a PDF with an incremental update", pdf + kPdfUpdate, true},
        {"a PDF cut at 90 %", cut(pdf, 0.9), false},
        {"a PDF cut at 99 %", cut(pdf, 0.99), false},
        {"a PDF cut inside its incremental update", pdf + kPdfUpdate.left(60), false},
        {"a PDF cut after its update's startxref", pdf + kPdfUpdate.chopped(6), false},
        {"a zip with a comment", zip, true},
        {"a zip cut at 50 %", cut(zip, 0.5), false},
        {"a zip cut in its comment", zip.chopped(3), false},
        {"a JPEG", jpeg, true},
        {"a JPEG followed by two NULs", jpeg + QByteArray(2, '\0'), true},
        {"a JPEG followed by a line break", jpeg + "\n", true},
        {"a JPEG followed by a camera's trailer", jpeg + cameraTrailer(thumbnail), true},
        {"a JPEG with a thumbnail", jpegWithExif, true},
        {"a JPEG cut right after its thumbnail's end", jpegCutAfterThumbnail, false},
        {"a progressive JPEG", progressive, true},
        {"a progressive JPEG cut at 60 %", cut(progressive, 0.6), false},
        {"a JPEG cut at 50 %", cut(jpeg, 0.5), false},
        {"a JPEG cut at 60 %", cut(jpeg, 0.6), false},
        {"a JPEG cut at 90 %", cut(jpeg, 0.9), false},
        {"a JPEG cut at 99 %", cut(jpeg, 0.99), false},
        {"a PNG", png, true},
        {"a PNG followed by a line break", png + "\n", true},
        {"a PNG with a text chunk", pngWithText, true},
        {"a PNG cut in a text chunk that ends as IEND does", pngCutInText, false},
        {"a PNG cut before its IEND", png.chopped(12), false},
        {"a PNG cut at 90 %", cut(png, 0.9), false},
        {"a PNG cut at 99 %", cut(png, 0.99), false},
        {"a file of no known kind", "merci", true},
        // A body shorter than its kind's signature is that kind's first bytes, cut.
        {"the first byte of a PNG", png.left(1), false},
        {"the first 7 bytes of a PNG", png.left(7), false},
        {"the first 2 bytes of a JPEG", jpeg.left(2), false},
        {"the first 4 bytes of a PDF", pdf.left(4), false},
        {"the first 3 bytes of a zip", zip.left(3), false},
    };
    QTemporaryDir folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
            + QByteArray::number(c.body.size()) + "\r\n\r\n";
        testing_support::RawServer server({.head = head, .body = c.body});
        const QString file = folder.filePath(QStringLiteral("fichier"));
        std::function<void(double)> noProgress;
        testing::internal::CaptureStdout();
        // Without a signature, downloadFile keeps the file only when it is whole by its kind's
        // ending.
        EXPECT_EQ(run(znt::downloadFile(QUrl(server.url("/f")), file, std::move(noProgress))), c.whole);
        const std::string console = testing::internal::GetCapturedStdout();
        EXPECT_EQ(QFile::exists(file), c.whole) << console;
        QFile::remove(file);

        // With a 1 MiB limit, the stored file's download fails on the same bodies, and its message
        // says "interrompu".
        const auto stored = failureOf(znt::firestorageDownloadFile(server.url("/f"), 1 << 20, anyContract()));
        EXPECT_EQ(!stored.has_value(), c.whole) << stored.value_or(QString()).toStdString();
        EXPECT_TRUE(!stored || stored->contains(QStringLiteral("interrompu"))) << stored.value_or(QString()).toStdString();
        EXPECT_EQ(server.requests(), 2);

        // However the body is split as it arrives.
        for (const qsizetype piece : {qsizetype(1), qsizetype(7), qsizetype(4093)}) {
            // A fresh FileEnd for each split, and the last piece is cut to what remains; pieces of
            // 1, 7 and 4093 bytes split the end markers across calls, and the answer must not
            // change.
            znt::FileEnd end;
            for (qsizetype at = 0; at < c.body.size(); at += piece)
                end.add(QByteArrayView(c.body).sliced(at, std::min(piece, c.body.size() - at)));
            EXPECT_EQ(end.reached(), c.whole) << "in pieces of " << piece;
        }
    }
}

// A PNG of `width` x `height` opaque black RGBA pixels, compressed (so small on the wire).
QByteArray bigPng(quint32 width, quint32 height)
{
    QByteArray rows;
    // Each row is a zero filter byte followed by four zero bytes per pixel.
    const QByteArray row = QByteArray(1, '\0') + QByteArray(int(width) * 4, '\0');
    rows.reserve(row.size() * int(height));
    for (quint32 y = 0; y < height; ++y)
        rows += row;
    // Width and height in big-endian, then five bytes for the other IHDR fields.
    const QByteArray header = be32(width) + be32(height) + QByteArray("\x08\x06\x00\x00\x00", 5);
    // qCompress puts a 4-byte length before the zlib stream; mid(4) leaves the stream alone for
    // the IDAT chunk.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", qCompress(rows, 9).mid(4))
        + pngChunk("IEND", {});
}

TEST(ImageDecoding, TakesPngAndJpegOnly)
{
    const QByteArray png = testing_support::encodedImage(sample(), "PNG");
    // bigPng(4500, 4500) declares 4500 x 4500 pixels, 81 million bytes of RGBA, in a small body,
    // and decodeImage must refuse it.
    struct Case {
        const char* what;
        QByteArray bytes;
        bool decodes;
    } cases[] = {
        {"png", png, true},
        {"jpeg", testing_support::encodedImage(sample(), "JPEG"), true},
        {"bmp", testing_support::encodedImage(sample(), "BMP"), false},
        {"text", QByteArray("<html>not an image</html>"), false},
        {"empty", QByteArray(), false},
        {"cut short", png.left(png.size() / 2), false},
        {"pixels too many for their few bytes", bigPng(4500, 4500), false},
    };
    for (const Case& c : cases) {
        bool decoded = false;
        // A refusal may come as a thrown Error, whose message must start with the given name, or
        // as a null image; both count as not decoded.
        try {
            decoded = !znt::decodeImage(c.bytes, QStringLiteral("Image")).isNull();
        } catch (const znt::Error& e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Image : "))) << e.message().toStdString();
        }
        EXPECT_EQ(decoded, c.decodes) << c.what;
    }
    // The same builder at 64 x 32 decodes, so the large image is refused for its size, not for a
    // fault in how it was built.
    EXPECT_EQ(znt::decodeImage(bigPng(64, 32), QStringLiteral("Image")).size(), QSize(64, 32)) << "the generated form is sound";
}

} // namespace
