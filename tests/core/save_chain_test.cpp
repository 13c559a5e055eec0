#include "support/image_bytes.h"
#include "support/standin_fixture.h"

#include "auth/auth.h"
#include "cloud/identity_client.h"
#include "cloud/storage.h"
#include "cloud/storage_download.h"
#include "json/json_value.h"
#include "json/json_writer.h"
#include "models/pivra/customer.h"
#include "settings/secure_store.h"
#include "standin/document_store.h"
#include "standin/sntp_server.h"
#include "standin/storage_service.h"
#include "support/local_zone.h"
#include "support/printers.h"
#include "support/save_chain_case.h"
#include "tradein/contract_number.h"
#include "tradein/qr_code.h"
#include "tradein/save_chain.h"

#include <gtest/gtest.h>
#include <QBuffer>
#include <QElapsedTimer>
#include <QCoroTimer>
#include <QFile>
#include <QRegularExpression>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QPdfWriter>
#include <QTest>
#include <functional>

namespace {

namespace bj = boost::json;
using testing_support::run;
using znt::Customer;
using znt::DateTime;
using znt::SaveChain;

using testing_support::RecordingUi;
using testing_support::smallPdf;
using testing_support::full_case::kBucket;
using testing_support::full_case::kNew;
using testing_support::full_case::kOld;
using testing_support::full_case::kOldPdf;
using testing_support::full_case::kUid;

qint64 epochMs(const bj::value& storedDate)
{
    const auto parsed = DateTime::parse(znt::json::toQString(storedDate.as_string()));
    return parsed ? parsed->toEpochMilliseconds() : -1;
}

class SaveChainTest : public testing_support::StandinTest {
public:
    void SetUp() override
    {
        StandinTest::SetUp();
        znt::desktopFirebaseAuth() = cloud->makeIdentityClient(cloud->settings().webApiKey);
        run(znt::desktopFirebaseAuth()->signInAnonymously());
        standin->setClockFixed(DateTime::local(2024, 12, 3, 14, 5, 6, 789000).toEpochMilliseconds());
        reset();
    }

    // The full case: a French customer paying by voucher, who used Alice's code, owns no code
    // yet and holds an older contract of the Namur sales point with a payment made and one due.
    void reset(const std::function<void(bj::object&)>& change = {})
    {
        oldPdfUrl = testing_support::full_case::seed(*standin, change);
        ui = RecordingUi();
        form = std::make_shared<SaveChain::Resend>();
    }

    Customer customer() { return *run(auth->getCustomerInfos(kUid)); }

    static SaveChain::Options options()
    {
        SaveChain::Options o;
        o.captureDelay = std::chrono::milliseconds(20);
        o.closingDelay = std::chrono::milliseconds(20);
        o.settleDelay = std::chrono::milliseconds(20);
        // A real number through the counter, and a small PDF that carries it.
        o.makeDocument = testing_support::numberedSmallDocument();
        return o;
    }

    // The chain of a confirmation of the form: a form confirmed again sends what the last
    // confirmation left unsettled.
    std::shared_ptr<SaveChain> runChain(Customer c, SaveChain::Options o = options())
    {
        auto chain = chainOf(std::move(c), ui, form, std::move(o));
        run(chain->saveInfos());
        return chain;
    }
    // The chain of a confirmation on the form that `shown` and `kept` stand for, not yet run.
    std::shared_ptr<SaveChain> chainOf(Customer c, RecordingUi& shown, std::shared_ptr<SaveChain::Resend> kept,
                                       SaveChain::Options o = options(), SaveChain::Grades grades = {true, false})
    {
        o.resend = std::move(kept);
        return SaveChain::make(std::move(c), grades, QStringLiteral("hugo"), auth, &shown, nullptr, std::move(o));
    }
    // The customer confirmed on a form of his own, opened anew (by this operator or another).
    std::shared_ptr<SaveChain> runNewForm(RecordingUi& shown)
    {
        auto chain = chainOf(customer(), shown, std::make_shared<SaveChain::Resend>());
        run(chain->saveInfos());
        return chain;
    }
    std::shared_ptr<SaveChain> runChain()
    {
        Customer c = customer();
        standin->clearLog();
        return runChain(std::move(c));
    }

    // `outer` run to its end; when its form reaches `step`, `inner` starts and runs while `outer`
    // waits, until `until` holds (by default, until `inner` ended); then both go on to their ends.
    // `before` and `after` are done just before `inner` starts and once the wait is over.
    void runWithin(const std::shared_ptr<SaveChain>& outer, RecordingUi& outerUi, int step, const std::shared_ptr<SaveChain>& inner,
                   std::function<bool()> until = {}, std::function<void()> before = {}, std::function<void()> after = {})
    {
        std::optional<QCoro::Task<void>> started;
        outerUi.onStep = [&](int reached) {
            if (reached != step || started)
                return;
            if (before)
                before();
            started.emplace(inner->saveInfos());
            EXPECT_TRUE(QTest::qWaitFor([&] { return until ? until() || inner->ended() : inner->ended(); }, 20000));
            if (after)
                after();
        };
        run(outer->saveInfos());
        outerUi.onStep = {};
        ASSERT_TRUE(started.has_value());
        run(std::move(*started));
    }
    // The stored value at a path of the database, as JSON text; "absent" when nothing is there.
    std::string stored(const QString& path)
    {
        const bj::value* v = &standin->section("database");
        for (const QString& k : path.split(u'/'))
            v = v && v->is_object() ? v->as_object().if_contains(k.toStdString()) : nullptr;
        return v ? znt::json::toJson(*v) : "absent";
    }
    bool fileStored(const QString& name) { return standin->storage().file(kBucket, name).has_value(); }
    // The text of the last page (where the stamp is) of the file that the filing of contract
    // `id` names, fetched by its address as stored, without credentials, as whoever reads the
    // filing does.
    QString expiredCopyText(const QString& id, int pages = -1)
    {
        const std::string url = stored("ravelin/pdv/0000-dhl/contracts_expired/" + id + "/fileURL");
        if (url == "absent")
            return QStringLiteral("(no stamped copy)");
        const QString address = znt::json::toQString(znt::json::parse(QByteArray::fromStdString(url)).as_string());
        QByteArray bytes;
        try {
            bytes = run(znt::firestorageDownloadFile(address, 20 << 20, znt::ExpectedFiles::contracts(QStringLiteral("fileURL"))));
        } catch (const std::exception& e) {
            return QStringLiteral("(its address serves nothing: %1)").arg(znt::errorText(e));
        }
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QPdfDocument document;
        document.load(&buffer);
        if (!QTest::qWaitFor([&] { return document.status() == QPdfDocument::Status::Ready; }, 5000))
            return QStringLiteral("(unreadable stamped copy)");
        if (pages >= 0) {
            EXPECT_EQ(document.pageCount(), pages);
        }
        return document.getAllText(document.pageCount() - 1).text();
    }
    // Every filed contract with a file: its filing's address serves it, and when that is a
    // stamped copy, it names the contract that replaced it.
    void expectEveryFilingServesItsCopy()
    {
        const std::string filed = stored("ravelin/pdv/0000-dhl/contracts_expired");
        if (filed == "absent")
            return;
        const bj::value filings = znt::json::parse(QByteArray::fromStdString(filed));
        for (const auto& f : filings.as_object()) {
            const bj::value* url = f.value().as_object().if_contains("fileURL");
            if (!url)
                continue;
            const QString id = znt::json::toQString(f.key());
            SCOPED_TRACE(id.toStdString());
            const QString text = expiredCopyText(id);
            const std::optional<QString> name = znt::firestorageObjectName(znt::json::toQString(url->as_string()));
            if (name && name->startsWith(QStringLiteral("contracts/0000-dhl/expired/"))) {
                EXPECT_TRUE(text.contains("N°" + znt::json::toQString(f.value().at("new_contractID").as_string()))) << text.toStdString();
            } else {
                EXPECT_FALSE(text.startsWith(u'(')) << text.toStdString();
            }
        }
    }
    // Every transfer still to be made, as "<sales point>/<contracts or contracts_expired>/<contract>".
    QStringList dueTransfers()
    {
        static const bj::object none;
        const auto members = [](const bj::value* v) -> const bj::object& { return v && v->is_object() ? v->as_object() : none; };
        QStringList out;
        for (const auto& point : members(&standin->section("database").at("ravelin").at("pdv")))
            for (const char* section : {"contracts", "contracts_expired"})
                for (const auto& contract : members(members(&point.value()).if_contains(section)))
                    for (const auto& t : members(members(&contract.value()).if_contains("virements")))
                        if (const bj::value* state = members(&t.value()).if_contains("state"); state && *state == 0)
                            out << QStringLiteral("%1/%2/%3").arg(znt::json::toQString(point.key()), QString::fromLatin1(section),
                                                                  znt::json::toQString(contract.key()));
        return out;
    }
    // Subject and body of each queued mail, in id order.
    QStringList mailTexts() { return testing_support::mailTexts(*standin); }
    // Subjects of the queued mails, in id order.
    QStringList mailSubjects()
    {
        QStringList out;
        for (const bj::value& doc : standin->documents().documents("mail")) {
            const QString id = znt::json::toQString(doc.at("name").as_string()).section(u'/', -1);
            const auto fields = standin->documents().plainFields("mail", id);
            out << znt::json::toQString(fields->at("message").as_object().at("subject").as_string());
        }
        out.sort();
        return out;
    }
    QStringList requests() { return testing_support::requestLines(*standin); }
    // A new Cloud whose requests time out after `ms`, signed in.
    void useRequestTimeout(int ms)
    {
        bj::object settings = testing_support::standinSettingsJson(*standin);
        settings["request_timeout_ms"] = ms;
        settings["service_account_key_file"] = cloud->settings().serviceAccountKeyFile.toStdString();
        znt::desktopFirebaseAuth().reset(); // it holds the Http of the Cloud going away
        cloud = std::make_unique<znt::Cloud>(znt::Settings::fromJson(settings, QStringLiteral("test settings")));
        znt::Cloud::setInstance(cloud.get());
        cloud->setSecureStore(znt::SecureStore::openFile(tempDir.path()));
        znt::desktopFirebaseAuth() = cloud->makeIdentityClient(cloud->settings().webApiKey);
        run(znt::desktopFirebaseAuth()->signInAnonymously());
    }
    // One trade-in recorded once under `number`: the only live contract of the parcel sales
    // point, the customer's link on it, the older contract filed once and gone from Namur, one
    // transfer due.
    void expectOneLiveContract(const QString& number)
    {
        const std::string contracts = stored("ravelin/pdv/0000-dhl/contracts");
        ASSERT_NE(contracts, "absent");
        const bj::object live = znt::json::parse(QByteArray::fromStdString(contracts)).as_object();
        ASSERT_EQ(live.size(), 1u) << contracts;
        EXPECT_EQ(live.begin()->key(), number.toStdString());
        EXPECT_EQ(live.begin()->value().at("original_contractID"), znt::json::str(kOld));
        EXPECT_EQ(stored("fonaro/users/Kq7uA2/contractID"), znt::json::toJson(znt::json::str(number)));
        EXPECT_EQ(stored("ravelin/pdv/pdv-namur/contracts"), "absent");
        const std::string expired = stored("ravelin/pdv/0000-dhl/contracts_expired");
        ASSERT_NE(expired, "absent");
        const bj::object filed = znt::json::parse(QByteArray::fromStdString(expired)).as_object();
        ASSERT_EQ(filed.size(), 1u) << expired;
        EXPECT_EQ(filed.at(kOld.toStdString()).at("new_contractID"), znt::json::str(number));
        EXPECT_EQ(dueTransfers(), QStringList{"0000-dhl/contracts/" + number});
    }
    // Every contract that a sales point holds as current, as "<sales point>/<contract>".
    QStringList liveContracts()
    {
        QStringList out;
        for (const auto& point : standin->section("database").at("ravelin").at("pdv").as_object())
            if (const bj::value* contracts = point.value().as_object().if_contains("contracts"); contracts && contracts->is_object())
                for (const auto& contract : contracts->as_object())
                    out << znt::json::toQString(point.key()) + u'/' + znt::json::toQString(contract.key());
        return out;
    }
    // One live contract, the one the customer's link names, and one transfer due, its own.
    void expectOnlyTheLinkedContractLive()
    {
        const std::string link = stored("fonaro/users/Kq7uA2/contractID");
        ASSERT_NE(link, "absent");
        const QString number = znt::json::toQString(znt::json::parse(QByteArray::fromStdString(link)).as_string());
        const QString where = number == kOld ? QStringLiteral("pdv-namur") : QStringLiteral("0000-dhl");
        EXPECT_EQ(liveContracts(), QStringList{where + u'/' + number});
        EXPECT_EQ(dueTransfers(), QStringList{where + QStringLiteral("/contracts/") + number});
    }
    // A claim of the customer by another confirmation, replacing his older contract.
    static bj::object claimOfAnother(bj::value at, bool recorded)
    {
        return bj::object{{"contractID", "S-202412-0030"}, {"virementID", "v-elsewhere"}, {"replaces", kOld.toStdString()},
                          {"at", std::move(at)}, {"recorded", recorded}};
    }
    // The stand-in's clock `seconds` from now, as a claim's time.
    std::string claimTime(qint64 seconds)
    {
        return DateTime::fromEpochMicroseconds((standin->nowEpochMs() + seconds * 1000) * 1000, true).toString().toStdString();
    }
    int claimsSent()
    {
        int sent = 0;
        for (const standin::LoggedRequest& r : standin->requestsTo(QStringLiteral("/zntools/contract_claims")))
            sent += r.method == "PUT";
        return sent;
    }
    // The bodies of the records updates sent, in order.
    QList<QByteArray> recordsUpdates()
    {
        QList<QByteArray> out;
        for (const standin::LoggedRequest& r : standin->requestsTo(QStringLiteral("/.json")))
            out << r.body;
        return out;
    }
    // A stop before the contract number: the counter as it was, no contract PDF stored.
    void expectNothingSpent()
    {
        EXPECT_EQ(stored("ravelin/contracts_number_buyback"), "\"S-202412-0041\"");
        EXPECT_TRUE(standin->requestsTo(QStringLiteral("/ravelin/contracts_number_")).isEmpty());
        EXPECT_FALSE(fileStored("contracts/0000-dhl/" + kNew + ".pdf"));
        EXPECT_EQ(standin->requestsTo(QStringLiteral("/upload/")).size(), 1); // the QR image only
    }

    // The chain ran to its end: the closing notice and the menu.
    void expectCompleted()
    {
        EXPECT_EQ(ui.toasts.filter(SaveChain::kDoneToast).size(), 1);
        EXPECT_EQ(ui.menus, 1);
    }
    // It stopped with `message` (or the error text after the general lead), the form usable.
    void expectStopped(const std::optional<QString>& message = {})
    {
        EXPECT_TRUE(ui.toasts.filter(SaveChain::kDoneToast).isEmpty());
        EXPECT_EQ(ui.menus, 0);
        EXPECT_FALSE(ui.menuOnceClosed.has_value());
        ASSERT_FALSE(ui.errors.isEmpty());
        if (message)
            EXPECT_EQ(ui.errors.back(), *message);
        else
            EXPECT_TRUE(ui.errors.back().startsWith(QStringLiteral("L'erreur suivante est survenue :\n\n"))) << ui.errors.back().toStdString();
        EXPECT_TRUE(mailSubjects().isEmpty());
    }
    // The older contract is still live where it was, unfiled, with its PDF.
    void expectOlderLive()
    {
        EXPECT_EQ(stored("ravelin/pdv/pdv-namur/contracts/" + kOld + "/number"), znt::json::toJson(znt::json::str(kOld)));
        EXPECT_EQ(stored("ravelin/pdv/0000-dhl/contracts_expired"), "absent");
        EXPECT_TRUE(fileStored(kOldPdf));
    }
    void expectNoNewContract()
    {
        EXPECT_EQ(stored("ravelin/pdv/0000-dhl/contracts"), "absent");
        EXPECT_EQ(stored("fonaro/users/Kq7uA2/contractID"), znt::json::toJson(znt::json::str(kOld)));
    }
    void expectRecorded()
    {
        EXPECT_EQ(stored("fonaro/users/Kq7uA2/contractID"), znt::json::toJson(znt::json::str(kNew)));
        EXPECT_EQ(stored("ravelin/pdv/0000-dhl/contracts/" + kNew + "/number"), znt::json::toJson(znt::json::str(kNew)));
        EXPECT_EQ(stored("ravelin/pdv/pdv-namur/contracts/" + kOld), "absent");
    }

    // What a confirmation is told while the stored claim holds the customer: who made it, when
    // that is stored, the local time until which it holds him (its time and the abandonment
    // age, five minutes or six request time-outs when longer, up to the next whole minute), and
    // what a retry does once the other's records have landed.
    QString busy()
    {
        const bj::object claim = znt::json::parse(QByteArray::fromStdString(stored(kClaim))).as_object();
        const std::optional<DateTime> at = DateTime::parse(znt::json::toQString(claim.at("at").as_string()));
        const qint64 ageMs = std::max<qint64>(5 * 60 * 1000, 6 * qint64(cloud->http().timeout().count()));
        const qint64 minute = 60'000'000;
        const qint64 end = at.value_or(DateTime()).toEpochMicroseconds() + ageMs * 1000;
        const DateTime until = DateTime::fromEpochMicroseconds((end + minute - 1) / minute * minute, true).toLocal();
        const QString by = claim.contains("by") ? " par " + znt::json::toQString(claim.at("by").as_string()) : QString();
        return heldUntil(QStringLiteral("%1:%2").arg(until.hour(), 2, 10, QLatin1Char('0')).arg(until.minute(), 2, 10, QLatin1Char('0')),
                         by);
    }
    static QString heldUntil(const QString& time, const QString& by = {})
    {
        return QStringLiteral("Une reprise de ce client%1 n'est pas encore enregistrée : le client reste réservé jusqu'à %2. "
                              "Réessayez ensuite : si elle a été enregistrée entre-temps, votre reprise la remplacera, avec les "
                              "montants de ce formulaire, et le client recevra de nouveau ses mails.")
            .arg(by, time);
    }
    // Message (3), then what the form's line says of the writes it keeps: not recorded, sent again
    // by the next confirmation (a refusal, or no records sent); or, the records' outcome unknown,
    // maybe recorded without their mails.
    static inline const QString kNotRecorded = QStringLiteral(
        "Une erreur s'est produite lors de l'enregistrement du fichier (3).\n\nCette reprise n'est pas encore enregistrée : "
        "« Confirmer » l'envoie de nouveau avec le prix et les états de son premier envoi.");
    static inline const QString kMaybeRecorded = QStringLiteral(
        "Une erreur s'est produite lors de l'enregistrement du fichier (3).\n\nCette reprise est peut-être enregistrée, sans ses "
        "mails : « Confirmer » vérifie si elle l'est, puis envoie ses mails, ou l'envoie de nouveau avec le prix et les états de son "
        "premier envoi.");
    static inline const QString kTaken = QStringLiteral("Ce client vient d'être enregistré sur un autre poste : rien n'a été enregistré.");
    static inline const QString kClaim = QStringLiteral("zntools/contract_claims/Kq7uA2");

    testing_support::LocalZone zone;
    std::shared_ptr<znt::Auth> auth = std::make_shared<znt::Auth>(standin::Standin::defaultWebApiKey());
    RecordingUi ui;
    std::shared_ptr<SaveChain::Resend> form = std::make_shared<SaveChain::Resend>();
    QString oldPdfUrl;
};

TEST_F(SaveChainTest, FullCaseWritesEachRecordOnceInOrderAndFilesTheOlderContract)
{
    const auto chain = runChain();
    EXPECT_TRUE(ui.errors.isEmpty()) << ui.errors.join(u'|').toStdString();
    EXPECT_EQ(ui.toasts, QStringList{SaveChain::kDoneToast});
    EXPECT_EQ(ui.menus, 1);
    EXPECT_FALSE(ui.anyOverlay());
    const QList<std::optional<int>> steps{0, 1, 2, 3, 8, 9, 10, 11, 12, 13, 14, 15, std::nullopt};
    EXPECT_EQ(ui.steps, steps);

    ASSERT_TRUE(chain->customer().sponsorship_code_parent);
    const QString ownCode = chain->customer().sponsorship_code_parent->code.value();
    const QStringList expected = testing_support::full_case::expectedRequests(
        chain->customer().sponsorship_code_parent->sponsorshipCodeID.value(), ownCode, std::nullopt);
    const QStringList got = requests();
    EXPECT_EQ(got, expected) << got.join(u'\n').toStdString();

    // The customer: grades, QR image, own code, new contract; in memory too.
    const std::string user = stored("fonaro/users/Kq7uA2");
    const bj::object u = znt::json::parse(QByteArray::fromStdString(user)).as_object();
    EXPECT_EQ(u.at("value_screen"), 1);
    EXPECT_EQ(u.at("value_border"), 3);
    EXPECT_EQ(u.at("value_photo_1"), 2);
    EXPECT_EQ(u.at("value_photo_2"), 2);
    EXPECT_EQ(u.at("donation"), false);
    EXPECT_EQ(u.at("contractID"), znt::json::str(kNew));
    EXPECT_EQ(znt::json::toQString(u.at("qr_code_png").as_string()), chain->qrCodePngUrl().value());
    EXPECT_EQ(chain->customer().contractID, kNew);
    ASSERT_TRUE(ui.shown.has_value());
    EXPECT_EQ(ui.shown->contractID, kNew);

    // The own code: unlimited when made, limited to 20 by the contract mail; 180 days long.
    const QString codeId = chain->customer().sponsorship_code_parent->sponsorshipCodeID.value();
    const bj::object code = znt::json::parse(QByteArray::fromStdString(stored("fonaro/sponsorship/sponsorship_codes/" + codeId))).as_object();
    EXPECT_EQ(code.at("parentID"), "Kq7uA2");
    EXPECT_EQ(code.at("max_children"), 20);
    EXPECT_TRUE(code.at("amount_parent").is_double());
    EXPECT_EQ(code.at("amount_parent"), 5.0);
    EXPECT_EQ(code.at("amount_children"), 5.0);
    EXPECT_EQ(code.at("type"), 0);
    EXPECT_FALSE(code.contains("details"));
    EXPECT_EQ(epochMs(code.at("end_date")) - epochMs(code.at("start_date")), 180LL * 24 * 3600 * 1000); // across summer time
    EXPECT_EQ(code.at("creation_date"), code.at("start_date"));
    EXPECT_EQ(stored("fonaro/sponsorship/sponsorship_codes_list/" + QString::fromUtf8(code.at("code").as_string().c_str())), znt::json::toJson(znt::json::str(codeId)));
    const auto firstCodeWrite = standin->requestsTo("/fonaro/sponsorship/sponsorship_codes/" + codeId);
    ASSERT_FALSE(firstCodeWrite.isEmpty());
    EXPECT_TRUE(firstCodeWrite[0].body.contains("\"max_children\":-1")) << firstCodeWrite[0].body.toStdString();

    // The new contract with its one transfer, due three days later.
    const bj::object contract =
        znt::json::parse(QByteArray::fromStdString(stored("ravelin/pdv/0000-dhl/contracts/" + kNew))).as_object();
    EXPECT_EQ(contract.at("employee"), "hugo");
    EXPECT_EQ(contract.at("customerID"), "Kq7uA2");
    EXPECT_EQ(contract.at("original_contractID"), znt::json::str(kOld));
    EXPECT_EQ(znt::json::toQString(contract.at("fileURL").as_string()), chain->contractFileUrl().value());
    const qint64 chainTime = epochMs(contract.at("creation_date"));
    EXPECT_NEAR(double(chainTime), double(DateTime::local(2024, 12, 3, 14, 5, 6, 789000).toEpochMilliseconds()), 60000.0);
    const bj::object& transfers = contract.at("virements").as_object();
    ASSERT_EQ(transfers.size(), 1u);
    const bj::object& t = transfers.begin()->value().as_object();
    EXPECT_EQ(t.at("virementID").as_string(), transfers.begin()->key());
    EXPECT_EQ(t.at("amount"), 109.5);
    EXPECT_EQ(t.at("state"), 0);
    EXPECT_EQ(epochMs(t.at("to_do_date")) - chainTime, 3LL * 24 * 3600 * 1000);
    EXPECT_EQ(epochMs(t.at("creation_date")), chainTime);
    EXPECT_FALSE(t.contains("done_date"));
    EXPECT_EQ(stored("ravelin/contracts_number_buyback"), "\"S-202412-0042\"");
    EXPECT_TRUE(fileStored("contracts/0000-dhl/" + kNew + ".pdf"));
    // The QR image under a name of this trade-in's own: its transfer's.
    EXPECT_EQ(znt::firestorageObjectName(chain->qrCodePngUrl().value()),
              QStringLiteral("qrcode/Kq7uA2-356656423184569-") + znt::json::toQString(t.at("virementID").as_string()) + QStringLiteral(".png"));

    // The older contract: filed among the expired contracts of the parcel sales point with its
    // stamped copy, gone from Namur, its own PDF deleted; the payment made stays made.
    EXPECT_EQ(stored("ravelin/pdv/pdv-namur/contracts/" + kOld), "absent");
    const bj::object filed =
        znt::json::parse(QByteArray::fromStdString(stored("ravelin/pdv/0000-dhl/contracts_expired/" + kOld))).as_object();
    EXPECT_EQ(filed.at("new_contractID"), znt::json::str(kNew));
    EXPECT_FALSE(filed.contains("original_contractID"));
    EXPECT_EQ(znt::json::toQString(filed.at("fileURL").as_string()), chain->expiredContractFileUrl().value());
    const bj::object& old = filed.at("virements").as_object();
    EXPECT_EQ(old.at("v-done").at("state"), 1);
    EXPECT_EQ(old.at("v-done").at("done_date"), "2024-11-22 16:00:00.000");
    EXPECT_EQ(old.at("v-due").at("state"), -1);
    EXPECT_EQ(epochMs(old.at("v-due").at("done_date")), chainTime);
    EXPECT_FALSE(fileStored(kOldPdf));
    EXPECT_TRUE(expiredCopyText(kOld, 3).contains("N°" + kNew));
    // Stored once, under a name of its own: the older contract's id and the new number.
    EXPECT_EQ(znt::firestorageObjectName(chain->expiredContractFileUrl().value()), "contracts/0000-dhl/expired/" + kOld + "-" + kNew + ".pdf");

    // Three mails: the correction contract, the voucher request, the news for Alice.
    EXPECT_EQ(mailSubjects().size(), 3);
    EXPECT_EQ(stored("fonaro/sponsorship/sponsorship_codes/code-alice/children/Kq7uA2/state"), "1");

    // The customer's claim, recorded by the records update, beside his link: this trade-in's
    // number and transfer, the contract it replaced, the network time in UTC.
    const bj::object claim = znt::json::parse(QByteArray::fromStdString(stored(kClaim))).as_object();
    EXPECT_EQ(znt::json::toJson(claim), R"({"contractID":"S-202412-0042","virementID":)" + znt::json::toJson(t.at("virementID"))
                                            + R"(,"replaces":"S-202411-0007","by":"hugo","at":)" + znt::json::toJson(claim.at("at"))
                                            + R"(,"recorded":true})");
    const QString at = znt::json::toQString(claim.at("at").as_string());
    EXPECT_TRUE(at.endsWith(u'Z')) << at.toStdString();
    EXPECT_NEAR(double(DateTime::parse(at)->toEpochMilliseconds()), double(chainTime), 60000.0);
    const QList<QByteArray> updates = recordsUpdates();
    ASSERT_EQ(updates.size(), 1);
    const bj::object update = znt::json::parse(updates[0]).as_object();
    EXPECT_TRUE(update.contains("fonaro/users/Kq7uA2/contractID"));
    EXPECT_TRUE(update.at("zntools/contract_claims/Kq7uA2").at("recorded").as_bool());
}

TEST_F(SaveChainTest, TheQrImageHoldsTheCustomersCodeModuleForModule)
{
    const auto chain = runChain();
    const auto png = standin->storage().file(kBucket, znt::firestorageObjectName(chain->qrCodePngUrl().value()).value_or(QString()));
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(png->contentType, "image/png");
    const QImage image = QImage::fromData(png->content, "PNG");
    ASSERT_EQ(image.size(), QSize(400 * 3, 280 * 3));
    const znt::QrModules modules = znt::qrModules(QStringLiteral("https://pivra.example/qr/Kq7uA2"));
    const double module = 280.0 * 3 / modules.size;
    const double left = (400 - 280) / 2.0 * 3;
    for (int y = 0; y < modules.size; ++y)
        for (int x = 0; x < modules.size; ++x) {
            const QColor c = image.pixelColor(int(left + (x + 0.5) * module), int((y + 0.5) * module));
            ASSERT_EQ(c.alpha() > 128, modules.at(x, y)) << x << "," << y;
            if (modules.at(x, y)) {
                ASSERT_LT(c.red() + c.green() + c.blue(), 60);
            }
        }
    // Nothing is painted around the code; a data module is a circle, a finder module a square.
    EXPECT_EQ(image.pixelColor(5, 5).alpha(), 0);
    EXPECT_EQ(image.pixelColor(image.width() - 5, image.height() - 5).alpha(), 0);
    EXPECT_GT(image.pixelColor(int(left + 1), 1).alpha(), 128); // corner of the finder pattern
}

TEST_F(SaveChainTest, WithoutOlderContractTheStepsSkipTheFiling)
{
    reset([](bj::object& tree) {
        tree["fonaro"].as_object()["users"].as_object()["Kq7uA2"].as_object().erase("contractID");
    });
    runChain();
    const QList<std::optional<int>> steps{0, 1, 2, 3, 12, 13, 14, 15, std::nullopt};
    EXPECT_EQ(ui.steps, steps);
    EXPECT_EQ(stored("ravelin/pdv/0000-dhl/contracts/" + kNew + "/original_contractID"), "absent");
    EXPECT_EQ(stored("ravelin/pdv/pdv-namur/contracts/" + kOld + "/number"), znt::json::toJson(znt::json::str(kOld)));
    EXPECT_TRUE(fileStored(kOldPdf));
}

TEST_F(SaveChainTest, WhatTheCustomerHoldsDecidesTheOptionalSteps)
{
    struct Case {
        const char* what;
        std::function<void(bj::object& user)> change;
        bool ownCodeMade;
        int mails;
    };
    const Case cases[] = {
        {"no e-mail address", [](bj::object& u) { u.erase("email"); }, false, 2}, // no contract mail without address
        {"an own code already", [](bj::object& u) { u["sponsorship_code_parent"] = "code-alice"; }, false, 3},
        {"paid in cash", [](bj::object& u) { u["selected_payment"] = bj::array{"", "cash"}; }, true, 2},
        {"no code used", [](bj::object& u) { u.erase("sponsorship_code_child"); }, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset([&](bj::object& tree) { c.change(tree["fonaro"].as_object()["users"].as_object()["Kq7uA2"].as_object()); });
        const auto chain = runChain();
        EXPECT_EQ(standin->requestsTo(QStringLiteral("/fonaro/sponsorship/sponsorship_codes_list")).size() > 0, c.ownCodeMade);
        EXPECT_EQ(mailSubjects().size(), c.mails);
        EXPECT_EQ(ui.menus, 1);
        EXPECT_EQ(stored("fonaro/users/Kq7uA2/contractID"), znt::json::toJson(znt::json::str(kNew)));
    }
}

// The customer's trade-in, then two corrections on new forms at other amounts: each voucher
// request ends with the contract whose voucher it replaces and that contract's amount (the older
// contract's made and due transfers, its cancelled one aside), so that a partner never issues two
// vouchers for one phone; the referrer hears once of the one use of his code, whose first
// confirmation date stays.
TEST_F(SaveChainTest, EachCorrectionsVoucherRequestNamesTheOneItReplacesAndTheReferrerHearsOnce)
{
    reset([](bj::object& tree) {
        tree["ravelin"].as_object()["pdv"].as_object()["pdv-namur"].as_object()["contracts"].as_object()[kOld.toStdString()]
            .as_object()["virements"].as_object()["v-cancelled"] =
            bj::object{{"virementID", "v-cancelled"}, {"contractID", kOld.toStdString()}, {"amount", 30.0}, {"state", -1}};
    });
    cloud->time().setReusePeriod(std::chrono::milliseconds(0));
    const qint64 start = standin->nowEpochMs();
    const QString referrerNews = QStringLiteral("Ton code de parrainage Pivra a été utilisé !");
    const QString confirmed = QStringLiteral("fonaro/sponsorship/sponsorship_codes/code-alice/children/Kq7uA2/confirmation_date");
    QStringList numbers{kOld};
    std::string firstConfirmation;
    int press = 0;
    for (const double amount : {205.0, 325.0, 325.0}) {
        standin->setClockFixed(start + 60'000 * press++);
        Customer c = customer();
        c.phone_value = amount;
        RecordingUi shown;
        const auto chain = chainOf(c, shown, std::make_shared<SaveChain::Resend>());
        run(chain->saveInfos());
        EXPECT_EQ(shown.toasts, QStringList{SaveChain::kDoneToast}) << shown.errors.join(u'|').toStdString();
        numbers << chain->customer().contractID.value_or(QString());
        if (firstConfirmation.empty())
            firstConfirmation = stored(confirmed);
    }
    QStringList requests;
    for (const QString& mail : mailTexts())
        if (mail.startsWith(QStringLiteral("Pivra - Reprise de ")))
            requests << mail;
    const QString amounts[] = {QStringLiteral("90"), QStringLiteral("205"), QStringLiteral("325")};
    ASSERT_EQ(requests.size(), 3) << mailTexts().join(u'|').toStdString();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(requests[i].startsWith(QStringLiteral("Pivra - Reprise de %1 € - %2\nUn nouveau bon d'achat doit être créé.")
                                               .arg(i ? QStringLiteral("325") : QStringLiteral("205"), numbers[i + 1])))
            << requests[i].toStdString();
        EXPECT_TRUE(requests[i].endsWith(QStringLiteral(" - 64 Go\n\u2022\tRemplace : si un bon d'achat a été créé pour le contrat "
                                                        "%1 (%2 €), il est remplacé par celui-ci.")
                                             .arg(numbers[i], amounts[i])))
            << requests[i].toStdString();
    }
    EXPECT_EQ(mailSubjects().filter(referrerNews).size(), 1);
    EXPECT_EQ(stored(confirmed), firstConfirmation);
    EXPECT_NE(firstConfirmation, "absent");
    expectOnlyTheLinkedContractLive();
}

// An older contract of which a transfer was already made is replaced only when the operator says
// so: he is asked before anything of the trade-in is spent, and told to stop, the chain writes
// nothing more (no number, no contract, no claim, no records, no mail), says so and leaves the
// form usable. A contract with nothing paid yet is replaced without a question.
TEST_F(SaveChainTest, AnOlderContractAlreadyPaidIsReplacedOnlyWhenTheOperatorSaysSo)
{
    struct Case {
        const char* what;
        int madeState; // of the older contract's first transfer
        bool replace;  // the operator's answer
        bool asked;
    };
    const Case cases[] = {
        {"a transfer made, replaced", 1, true, true},
        {"a transfer made, stopped", 1, false, true},
        {"nothing paid yet", 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset([&](bj::object& tree) {
            tree["ravelin"].as_object()["pdv"].as_object()["pdv-namur"].as_object()["contracts"].as_object()[kOld.toStdString()]
                .as_object()["virements"].as_object()["v-done"].as_object()["state"] = c.madeState;
        });
        ui.replacePaidContracts = c.replace;
        const auto chain = runChain();
        EXPECT_EQ(ui.paidContractsAsked, c.asked ? QStringList{kOld} : QStringList());
        EXPECT_FALSE(ui.anyOverlay());
        if (c.replace || !c.asked) {
            expectCompleted();
            expectOneLiveContract(kNew);
            continue;
        }
        EXPECT_TRUE(ui.errors.isEmpty()) << ui.errors.join(u'|').toStdString();
        EXPECT_EQ(ui.toasts, QStringList{QStringLiteral("Reprise arrêtée : rien n'a été enregistré, le contrat %1 reste en cours.")
                                             .arg(kOld)});
        EXPECT_EQ(ui.menus, 0);
        EXPECT_TRUE(chain->ended());
        const QStringList sent = requests();
        const qsizetype asked = sent.indexOf(QStringLiteral("GET /ravelin/pdv.json"));
        ASSERT_GE(asked, 0);
        EXPECT_TRUE(sent.mid(asked).filter(QRegularExpression("^(PATCH|PUT|POST|DELETE)")).isEmpty()) << sent.join(u'\n').toStdString();
        expectNothingSpent();
        expectNoNewContract();
        expectOlderLive();
        EXPECT_EQ(stored(kClaim), "absent");
        EXPECT_TRUE(mailSubjects().isEmpty());
        EXPECT_FALSE(form->pending());
    }
}

// The time the operator takes to answer is his, not the chain's: its time-out message does not
// count it.
TEST_F(SaveChainTest, TheTimeOutDoesNotCountTheOperatorsAnswer)
{
    SaveChain::Options o = options();
    o.timeout = std::chrono::milliseconds(300);
    ui.paidContractPause = std::chrono::milliseconds(900);
    const auto chain = runChain(customer(), o);
    ASSERT_TRUE(QTest::qWaitFor([&] { return chain->ended(); }, 20000));
    EXPECT_EQ(ui.paidContractsAsked, QStringList{kOld});
    EXPECT_TRUE(ui.errors.isEmpty()) << ui.errors.join(u'|').toStdString();
    expectCompleted();
}

TEST_F(SaveChainTest, AnUnusableIdentityWritesNothing)
{
    for (const char* uid : {"", "a/b", "a.b"}) {
        SCOPED_TRACE(uid);
        reset();
        Customer c = customer();
        c.userID = QString::fromUtf8(uid);
        runChain(c);
        Customer noImei = customer();
        noImei.imei.reset();
        runChain(noImei);
        EXPECT_TRUE(requests().filter(QRegularExpression("^(PATCH|PUT|POST|DELETE)")).isEmpty()) << requests().join(u'\n').toStdString();
        EXPECT_TRUE(standin->requestsTo(QStringLiteral("/zntools")).isEmpty()); // nor its claim read
        EXPECT_EQ(ui.errors, QStringList({SaveChain::kIdentityMessage, SaveChain::kIdentityMessage}));
        EXPECT_FALSE(ui.anyOverlay());
        EXPECT_EQ(ui.menus, 0);
    }
}

TEST_F(SaveChainTest, TheTestNumberNeverCancelsTheContractItNames)
{
    reset([](bj::object& tree) {
        bj::object& user = tree["fonaro"].as_object()["users"].as_object()["Kq7uA2"].as_object();
        user.erase("signature"); // a test trade-in: the test number
        user["contractID"] = "S-000000-0000";
    });
    runChain();
    EXPECT_TRUE(ui.errors.isEmpty()) << ui.errors.join(u'|').toStdString();
    EXPECT_EQ(stored("ravelin/contracts_number_buyback"), "\"S-202412-0041\"");
    EXPECT_TRUE(fileStored("contracts/0000-dhl/S-000000-0000.pdf"));
    EXPECT_EQ(stored("ravelin/pdv/0000-dhl/contracts/S-000000-0000/number"), "\"S-000000-0000\"");
    EXPECT_EQ(stored("ravelin/pdv/0000-dhl/contracts_expired"), "absent");
    EXPECT_TRUE(standin->requestsTo(QStringLiteral("/ravelin/pdv.json")).isEmpty());
}

TEST_F(SaveChainTest, AnOlderContractWithoutFileOrFoundNowhere)
{
    // Without its PDF (no address, or deleted since): filed without a copy.
    for (bool noAddress : {true, false}) {
        SCOPED_TRACE(noAddress);
        reset([&](bj::object& tree) {
            if (noAddress)
                tree["ravelin"].as_object()["pdv"].as_object()["pdv-namur"].as_object()["contracts"].as_object()["S-202411-0007"]
                    .as_object().erase("fileURL");
        });
        if (!noAddress)
            run(znt::firestorageDeleteFile(oldPdfUrl));
        runChain();
        EXPECT_TRUE(ui.errors.isEmpty()) << ui.errors.join(u'|').toStdString();
        EXPECT_EQ(stored("ravelin/pdv/0000-dhl/contracts_expired/" + kOld + "/fileURL"), "absent");
        EXPECT_EQ(stored("ravelin/pdv/0000-dhl/contracts_expired/" + kOld + "/number"), znt::json::toJson(znt::json::str(kOld)));
        EXPECT_EQ(stored("ravelin/pdv/pdv-namur/contracts/" + kOld), "absent");
        EXPECT_FALSE(fileStored("contracts/0000-dhl/expired/" + kOld + "-" + kNew + ".pdf"));
        EXPECT_EQ(ui.menus, 1);
    }
    // Held by no sales point: nothing is filed, the operator is told, the new contract stands.
    reset([](bj::object& tree) { tree["ravelin"].as_object()["pdv"].as_object().erase("pdv-namur"); });
    runChain();
    EXPECT_EQ(ui.errors, QStringList{QStringLiteral("L'ancien contrat S-202411-0007 n'a été trouvé dans aucun point de vente : il "
                                                    "n'a pas été annulé.")});
    EXPECT_EQ(stored("ravelin/pdv/0000-dhl/contracts_expired"), "absent");
    EXPECT_EQ(stored("ravelin/pdv/0000-dhl/contracts/" + kNew + "/original_contractID"), "absent");
    EXPECT_EQ(ui.menus, 1);
}

// Each write failing in three ways: refused (500), the connection dropped, and answered after
// the request time-out (the write itself applied).
class SaveChainFaults : public SaveChainTest {
public:
    void SetUp() override
    {
        SaveChainTest::SetUp();
        useRequestTimeout(1000);
        reset();
    }

    enum class Mode { Refused, Dropped, Late };
    struct Outcome {
        Mode mode;
        std::shared_ptr<SaveChain> chain;
    };
    struct Row {
        const char* what;
        QByteArray method;
        QString prefix;
        int skip;
        std::function<void(SaveChainFaults&, const Outcome&)> check;
    };

    void runRows(const QList<Row>& rows)
    {
        for (const Row& row : rows)
            for (Mode mode : {Mode::Refused, Mode::Dropped, Mode::Late}) {
                SCOPED_TRACE(std::string(row.what) + (mode == Mode::Refused ? " refused" : mode == Mode::Dropped ? " dropped" : " late"));
                reset();
                standin::Fault fault{.method = row.method, .pathPrefix = row.prefix, .skip = row.skip, .remaining = 1};
                if (mode == Mode::Refused) {
                    fault.status = 500;
                } else if (mode == Mode::Dropped) {
                    fault.drop = true;
                }
                else
                    fault.delayMs = 2000;
                standin->addFault(fault);
                const auto chain = runChain();
                EXPECT_FALSE(ui.anyOverlay());
                row.check(*this, Outcome{mode, chain});
            }
    }
    // The full case confirmed with its records update applied `lateMs` after the client gave up
    // on it (its time-out): stopped with message (3).
    std::shared_ptr<SaveChain> confirmWithRecordsLate(int lateMs)
    {
        reset();
        standin->addFault({.method = "PATCH", .pathPrefix = QStringLiteral("/.json"), .remaining = 1, .applyAfterMs = 1000 + lateMs});
        auto first = runChain();
        expectStopped(kMaybeRecorded);
        return first;
    }
};

const QString kUpload = QStringLiteral("/upload/");
const QString kUser = QStringLiteral("/fonaro/users/Kq7uA2");
const QString kCodes = QStringLiteral("/fonaro/sponsorship/sponsorship_codes/");
const QString kMail = QStringLiteral("/v1/projects/znt-demo/databases/(default)/documents/mail/");
const QString kClaimRoute = QStringLiteral("/zntools/contract_claims/Kq7uA2");

TEST_F(SaveChainFaults, BeforeTheNumber)
{
    runRows({
        {"claim read", "GET", kClaimRoute, 0, [](SaveChainFaults& t, const Outcome&) {
             // Read first thing: nothing is written.
             t.expectStopped();
             EXPECT_TRUE(t.requests().filter(QRegularExpression("^(PATCH|PUT|POST|DELETE)")).isEmpty()) << t.requests().join(u'\n').toStdString();
         }},
        {"QR upload", "POST", kUpload, 0, [](SaveChainFaults& t, const Outcome& o) {
             t.expectCompleted();
             ASSERT_FALSE(t.ui.errors.isEmpty());
             EXPECT_TRUE(t.ui.errors.front().startsWith(QStringLiteral("L'erreur suivante est survenue :\n\n")));
             // The image stored by the earlier trade-in stays, and is the one on the contract.
             EXPECT_EQ(t.stored("fonaro/users/Kq7uA2/qr_code_png"), "\"https://files.example/qrcode/earlier.png\"");
             EXPECT_EQ(o.chain->customer().qr_code_png, QStringLiteral("https://files.example/qrcode/earlier.png"));
             EXPECT_EQ(t.stored("fonaro/users/Kq7uA2/donation"), "false");
             t.expectRecorded();
         }},
        {"own code index", "PUT", QStringLiteral("/fonaro/sponsorship/sponsorship_codes_list"), 0,
         [](SaveChainFaults& t, const Outcome&) {
             t.expectStopped();
             EXPECT_EQ(t.stored("ravelin/contracts_number_buyback"), "\"S-202412-0041\"");
         }},
        {"own code record", "PATCH", kCodes, 0, [](SaveChainFaults& t, const Outcome&) {
             t.expectStopped();
             EXPECT_EQ(t.stored("ravelin/contracts_number_buyback"), "\"S-202412-0041\"");
             EXPECT_EQ(t.stored("fonaro/users/Kq7uA2/sponsorship_code_parent"), "absent");
         }},
        {"counter", "PUT", QStringLiteral("/ravelin/contracts_number_buyback"), 0, [](SaveChainFaults& t, const Outcome& o) {
             t.expectStopped();
             t.expectNoNewContract();
             t.expectOlderLive();
             // A late answer may hide a number that was taken: it is lost, never handed out twice.
             EXPECT_EQ(t.stored("ravelin/contracts_number_buyback"), o.mode == Mode::Late ? "\"S-202412-0042\"" : "\"S-202412-0041\"");
         }},
    });
}

TEST_F(SaveChainFaults, TheContractAndTheOlderOne)
{
    runRows({
        {"contract upload", "POST", kUpload, 1, [](SaveChainFaults& t, const Outcome&) {
             t.expectCompleted();
             ASSERT_EQ(t.ui.errors.size(), 2);
             EXPECT_TRUE(t.ui.errors[0].startsWith(QStringLiteral("Une erreur s'est produite lors de l'enregistrement du fichier (1) :\n\n")));
             EXPECT_EQ(t.ui.errors[1], QStringLiteral("Une erreur s'est produite lors de l'envoi du fichier."));
             t.expectRecorded();
             EXPECT_EQ(t.stored("ravelin/pdv/0000-dhl/contracts/" + kNew + "/fileURL"), "absent");
             EXPECT_EQ(t.mailSubjects().size(), 2); // no contract mail without its PDF; the others go
         }},
        {"older PDF", "GET", QStringLiteral("/v0/b/"), 0, [](SaveChainFaults& t, const Outcome&) {
             t.expectStopped();
             t.expectNoNewContract();
             t.expectOlderLive();
         }},
        {"stamped copy upload", "POST", kUpload, 2, [](SaveChainFaults& t, const Outcome&) {
             t.expectCompleted();
             ASSERT_FALSE(t.ui.errors.isEmpty());
             EXPECT_TRUE(t.ui.errors[0].startsWith(QStringLiteral("Une erreur s'est produite lors de l'enregistrement du fichier (2) :\n\n")));
             t.expectRecorded();
             // The filed record points at the contract's own PDF, which is kept and served.
             EXPECT_EQ(t.stored("ravelin/pdv/0000-dhl/contracts_expired/" + kOld + "/fileURL"), znt::json::toJson(znt::json::str(t.oldPdfUrl)));
             EXPECT_TRUE(t.fileStored(kOldPdf));
             EXPECT_TRUE(t.expiredCopyText(kOld).contains(kOld)) << t.expiredCopyText(kOld).toStdString();
             EXPECT_EQ(t.mailSubjects().size(), 3);
         }},
        {"claim", "PUT", kClaimRoute, 0, [](SaveChainFaults& t, const Outcome& o) {
             if (o.mode == Mode::Late) {
                 // It landed; read back, it names this confirmation's transfer, and the chain goes on.
                 t.expectCompleted();
                 EXPECT_TRUE(t.ui.errors.isEmpty()) << t.ui.errors.join(u'|').toStdString();
                 t.expectOneLiveContract(kNew);
                 return;
             }
             // Read back, the claim is as it was: this one may yet land. Nothing recorded, the
             // writes kept; confirmed again, nobody having claimed the customer since, the same
             // claim goes again and the records follow.
             t.expectStopped(kNotRecorded);
             t.expectNoNewContract();
             t.expectOlderLive();
             EXPECT_TRUE(t.form->pending());
             t.ui = RecordingUi();
             t.runChain(o.chain->customer());
             t.expectCompleted();
             EXPECT_TRUE(t.ui.errors.isEmpty()) << t.ui.errors.join(u'|').toStdString();
             t.expectOneLiveContract(kNew);
             EXPECT_EQ(t.stored("ravelin/contracts_number_buyback"), "\"S-202412-0042\"");
         }},
        {"link read again", "GET", kUser + QStringLiteral("/contractID"), 1, [](SaveChainFaults& t, const Outcome&) {
             // One of a few readings: the next one answers.
             t.expectCompleted();
             EXPECT_TRUE(t.ui.errors.isEmpty()) << t.ui.errors.join(u'|').toStdString();
             t.expectOneLiveContract(kNew);
         }},
        {"records and filing", "PATCH", QStringLiteral("/.json"), 0, [](SaveChainFaults& t, const Outcome& o) {
             if (o.mode == Mode::Late) {
                 // The write landed; reading the new contract's record back tells, and the chain goes on.
                 t.expectCompleted();
                 EXPECT_TRUE(t.ui.errors.isEmpty()) << t.ui.errors.join(u'|').toStdString();
                 t.expectRecorded();
                 EXPECT_FALSE(t.fileStored(kOldPdf));
                 EXPECT_EQ(o.chain->customer().contractID, kNew);
                 return;
             }
             t.expectStopped(kMaybeRecorded);
             t.expectNoNewContract();
             t.expectOlderLive();
             EXPECT_EQ(o.chain->customer().contractID, kOld);
         }},
    });
}

TEST_F(SaveChainFaults, AfterTheRecords)
{
    // The write a mail needs first failed: that mail is not queued, the others are.
    const auto completedWithout = [](int mails) {
        return [mails](SaveChainFaults& t, const Outcome&) {
            t.expectCompleted();
            t.expectRecorded();
            EXPECT_EQ(t.mailSubjects().size(), mails);
        };
    };
    // A mail whose answer came late was queued all the same; its sender still reported it.
    const auto mailFailed = [](SaveChainFaults& t, const Outcome& o) {
        t.expectCompleted();
        t.expectRecorded();
        EXPECT_EQ(t.mailSubjects().size(), o.mode == Mode::Late ? 3 : 2);
        ASSERT_EQ(t.ui.errors.size(), 1);
        EXPECT_TRUE(t.ui.errors[0].startsWith(QStringLiteral("L'erreur suivante est survenue :\n\n"))) << t.ui.errors[0].toStdString();
    };
    runRows({
        {"older PDF deletion", "DELETE", QStringLiteral("/storage/v1/"), 0, [](SaveChainFaults& t, const Outcome& o) {
             t.expectCompleted();
             t.expectRecorded();
             EXPECT_TRUE(t.ui.errors.isEmpty());
             EXPECT_EQ(t.fileStored(kOldPdf), o.mode != Mode::Late);
             EXPECT_EQ(t.mailSubjects().size(), 3);
         }},
        {"own code limit", "PATCH", kCodes, 1, completedWithout(2)},
        {"confirmed use", "PATCH", kCodes, 2, completedWithout(2)},
        {"contract mail", "PATCH", kMail, 0, mailFailed},
        {"voucher mail", "PATCH", kMail, 1, mailFailed},
        {"referrer mail", "PATCH", kMail, 2, mailFailed},
    });
}

TEST_F(SaveChainFaults, NoNetworkTimeStopsBeforeTheNumber)
{
    cloud->time().setReusePeriod(std::chrono::milliseconds(0)); // every time stamp asks the server
    standin->sntp().setSilent(true);
    runChain();
    expectStopped();
    EXPECT_FALSE(ui.anyOverlay());
    EXPECT_TRUE(standin->requestsTo(QStringLiteral("/ravelin")).isEmpty());
}

TEST_F(SaveChainTest, TheTimeOutOnlyTellsAndTheChainGoesOnToItsEnd)
{
    standin->addFault({.method = "GET", .pathPrefix = QStringLiteral("/ravelin/pdv"), .delayMs = 1000});
    SaveChain::Options o = options();
    o.timeout = std::chrono::milliseconds(300);
    const auto chain = runChain(customer(), o);
    EXPECT_EQ(ui.errors, QStringList{SaveChain::kTimeoutMessage});
    EXPECT_EQ(ui.menus, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return chain->ended(); }, 20000));
    EXPECT_EQ(ui.toasts.filter(SaveChain::kDoneToast).size(), 1);
    EXPECT_EQ(ui.menus, 1);
    EXPECT_EQ(stored("fonaro/users/Kq7uA2/contractID"), znt::json::toJson(znt::json::str(kNew)));
}

// The records refused: nothing is recorded, the link still on the older contract. The
// form confirmed again sends the same number, transfer and filing: the refusal may have been a
// copy applied later.
TEST_F(SaveChainTest, AStoppedChainRunAgainLeavesOneLiveContract)
{
    standin->addFault({.method = "PATCH", .pathPrefix = QStringLiteral("/.json"), .status = 500, .remaining = 1});
    auto first = runChain();
    EXPECT_EQ(ui.errors.back(), kMaybeRecorded);
    EXPECT_EQ(stored("fonaro/users/Kq7uA2/contractID"), znt::json::toJson(znt::json::str(kOld)));
    EXPECT_EQ(stored("ravelin/pdv/0000-dhl/contracts"), "absent");
    EXPECT_TRUE(form->pending());
    // The operator confirms again with the form as it was left.
    ui = RecordingUi();
    runChain(first->customer());
    EXPECT_TRUE(ui.errors.isEmpty()) << ui.errors.join(u'|').toStdString();
    EXPECT_EQ(ui.menus, 1);
    expectOneLiveContract(kNew);
    EXPECT_EQ(stored("ravelin/contracts_number_buyback"), "\"S-202412-0042\""); // no other number drawn
    const QList<QByteArray> updates = recordsUpdates();
    ASSERT_EQ(updates.size(), 2);
    EXPECT_EQ(updates[0], updates[1]);
    EXPECT_FALSE(form->pending());
    EXPECT_EQ(mailSubjects().size(), 3);
}

// What the form is told of a records update that did not answer as landed: refused (a 4xx other
// than 408 and 429), nothing was written and the trade-in is not recorded; any other failure
// leaves it maybe recorded, unless reading back finds it (a gateway's 502 after applying it).
TEST_F(SaveChainTest, ARecordsUpdateMayBeRecordedUnlessItWasRefusedOrIsReadBack)
{
    const QString records = QStringLiteral("/ravelin/pdv/0000-dhl/contracts/");
    struct Case {
        const char* what;
        standin::Fault fault;
        bool completed;
        bool mayBeRecorded;
        int readsBack;
    };
    const Case cases[] = {
        {"refused", {.method = "PATCH", .pathPrefix = QStringLiteral("/.json"), .status = 403, .remaining = 1}, false, false, 0},
        {"failed", {.method = "PATCH", .pathPrefix = QStringLiteral("/.json"), .status = 500, .remaining = 1}, false, true, 1},
        {"throttled", {.method = "PATCH", .pathPrefix = QStringLiteral("/.json"), .status = 429, .remaining = 1}, false, true, 1},
        {"applied, then a gateway's 502",
         {.method = "PATCH", .pathPrefix = QStringLiteral("/.json"), .status = 502, .applied = true, .remaining = 1}, true, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        standin->addFault(c.fault);
        runChain();
        EXPECT_EQ(int(standin->requestsTo(records).size()), c.readsBack);
        if (c.completed) {
            expectCompleted();
            expectOneLiveContract(kNew);
            EXPECT_FALSE(form->pending());
            continue;
        }
        expectStopped(c.mayBeRecorded ? kMaybeRecorded : kNotRecorded);
        EXPECT_TRUE(form->pending());
        EXPECT_EQ(form->mayBeRecorded(), c.mayBeRecorded);
        EXPECT_EQ(ui.keptMayBeRecorded, c.mayBeRecorded);
        ASSERT_TRUE(ui.kept.has_value());
    }
}

// The records refused, then the supplement raised by 300 € on the form (and the grades
// changed, the own referral code missing from its copy) before it is confirmed again: the
// resend records and mails the trade-in it kept, and the transfer, the customer's record, the
// voucher request and the contract mail name one amount.
TEST_F(SaveChainTest, AResendRecordsAndMailsTheTradeInItKeptWhateverTheFormHandsIt)
{
    reset([](bj::object& tree) { testing_support::full_case::customerIn(tree).erase("contractID"); }); // the HTML contract mail
    standin->addFault({.method = "PATCH", .pathPrefix = QStringLiteral("/.json"), .status = 500, .remaining = 1});
    const auto first = runChain();
    ASSERT_EQ(ui.errors, QStringList{kMaybeRecorded});
    ASSERT_TRUE(form->pending());
    // The form shows the trade-in it keeps.
    ASSERT_TRUE(ui.kept.has_value());
    EXPECT_EQ(ui.kept->phone_value, 109.5);
    EXPECT_EQ(ui.kept->added_price, 10.0);
    EXPECT_EQ(ui.kept->value_screen, 1);

    Customer changed = first->customer();
    changed.added_price = 310.0;
    changed.phone_value = 409.5;
    changed.sponsorship_code_parent.reset();
    ui = RecordingUi();
    const auto again = chainOf(changed, ui, form, options(), SaveChain::Grades{false, true});
    run(again->saveInfos());
    EXPECT_EQ(ui.toasts, QStringList{SaveChain::kDoneToast});
    EXPECT_TRUE(ui.errors.isEmpty()) << ui.errors.join(u'|').toStdString();
    EXPECT_FALSE(ui.kept.has_value()); // recorded: nothing kept any more

    const bj::object transfers =
        znt::json::parse(QByteArray::fromStdString(stored("ravelin/pdv/0000-dhl/contracts/" + kNew + "/virements"))).as_object();
    ASSERT_EQ(transfers.size(), 1u);
    EXPECT_EQ(transfers.begin()->value().at("amount"), 109.5);
    EXPECT_EQ(stored("fonaro/users/Kq7uA2/phone_value"), "109.5");
    EXPECT_EQ(stored("fonaro/users/Kq7uA2/added_price"), "10.0");
    EXPECT_EQ(stored("fonaro/users/Kq7uA2/value_screen"), "1");
    EXPECT_EQ(stored("fonaro/users/Kq7uA2/value_border"), "3");
    const QStringList mails = mailTexts();
    EXPECT_EQ(mails.filter(QStringLiteral("Pivra - Reprise de 109.50 € - ") + kNew).size(), 1) << mails.join(u'|').toStdString();
    EXPECT_EQ(mails.filter(QStringLiteral("109.50")).size(), 2) << mails.join(u'|').toStdString(); // the voucher request, the contract
    EXPECT_TRUE(mails.filter(QStringLiteral("409.50")).isEmpty()) << mails.join(u'|').toStdString();
    // One own referral code, the one made before the claim.
    EXPECT_EQ(znt::json::parse(QByteArray::fromStdString(stored("fonaro/sponsorship/sponsorship_codes"))).as_object().size(), 2u);
    EXPECT_EQ(again->customer().sponsorship_code_parent->sponsorshipCodeID, first->customer().sponsorship_code_parent->sponsorshipCodeID);
    const QList<QByteArray> updates = recordsUpdates();
    ASSERT_EQ(updates.size(), 2);
    EXPECT_EQ(updates[0], updates[1]);
}

TEST_F(SaveChainTest, WithoutAnyQrImageNoNumberIsSpent)
{
    reset([](bj::object& tree) { tree["fonaro"].as_object()["users"].as_object()["Kq7uA2"].as_object().erase("qr_code_png"); });
    standin->addFault({.method = "POST", .pathPrefix = kUpload, .status = 500, .remaining = 1});
    runChain();
    EXPECT_EQ(ui.menus, 0);
    EXPECT_FALSE(ui.anyOverlay());
    EXPECT_TRUE(standin->requestsTo(QStringLiteral("/ravelin")).isEmpty());
    EXPECT_EQ(ui.errors.size(), 2);
}

TEST_F(SaveChainTest, AClosedQrDialogIsACaughtCaptureFailure)
{
    ui.captureWidth.reset();
    reset();
    ui.captureWidth.reset();
    runChain();
    EXPECT_EQ(ui.toasts.front(), QStringLiteral("Une erreur s'est produite lors de la création du QR code."));
    EXPECT_EQ(ui.menus, 1);
    EXPECT_EQ(stored("fonaro/users/Kq7uA2/qr_code_png"), "\"https://files.example/qrcode/earlier.png\"");
}

// The records' update applied but answered after the request time-out, and the reading back
// of the new contract refused: a few refusals are waited out; more leave the chain unsure and
// stopped, and the form confirmed again sends the same claim and the same update, which meet
// the ones that landed.
TEST_F(SaveChainFaults, ALostAnswerReadBackAgainAndConfirmedAgainLeavesOneLiveContract)
{
    const QString record = QStringLiteral("/ravelin/pdv/0000-dhl/contracts/");
    for (int refusals : {2, 3}) {
        SCOPED_TRACE(refusals);
        reset();
        standin->addFault({.method = "PATCH", .pathPrefix = QStringLiteral("/.json"), .delayMs = 2000, .remaining = 1});
        standin->addFault({.method = "GET", .pathPrefix = record, .status = 500, .remaining = refusals});
        const auto first = runChain();
        EXPECT_EQ(standin->requestsTo(record).size(), 3);
        if (refusals == 2) {
            expectCompleted();
            EXPECT_TRUE(ui.errors.isEmpty()) << ui.errors.join(u'|').toStdString();
            expectOneLiveContract(kNew);
            continue;
        }
        expectStopped(kMaybeRecorded);
        EXPECT_EQ(stored("fonaro/users/Kq7uA2/contractID"), znt::json::toJson(znt::json::str(kNew))); // it landed
        EXPECT_TRUE(form->pending());
        EXPECT_TRUE(form->mayBeRecorded()); // the form says so
        EXPECT_TRUE(ui.keptMayBeRecorded);

        // The operator confirms again with the form as it was left: the claim, recorded, says
        // the records landed, and the chain goes on to the mails with no new number, sending
        // neither claim nor records again.
        ui = RecordingUi();
        const int claims = claimsSent();
        runChain(first->customer());
        expectCompleted();
        EXPECT_TRUE(ui.errors.isEmpty()) << ui.errors.join(u'|').toStdString();
        expectOneLiveContract(kNew);
        EXPECT_EQ(stored("ravelin/contracts_number_buyback"), "\"S-202412-0042\"");
        EXPECT_EQ(recordsUpdates().size(), 1);
        EXPECT_EQ(claimsSent(), claims);
        EXPECT_FALSE(fileStored(kOldPdf));
        EXPECT_EQ(mailSubjects().size(), 3);
        EXPECT_FALSE(form->pending());
    }
}

// The records' update held on its way and applied 2.5 s or 8 s after the client gave up on it;
// the operator confirms again before it lands. The second confirmation sends the same writes,
// and the late copy is one of them.
TEST_F(SaveChainFaults, ARecordsUpdateLandingAfterTheNextConfirmationIsTheSameWrite)
{
    for (int lateMs : {2500, 8000}) {
        SCOPED_TRACE(lateMs);
        const auto first = confirmWithRecordsLate(lateMs);
        expectNoNewContract();
        expectOlderLive();

        ui = RecordingUi();
        runChain(first->customer());
        expectCompleted();
        EXPECT_TRUE(ui.errors.isEmpty()) << ui.errors.join(u'|').toStdString();
        EXPECT_EQ(stored("ravelin/pdv/0000-dhl/contracts/" + kNew + "/number"), znt::json::toJson(znt::json::str(kNew)));
        QTest::qWait(lateMs + 500); // the late copy lands
        expectOneLiveContract(kNew);
        EXPECT_EQ(stored("ravelin/contracts_number_buyback"), "\"S-202412-0042\"");
        EXPECT_EQ(mailSubjects().size(), 3);
    }
}

// The records' update and the readings that would settle it unanswered by a silent server:
// the readings give up after their own short time-out, not the request time-out each.
TEST_F(SaveChainTest, ASilentServerHoldsTheChainOnlyBrieflyAfterTheLostWrite)
{
    useRequestTimeout(5000);
    reset();
    standin->addFault({.method = "PATCH", .pathPrefix = QStringLiteral("/.json"), .delayMs = 60000});
    standin->addFault({.method = "GET", .pathPrefix = QStringLiteral("/ravelin/pdv/0000-dhl/contracts/"), .delayMs = 60000});
    SaveChain::Options o = options();
    o.settleTimeout = std::chrono::milliseconds(300);
    const Customer c = customer();
    QElapsedTimer clock;
    clock.start();
    runChain(c, o);
    EXPECT_EQ(ui.errors, QStringList{kMaybeRecorded});
    EXPECT_EQ(ui.menus, 0);
    EXPECT_FALSE(ui.anyOverlay());
    EXPECT_EQ(standin->requestsTo(QStringLiteral("/ravelin/pdv/0000-dhl/contracts/")).size(), 3);
    // The lost write's 5 s, then three readings of 0.3 s: the rest of the chain takes little.
    EXPECT_LT(clock.elapsed(), 5000 + 4000);
    EXPECT_TRUE(form->pending());
}

// Two workstations confirming the same customer at once, or 50 ms apart: both read the same
// link, one claims it first; the other is told and records nothing.
TEST_F(SaveChainTest, TwoWorkstationsConfirmingOneCustomerLeaveOneLiveContract)
{
    for (int apartMs : {0, 50}) {
        SCOPED_TRACE(apartMs);
        reset();
        const Customer c = customer();
        standin->clearLog();
        RecordingUi other;
        SaveChain::Options mine = options();
        mine.resend = form;
        SaveChain::Options theirs = options();
        theirs.resend = std::make_shared<SaveChain::Resend>();
        const auto here = SaveChain::make(c, SaveChain::Grades{true, false}, QStringLiteral("hugo"), auth, &ui, nullptr, mine);
        const auto there = SaveChain::make(c, SaveChain::Grades{true, false}, QStringLiteral("lea"), auth, &other, nullptr, theirs);
        run([&]() -> QCoro::Task<void> {
            QCoro::Task<void> first = here->saveInfos();
            if (apartMs > 0)
                co_await QCoro::sleepFor(std::chrono::milliseconds(apartMs));
            QCoro::Task<void> second = there->saveInfos();
            co_await std::move(first);
            co_await std::move(second);
        }());
        ASSERT_TRUE(QTest::qWaitFor([&] { return here->ended() && there->ended(); }, 20000));

        const bool hereWon = ui.menus == 1;
        const RecordingUi& winner = hereWon ? ui : other;
        const RecordingUi& loser = hereWon ? other : ui;
        EXPECT_EQ(winner.toasts, QStringList{SaveChain::kDoneToast});
        EXPECT_EQ(winner.menus, 1);
        EXPECT_TRUE(winner.errors.isEmpty()) << winner.errors.join(u'|').toStdString();
        EXPECT_TRUE(loser.toasts.filter(SaveChain::kDoneToast).isEmpty());
        EXPECT_EQ(loser.menuOnceClosed, kTaken); // the menu once the message is closed
        EXPECT_FALSE(winner.menuOnceClosed.has_value());
        EXPECT_FALSE(loser.anyOverlay());
        EXPECT_EQ(loser.errors, QStringList{QStringLiteral("Ce client vient d'être enregistré sur un autre poste : rien n'a été enregistré.")});
        const std::optional<QString>& won = (hereWon ? here : there)->customer().contractID;
        ASSERT_TRUE(won.has_value());
        expectOneLiveContract(*won);
        EXPECT_EQ(recordsUpdates().size(), 1);
        EXPECT_EQ(mailSubjects().size(), 3); // one contract mail, one voucher request, one referrer news
        EXPECT_EQ(stored("ravelin/contracts_number_buyback"), "\"S-202412-0043\""); // the other number spent
        // Each stamped the older contract under a name of its own: the filing's names the live contract.
        const QString lost = *won == QStringLiteral("S-202412-0042") ? QStringLiteral("S-202412-0043")
                                                                     : QStringLiteral("S-202412-0042");
        const QString copyText = expiredCopyText(kOld);
        EXPECT_TRUE(copyText.contains("N°" + *won)) << copyText.toStdString();
        EXPECT_FALSE(copyText.contains("N°" + lost)) << copyText.toStdString();
    }
}

// Two workstations confirming one customer at different amounts: the first records its trade-in;
// the second, at a supplement of +300 € and other grades, reads the claim while the first is about
// to claim him, and is told. Whenever the second's early steps (its QR image, its own referral
// code) land, before the first's records or after them, or with its first write held on its way,
// the customer's record names the recorded trade-in only (its amounts, grades, QR image and own
// code, as its transfer and mails do); the told one wrote nothing there and took back the code it
// made; what the consumer app keeps there stays.
TEST_F(SaveChainTest, TheCustomersRecordIsWrittenOnceByTheRecordsOfTheRecordedTradeIn)
{
    enum class Early { BeforeTheRecords, AfterTheRecords, FirstWriteHeld };
    for (const Early early : {Early::BeforeTheRecords, Early::AfterTheRecords, Early::FirstWriteHeld}) {
        SCOPED_TRACE(early == Early::BeforeTheRecords ? "before the records"
                     : early == Early::AfterTheRecords ? "after the records"
                                                       : "its first write held");
        reset([](bj::object& tree) {
            bj::object& jean = testing_support::full_case::customerIn(tree);
            jean.erase("contractID"); // a first contract: its mail tells the amount and offers the own code
            jean["app_version"] = "4.2.0";
        });
        const Customer c = customer();
        Customer raised = c;
        raised.added_price = 310.0;
        raised.phone_value = 409.5;
        RecordingUi told;
        const auto winner = chainOf(c, ui, form);
        const auto loser = chainOf(raised, told, std::make_shared<SaveChain::Resend>(), options(), SaveChain::Grades{false, true});
        const auto claimReads = [&] {
            int reads = 0;
            for (const standin::LoggedRequest& r : standin->requestsTo(kClaimRoute))
                reads += r.method == "GET";
            return reads;
        };
        bool earlyStepsDone = false;
        told.onStep = [&](int step) { earlyStepsDone = earlyStepsDone || step == 0; };
        std::function<bool()> until;
        std::function<void()> before;
        if (early == Early::BeforeTheRecords) {
            // The second's number read late: the first's claim goes first.
            standin->addFault({.method = "GET", .pathPrefix = QStringLiteral("/ravelin/contracts_number_buyback"), .delayMs = 500,
                               .skip = 1, .remaining = 1});
            until = [&] { return earlyStepsDone; };
        } else {
            // The second has read the claim; its writes into the customer's record (there were
            // such) and its uploads are held on their way while the first records.
            const int held = early == Early::AfterTheRecords ? 1500 : 200;
            before = [&, held] {
                standin->addFault({.method = "PATCH", .pathPrefix = kUser + QStringLiteral(".json"),
                                   .remaining = early == Early::AfterTheRecords ? 3 : 1, .applyAfterMs = held,
                                   .answerWhenApplied = true});
                if (early == Early::AfterTheRecords)
                    standin->addFault({.method = "POST", .pathPrefix = kUpload, .remaining = 1, .applyAfterMs = held,
                                       .answerWhenApplied = true});
            };
            until = [&] { return claimReads() == 2; };
        }
        // The first about to claim the customer: the second starts.
        runWithin(winner, ui, 3, loser, until, before);

        expectCompleted();
        EXPECT_TRUE(ui.errors.isEmpty()) << ui.errors.join(u'|').toStdString();
        EXPECT_EQ(told.errors, QStringList{kTaken});
        EXPECT_EQ(liveContracts().filter(QStringLiteral("0000-dhl/")), QStringList{"0000-dhl/" + kNew});
        const bj::object transfers =
            znt::json::parse(QByteArray::fromStdString(stored("ravelin/pdv/0000-dhl/contracts/" + kNew + "/virements"))).as_object();
        ASSERT_EQ(transfers.size(), 1u);
        EXPECT_EQ(transfers.begin()->value().at("amount"), 109.5);
        const bj::object record = znt::json::parse(QByteArray::fromStdString(stored("fonaro/users/Kq7uA2"))).as_object();
        EXPECT_EQ(record.at("contractID"), znt::json::str(kNew));
        EXPECT_EQ(record.at("phone_value"), 109.5);
        EXPECT_EQ(record.at("added_price"), 10.0);
        EXPECT_EQ(record.at("value_screen"), 1);
        EXPECT_EQ(record.at("value_border"), 3);
        EXPECT_EQ(record.at("value_photo_1"), 2);
        EXPECT_EQ(record.at("value_photo_2"), 2);
        EXPECT_EQ(record.at("donation"), false);
        EXPECT_EQ(record.at("app_version"), "4.2.0");
        EXPECT_EQ(record.at("firstname"), "Jean");
        // The QR image the record names is the recorded trade-in's, and its address serves it.
        ASSERT_TRUE(winner->qrCodePngUrl().has_value());
        ASSERT_TRUE(record.at("qr_code_png").is_string());
        EXPECT_EQ(znt::json::toQString(record.at("qr_code_png").as_string()), *winner->qrCodePngUrl());
        EXPECT_TRUE(run(znt::firestorageDownloadFile(*winner->qrCodePngUrl(), 5 << 20, znt::ExpectedFiles::qrImageOf(kUid, QStringLiteral("qr_code_png")))).startsWith("\x89PNG"));
        // The own code it names is the recorded trade-in's, the one its contract mail offers; the
        // told one's, when it made one (it takes the stored one when the records came first), is
        // gone, with its entry in the codes list.
        ASSERT_TRUE(winner->customer().sponsorship_code_parent.has_value());
        const QString ownCode = winner->customer().sponsorship_code_parent->code.value();
        const QString ownCodeId = winner->customer().sponsorship_code_parent->sponsorshipCodeID.value();
        EXPECT_EQ(record.at("sponsorship_code_parent"), znt::json::str(ownCodeId));
        QStringList his;
        const bj::value codes = znt::json::parse(QByteArray::fromStdString(stored("fonaro/sponsorship/sponsorship_codes")));
        for (const auto& code : codes.as_object())
            if (code.value().as_object().contains("parentID") && code.value().at("parentID") == "Kq7uA2")
                his << znt::json::toQString(code.key());
        EXPECT_EQ(his, QStringList{ownCodeId});
        const bj::object listed = znt::json::parse(QByteArray::fromStdString(stored("fonaro/sponsorship/sponsorship_codes_list"))).as_object();
        EXPECT_EQ(listed.size(), 1u) << znt::json::toJson(listed); // Alice's is not listed in the case
        EXPECT_EQ(listed.at(ownCode.toStdString()), znt::json::str(ownCodeId));
        const QStringList mails = mailTexts();
        EXPECT_EQ(mails.filter(QStringLiteral("109.50")).size(), 2) << mails.join(u'|').toStdString(); // the voucher request, the contract
        EXPECT_TRUE(mails.filter(QStringLiteral("409.50")).isEmpty()) << mails.join(u'|').toStdString();
        EXPECT_EQ(mails.filter(ownCode).size(), 1) << mails.join(u'|').toStdString();
    }
}

// Two confirmations of one customer replace his older contract; each stores its stamped copy.
// The second's claim is never answered and cannot be read back: it stops with message (3) and its
// form is left, while the first records its trade-in. Whichever copy was stored last, the filing's
// address, fetched as stored, serves a copy that names the contract recorded.
TEST_F(SaveChainTest, TheOlderContractsCopyNamesTheRecordedContractWhicheverCopyCameLast)
{
    const QString kRecords = kNotRecorded;
    enum class Unsettled { CopyBeforeTheRecords, CopyAfterTheRecords };
    for (const Unsettled order : {Unsettled::CopyBeforeTheRecords, Unsettled::CopyAfterTheRecords}) {
        const bool before = order == Unsettled::CopyBeforeTheRecords;
        SCOPED_TRACE(before ? "its copy stored after the other's, before the other's records"
                            : "its copy stored after the other's records");
        reset();
        const Customer c = customer();
        RecordingUi unsure;
        const auto recorded = chainOf(c, ui, form);
        const auto left = chainOf(c, unsure, std::make_shared<SaveChain::Resend>());
        // The claim of `left` gets no answer it can read, nor can it be read back.
        const auto loseTheClaim = [&](bool dropped, int claimReads) {
            if (dropped)
                standin->addFault({.method = "PUT", .pathPrefix = kClaimRoute, .drop = true, .remaining = 1});
            standin->addFault({.method = "GET", .pathPrefix = kClaimRoute, .status = 500, .skip = claimReads, .remaining = 3});
        };
        if (before) {
            // `recorded` has stored its copy and is about to claim: `left` runs whole meanwhile.
            runWithin(recorded, ui, 11, left, {}, [&] { loseTheClaim(true, 1); }, [&] { standin->clearFaults(); });
        } else {
            // `left` is about to store its copy: `recorded` runs whole meanwhile.
            runWithin(left, unsure, 10, recorded, {}, {}, [&] { loseTheClaim(false, 0); });
        }

        expectCompleted();
        EXPECT_TRUE(ui.errors.isEmpty()) << ui.errors.join(u'|').toStdString();
        EXPECT_EQ(unsure.errors, QStringList{kRecords});
        const QString number = recorded->customer().contractID.value_or(QString());
        const QString unrecorded = number == kNew ? QStringLiteral("S-202412-0043") : kNew;
        expectOneLiveContract(number);
        const QString copyText = expiredCopyText(kOld);
        EXPECT_TRUE(copyText.contains("N°" + number)) << copyText.toStdString();
        EXPECT_FALSE(copyText.contains("N°" + unrecorded)) << copyText.toStdString();
    }
}

// A second workstation confirming the customer the moment the first sends its records, which
// the service holds 2.5 s before it applies and answers them: the second is told that the
// customer is being recorded elsewhere, and writes and spends nothing; the first ends as ever.
TEST_F(SaveChainTest, AConfirmationStartingWhileAnotherSendsItsRecordsIsToldAndWritesNothing)
{
    const Customer c = customer();
    standin->clearLog();
    standin->addFault({.method = "PATCH", .pathPrefix = QStringLiteral("/.json"), .remaining = 1, .applyAfterMs = 2500,
                       .answerWhenApplied = true});
    RecordingUi other;
    const auto here = chainOf(c, ui, form);
    const auto there = chainOf(c, other, std::make_shared<SaveChain::Resend>());
    run([&]() -> QCoro::Task<void> {
        QCoro::Task<void> first = here->saveInfos();
        while (standin->requestsTo(QStringLiteral("/.json")).isEmpty() && !here->ended())
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        co_await there->saveInfos();
        co_await std::move(first);
    }());
    EXPECT_EQ(ui.toasts, QStringList{SaveChain::kDoneToast});
    EXPECT_TRUE(ui.errors.isEmpty()) << ui.errors.join(u'|').toStdString();
    EXPECT_EQ(other.errors, QStringList{busy()});
    EXPECT_EQ(other.menuOnceClosed, busy());
    EXPECT_TRUE(other.toasts.isEmpty());
    EXPECT_FALSE(other.anyOverlay());
    expectOneLiveContract(kNew);
    EXPECT_EQ(mailSubjects().size(), 3);
    // Nothing of the second: no number, no file, no grades, no referral code of its own.
    EXPECT_EQ(stored("ravelin/contracts_number_buyback"), "\"S-202412-0042\"");
    EXPECT_EQ(standin->requestsTo(QStringLiteral("/upload/")).size(), 3);
    EXPECT_TRUE(requests().filter(QStringLiteral("PATCH /fonaro/users/Kq7uA2.json")).isEmpty()); // the first's only in its records
    EXPECT_EQ(znt::json::parse(QByteArray::fromStdString(stored("fonaro/sponsorship/sponsorship_codes"))).as_object().size(), 2u);
    EXPECT_EQ(recordsUpdates().size(), 1);
}

// The records' update applied 2.5 s or 8 s after the client gave up on it; meanwhile the
// customer is opened again on a new form and confirmed: that confirmation is told he is being
// recorded elsewhere. Once the late update landed, the first form confirmed again goes on to
// the mails with the contract it recorded.
TEST_F(SaveChainFaults, ANewFormConfirmedWhileARecordsUpdateIsOnItsWayIsToldUntilItLands)
{
    for (int lateMs : {2500, 8000}) {
        SCOPED_TRACE(lateMs);
        const auto first = confirmWithRecordsLate(lateMs);

        RecordingUi again;
        runNewForm(again);
        EXPECT_EQ(again.errors, QStringList{busy()});
        EXPECT_EQ(again.menuOnceClosed, busy());
        EXPECT_TRUE(again.toasts.isEmpty());
        EXPECT_EQ(stored("ravelin/contracts_number_buyback"), "\"S-202412-0042\"");
        EXPECT_EQ(recordsUpdates().size(), 1);

        ASSERT_TRUE(QTest::qWaitFor([&] { return stored("fonaro/users/Kq7uA2/contractID") == "\"" + kNew.toStdString() + "\""; },
                                    lateMs + 5000));
        expectOneLiveContract(kNew);
        ui = RecordingUi();
        runChain(first->customer());
        expectCompleted();
        EXPECT_TRUE(ui.errors.isEmpty()) << ui.errors.join(u'|').toStdString();
        expectOneLiveContract(kNew);
        EXPECT_EQ(recordsUpdates().size(), 1);
        EXPECT_EQ(mailSubjects().size(), 3);
    }
}

// The records' update lost, and its late copy landing while the chain settles it: nothing is
// put back over it, and the customer's next trade-in replaces the contract it recorded. The
// first form, confirmed again after that, is told and records nothing.
TEST_F(SaveChainFaults, ALateCopyOfTheRecordsIsTheContractTheNextTradeInReplaces)
{
    standin->addFault({.method = "PATCH", .pathPrefix = QStringLiteral("/.json"), .remaining = 1, .applyAfterMs = 1300});
    // The link's second reading served at once, answered late.
    standin->addFault({.method = "GET", .pathPrefix = kUser + QStringLiteral("/contractID"), .delayMs = 600, .skip = 1, .remaining = 1});
    runChain();
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored("ravelin/pdv/0000-dhl/contracts/" + kNew) != "absent"; }, 5000));
    QTest::qWait(700);
    EXPECT_EQ(stored("fonaro/users/Kq7uA2/contractID"), znt::json::toJson(znt::json::str(kNew)));
    expectOnlyTheLinkedContractLive();

    RecordingUi next;
    runNewForm(next);
    EXPECT_EQ(next.toasts, QStringList{SaveChain::kDoneToast});
    const QString later = QStringLiteral("S-202412-0043");
    EXPECT_EQ(stored("fonaro/users/Kq7uA2/contractID"), znt::json::toJson(znt::json::str(later)));
    expectOnlyTheLinkedContractLive();
    EXPECT_EQ(stored("ravelin/pdv/0000-dhl/contracts_expired/" + kNew + "/new_contractID"), znt::json::toJson(znt::json::str(later)));
    EXPECT_EQ(stored("ravelin/pdv/0000-dhl/contracts_expired/" + kOld + "/new_contractID"), znt::json::toJson(znt::json::str(kNew)));

    ASSERT_TRUE(form->pending());
    ui = RecordingUi();
    runChain(customer());
    // Its contract was recorded, then replaced.
    const QString replaced = "Le contrat " + kNew + " de cette reprise a été enregistré, puis remplacé par le contrat " + later
        + " d'une autre reprise de ce client. Les mails de cette reprise n'ont pas été envoyés.";
    EXPECT_EQ(ui.errors, QStringList{replaced});
    EXPECT_EQ(ui.menuOnceClosed, replaced);
    EXPECT_EQ(recordsUpdates().size(), 2);
    expectOnlyTheLinkedContractLive();
    // The older contract's copy still names the contract that replaced it.
    EXPECT_TRUE(expiredCopyText(kOld).contains("N°" + kNew));
}

// The application stopped before or after any request of the full case (closed, or its
// network gone), then the customer's next trade-in on a new form: one live contract in the end.
// A next trade-in told that the customer is being recorded elsewhere writes and spends nothing;
// once that claim is old enough to be abandoned, the trade-in after it goes on.
TEST_F(SaveChainFaults, AnApplicationStoppedAtAnyRequestLeavesOneLiveContractAfterTheNextTradeIn)
{
    cloud->time().setReusePeriod(std::chrono::milliseconds(0)); // each time stamp reads the stand-in's clock
    const qint64 start = standin->nowEpochMs();
    const QStringList lines = testing_support::full_case::expectedRequests(QStringLiteral("ID"), QStringLiteral("CODE"), std::nullopt);
    // The own referral code's paths hold its random id and code.
    const auto prefixOf = [](const QString& path) {
        for (const QString& random : {QStringLiteral("/fonaro/sponsorship/sponsorship_codes_list/"),
                                      QStringLiteral("/fonaro/sponsorship/sponsorship_codes/")})
            if (path.startsWith(random))
                return random;
        return path;
    };
    const qsizetype claimAt = lines.indexOf(QStringLiteral("PUT /zntools/contract_claims/Kq7uA2.json"));
    const qsizetype recordsAt = lines.indexOf(QStringLiteral("PATCH /.json"));
    ASSERT_GT(claimAt, 0);
    ASSERT_GT(recordsAt, claimAt);
    for (qsizetype i = 0; i < lines.size(); ++i)
        for (const bool served : {false, true}) {
            SCOPED_TRACE((served ? "after " : "before ") + lines[i].toStdString() + " (" + std::to_string(i + 1) + ")");
            standin->setClockFixed(start);
            reset();
            const QString method = lines[i].section(u' ', 0, 0);
            const QString prefix = prefixOf(lines[i].section(u' ', 1));
            int skip = 0;
            for (qsizetype j = 0; j < i; ++j)
                skip += lines[j].section(u' ', 0, 0) == method && lines[j].section(u' ', 1).startsWith(prefix);
            const Customer c = customer();
            standin->addFault({.method = method.toLatin1(), .pathPrefix = prefix, .status = served ? 0 : 503, .skip = skip,
                               .remaining = 1, .outage = true});
            runChain(c);
            standin->clearFaults();

            RecordingUi next;
            const std::string counter = stored("ravelin/contracts_number_buyback");
            runNewForm(next);
            // Stopped with its claim sent and its records not, the customer is held.
            const bool held = (i > claimAt && i < recordsAt) || (i == claimAt && served) || (i == recordsAt && !served);
            EXPECT_EQ(next.errors.contains(busy()), held) << next.errors.join(u'|').toStdString();
            if (held) {
                EXPECT_EQ(next.errors, QStringList{busy()});
                EXPECT_EQ(next.menuOnceClosed, busy());
                EXPECT_EQ(stored("ravelin/contracts_number_buyback"), counter);
                standin->setClockFixed(start + 6 * 60 * 1000);
                next = RecordingUi();
                runNewForm(next);
            }
            EXPECT_EQ(next.toasts, QStringList{SaveChain::kDoneToast});
            EXPECT_TRUE(next.errors.isEmpty()) << next.errors.join(u'|').toStdString();
            expectOnlyTheLinkedContractLive();
            expectEveryFilingServesItsCopy();
        }
}

// The claim a confirmation finds: another confirmation's, not recorded, holds the customer until
// it is abandoned (older than the abandonment age, five minutes with request time-outs of ten
// seconds, or a time that cannot be read or lies further ahead); a recorded one lets it go on.
// Held, nothing is written or spent; a claim that cannot be read stops the chain the same way.
TEST_F(SaveChainTest, AClaimNotYetRecordedHoldsTheCustomerUntilItIsAbandoned)
{
    enum class Then { Held, GoesOn, Unreadable };
    struct Case {
        const char* what;
        std::function<bj::value(SaveChainTest&)> claim;
        Then then;
        QString told = {}; // held or unreadable: the message
    };
    const auto unrecorded = [](qint64 seconds) {
        return [seconds](SaveChainTest& t) -> bj::value { return claimOfAnother(bj::value(t.claimTime(seconds)), false); };
    };
    // Now is 14:05:06.789 local time; the time shown is the first minute after the hold ends.
    const auto heldUntil = [](const char* time, const QString& by = {}) {
        return SaveChainTest::heldUntil(QString::fromLatin1(time), by.isEmpty() ? QString() : " par " + by);
    };
    const QString damaged = QStringLiteral("La réservation de ce client (zntools/contract_claims/Kq7uA2) ne peut pas être lue : rien "
                                           "n'a été enregistré. Un administrateur doit supprimer cette réservation pour que ce "
                                           "client puisse être enregistré.");
    const Case cases[] = {
        {"a minute old", unrecorded(-60), Then::Held, heldUntil("14:10")},
        {"a minute old, made by lea",
         [](SaveChainTest& t) -> bj::value {
             bj::object claim = claimOfAnother(bj::value(t.claimTime(-60)), false);
             claim["by"] = "lea";
             return claim;
         },
         Then::Held, heldUntil("14:10", QStringLiteral("lea"))},
        {"four and a half minutes old", unrecorded(-270), Then::Held, heldUntil("14:06")},
        {"two minutes ahead", unrecorded(120), Then::Held, heldUntil("14:13")},
        {"five and a half minutes old", unrecorded(-330), Then::GoesOn},
        {"six minutes ahead", unrecorded(360), Then::GoesOn},
        {"a time that cannot be read", [](SaveChainTest&) -> bj::value { return claimOfAnother("hier", false); }, Then::GoesOn},
        {"no time", [](SaveChainTest&) -> bj::value { return claimOfAnother(nullptr, false); }, Then::GoesOn},
        {"recorded a minute ago", [](SaveChainTest& t) -> bj::value { return claimOfAnother(bj::value(t.claimTime(-60)), true); },
         Then::GoesOn},
        {"no record", [](SaveChainTest&) -> bj::value { return "S-202412-0030"; }, Then::Unreadable, damaged},
        {"without its transfer", [](SaveChainTest&) -> bj::value { return bj::object{{"contractID", "S-202412-0030"}, {"recorded", false}}; },
         Then::Unreadable, damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bj::value claim = c.claim(*this);
        reset([&](bj::object& tree) { tree["zntools"] = bj::object{{"contract_claims", bj::object{{"Kq7uA2", claim}}}}; });
        runChain();
        if (c.then == Then::GoesOn) {
            EXPECT_EQ(ui.toasts, QStringList{SaveChain::kDoneToast});
            EXPECT_TRUE(ui.errors.isEmpty()) << ui.errors.join(u'|').toStdString();
            expectOneLiveContract(kNew);
            EXPECT_EQ(znt::json::parse(QByteArray::fromStdString(stored(kClaim))).at("contractID"), znt::json::str(kNew));
            continue;
        }
        EXPECT_EQ(ui.errors, QStringList{c.told});
        if (c.then == Then::Held) {
            EXPECT_EQ(ui.menuOnceClosed, c.told);
        } else {
            EXPECT_FALSE(ui.menuOnceClosed.has_value()); // the form stays
        }
        EXPECT_EQ(ui.menus, 0);
        EXPECT_FALSE(ui.anyOverlay());
        EXPECT_TRUE(requests().filter(QRegularExpression("^(PATCH|PUT|POST|DELETE)")).isEmpty()) << requests().join(u'\n').toStdString();
        EXPECT_EQ(stored("ravelin/contracts_number_buyback"), "\"S-202412-0041\"");
        EXPECT_EQ(stored(kClaim), znt::json::toJson(claim));
        EXPECT_FALSE(form->pending());
    }
}

// With request time-outs of 70 seconds, the abandonment age is six of them.
TEST_F(SaveChainTest, WithLongTimeOutsAClaimIsAbandonedAfterSixOfThem)
{
    useRequestTimeout(70'000);
    for (const qint64 seconds : {-390, -450}) {
        SCOPED_TRACE(seconds);
        const bj::value claim = claimOfAnother(bj::value(claimTime(seconds)), false);
        reset([&](bj::object& tree) { tree["zntools"] = bj::object{{"contract_claims", bj::object{{"Kq7uA2", claim}}}}; });
        runChain();
        if (seconds == -390) {
            EXPECT_EQ(ui.errors, QStringList{busy()});
            EXPECT_EQ(stored("ravelin/pdv/0000-dhl/contracts"), "absent");
        } else {
            EXPECT_EQ(ui.toasts, QStringList{SaveChain::kDoneToast});
            expectOneLiveContract(kNew);
        }
    }
}

// The form's claim left unrecorded past the abandonment age (its records refused): a
// workstation then reads it as abandoned, and meanwhile the form is confirmed again, which
// renews its claim. The workstation's claim, conditional on the claim as it read it, is refused:
// it records nothing, and the form's trade-in is the one live contract.
TEST_F(SaveChainTest, AResendPastTheAbandonmentAgeRenewsItsClaimAndAWorkstationThatReadItAbandonedIsRefused)
{
    cloud->time().setReusePeriod(std::chrono::milliseconds(0));
    const qint64 start = standin->nowEpochMs();
    standin->addFault({.method = "PATCH", .pathPrefix = QStringLiteral("/.json"), .status = 500, .remaining = 1});
    const auto first = runChain();
    expectStopped(kMaybeRecorded);
    ASSERT_TRUE(form->pending());

    standin->setClockFixed(start + 6 * 60 * 1000);
    // The workstation's copy of the older contract's PDF comes slowly: its claim is sent after
    // the form's renewed one.
    standin->addFault({.method = "GET", .pathPrefix = QStringLiteral("/v0/b/znt-demo.appspot.com/o/contracts/pdv-namur/"),
                       .delayMs = 1500, .remaining = 1});
    RecordingUi other;
    ui = RecordingUi();
    const auto there = chainOf(customer(), other, std::make_shared<SaveChain::Resend>());
    const auto here = chainOf(first->customer(), ui, form);
    run([&]() -> QCoro::Task<void> {
        QCoro::Task<void> workstation = there->saveInfos();
        co_await here->saveInfos();
        co_await std::move(workstation);
    }());
    expectCompleted();
    EXPECT_TRUE(ui.errors.isEmpty()) << ui.errors.join(u'|').toStdString();
    EXPECT_EQ(other.errors, QStringList{kTaken});
    EXPECT_EQ(other.menuOnceClosed, kTaken);
    EXPECT_TRUE(other.toasts.isEmpty());
    expectOneLiveContract(kNew);
    EXPECT_EQ(mailSubjects().size(), 3);
    EXPECT_TRUE(expiredCopyText(kOld).contains("N°" + kNew));
    EXPECT_EQ(znt::json::parse(QByteArray::fromStdString(stored(kClaim))).at("recorded"), true);
}

// Between the claim and the records: the claim has grown too old for them to be sent, or
// another application has linked the customer to another contract. Nothing is recorded and the
// form keeps its writes; confirmed again, a form whose claim grew old renews it and records.
TEST_F(SaveChainFaults, RecordsGoOnlyWhileTheClaimIsYoungAndTheLinkAsRead)
{
    cloud->time().setReusePeriod(std::chrono::milliseconds(0));
    const qint64 start = standin->nowEpochMs();
    for (const bool linkChanged : {false, true}) {
        SCOPED_TRACE(linkChanged ? "link changed" : "claim too old");
        standin->setClockFixed(start);
        reset();
        // The claim served at once, answered late: time for the change.
        standin->addFault({.method = "PUT", .pathPrefix = kClaimRoute, .delayMs = 300, .remaining = 1});
        const auto chain = chainOf(customer(), ui, form);
        standin->clearLog();
        run([&]() -> QCoro::Task<void> {
            QCoro::Task<void> confirmation = chain->saveInfos();
            while (claimsSent() == 0 && !chain->ended())
                co_await QCoro::sleepFor(std::chrono::milliseconds(5));
            if (linkChanged)
                testing_support::full_case::customerIn(standin->section("database").as_object())["contractID"] = "S-202412-0099";
            else
                standin->setClockFixed(start + 5 * 60 * 1000 - 2000); // less than three time-outs before the age
            co_await std::move(confirmation);
        }());
        expectStopped(kNotRecorded);
        EXPECT_TRUE(recordsUpdates().isEmpty());
        EXPECT_EQ(stored("ravelin/pdv/0000-dhl/contracts"), "absent");
        EXPECT_TRUE(form->pending());

        ui = RecordingUi();
        runChain(chain->customer());
        if (linkChanged) {
            // Writes kept for a customer linked to another contract since can never be recorded:
            // dropped, the claim let go, the form told and done with; the next trade-in goes on.
            const QString changed = QStringLiteral("La fiche de ce client a changé depuis l'envoi de cette reprise : rien n'a été "
                                                   "enregistré.");
            EXPECT_EQ(ui.errors, QStringList{changed});
            EXPECT_EQ(ui.menuOnceClosed, changed);
            EXPECT_EQ(ui.menus, 0);
            EXPECT_FALSE(ui.anyOverlay());
            EXPECT_TRUE(recordsUpdates().isEmpty());
            EXPECT_FALSE(form->pending());
            EXPECT_EQ(stored(kClaim), "absent");
            RecordingUi next;
            runNewForm(next);
            EXPECT_EQ(next.toasts, QStringList{SaveChain::kDoneToast});
            EXPECT_EQ(stored("fonaro/users/Kq7uA2/contractID"), znt::json::toJson(znt::json::str("S-202412-0043")));
            continue;
        }
        expectCompleted();
        expectOneLiveContract(kNew);
        EXPECT_EQ(claimsSent(), 2);
        EXPECT_EQ(recordsUpdates().size(), 1);
    }
}

// Whatever the consumer app writes in the customer's record, his next trade-in files the contract
// a sales point still holds for him: the link dropped after a form was left with its claim never
// recorded (its records refused, or the link dropped while its claim was on its way), or the link
// written back to a contract filed since. One live contract and one transfer due in the end.
TEST_F(SaveChainTest, TheNextTradeInFilesTheCustomersLiveContractWhateverTheConsumerAppWrote)
{
    cloud->time().setReusePeriod(std::chrono::milliseconds(0));
    const qint64 start = standin->nowEpochMs();
    const auto link = [this]() -> bj::object& { return testing_support::full_case::customerIn(standin->section("database").as_object()); };
    struct Case {
        const char* what;
        std::function<void()> before; // what leads up to the next trade-in
        QString filed;                // the contract it files
    };
    const Case cases[] = {
        {"a contract recorded, then a form left with its records refused, then the link dropped",
         [&] {
             runChain(); // kNew, replacing kOld
             standin->addFault({.method = "PATCH", .pathPrefix = QStringLiteral("/.json"), .status = 500, .remaining = 1});
             RecordingUi left;
             runNewForm(left); // its claim, replacing kNew, never recorded
             EXPECT_EQ(left.errors, QStringList{kMaybeRecorded});
             link().erase("contractID");
         },
         kNew},
        {"the link dropped while the first press's claim was on its way, the form left",
         [&] {
             standin->addFault({.method = "PUT", .pathPrefix = kClaimRoute, .delayMs = 300, .remaining = 1});
             const auto chain = chainOf(customer(), ui, form);
             run([&]() -> QCoro::Task<void> {
                 QCoro::Task<void> confirmation = chain->saveInfos();
                 while (claimsSent() == 0 && !chain->ended())
                     co_await QCoro::sleepFor(std::chrono::milliseconds(5));
                 link().erase("contractID");
                 co_await std::move(confirmation);
             }());
             EXPECT_EQ(ui.errors, QStringList{kNotRecorded});
         },
         kOld},
        {"the link written back to the contract filed since", [&] { runChain(); link()["contractID"] = znt::json::str(kOld); }, kNew},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        standin->setClockFixed(start);
        reset();
        c.before();
        standin->setClockFixed(start + 6 * 60 * 1000); // a claim never recorded is abandoned by now
        RecordingUi next;
        const auto chain = runNewForm(next);
        EXPECT_EQ(next.toasts, QStringList{SaveChain::kDoneToast});
        EXPECT_TRUE(next.errors.isEmpty()) << next.errors.join(u'|').toStdString();
        const QString number = chain->customer().contractID.value_or(QString());
        EXPECT_EQ(stored("ravelin/pdv/0000-dhl/contracts/" + number + "/original_contractID"), znt::json::toJson(znt::json::str(c.filed)));
        EXPECT_EQ(stored("ravelin/pdv/0000-dhl/contracts_expired/" + c.filed + "/new_contractID"),
                  znt::json::toJson(znt::json::str(number)));
        expectOnlyTheLinkedContractLive();
    }
}

// A contract that the customer's link or his claim names but whose customer is another (uids
// compare exactly) is never filed: the trade-in stops before anything is spent and names the
// record an administrator must correct: the link, the claim, or the contract's own customer when
// it differs from this one only by case or blanks. One without a customer is taken whichever of
// them names it.
TEST_F(SaveChainTest, AnotherCustomersContractIsNeverFiled)
{
    const QString byLink = QStringLiteral("Le contrat S-202411-0007, lié à ce client, est celui d'un autre client : rien n'a été "
                                          "enregistré. Un administrateur doit corriger le contrat lié à ce client "
                                          "(fonaro/users/Kq7uA2/contractID).");
    const QString byClaim = QStringLiteral("Le contrat S-202411-0007, nommé par la réservation de ce client, est celui d'un autre "
                                           "client : rien n'a été enregistré. Un administrateur doit corriger la réservation de ce "
                                           "client (zntools/contract_claims/Kq7uA2).");
    const auto nearMiss = [](const char* owner) {
        return QStringLiteral("Le contrat S-202411-0007 est enregistré pour le client « %1 », qui ne diffère de ce client (Kq7uA2) "
                              "que par des majuscules ou des espaces : rien n'a été enregistré. Un administrateur doit corriger le "
                              "client de ce contrat (ravelin/pdv/pdv-namur/contracts/S-202411-0007/customerID).")
            .arg(QString::fromUtf8(owner));
    };
    const auto older = [](bj::object& tree) -> bj::object& {
        return tree["ravelin"].as_object()["pdv"].as_object()["pdv-namur"].as_object()["contracts"].as_object()[kOld.toStdString()]
            .as_object();
    };
    // The link dropped, and a claim for the older contract: recorded, or another confirmation's
    // that replaced it, abandoned long ago.
    const auto claimOnly = [](bool recorded) {
        return [recorded](bj::object& tree) {
            testing_support::full_case::customerIn(tree).erase("contractID");
            const bj::object claim = recorded ? bj::object{{"contractID", kOld.toStdString()}, {"virementID", "v-due"}, {"recorded", true}}
                                              : claimOfAnother("2024-12-03 12:00:00.000000", false);
            tree["zntools"] = bj::object{{"contract_claims", bj::object{{"Kq7uA2", claim}}}};
        };
    };
    struct Case {
        const char* what;
        std::function<void(bj::object& tree)> change;
        QString told = {}; // empty: the older contract is filed
    };
    const Case cases[] = {
        {"the link naming another customer's contract", [&](bj::object& tree) { older(tree)["customerID"] = "Own1"; }, byLink},
        {"the link naming a contract whose customer differs in case", [&](bj::object& tree) { older(tree)["customerID"] = "kq7ua2"; },
         nearMiss("kq7ua2")},
        {"the link naming a contract whose customer differs by blanks",
         [&](bj::object& tree) { older(tree)["customerID"] = " Kq7uA2 "; }, nearMiss(" Kq7uA2 ")},
        {"the recorded claim naming another customer's contract",
         [&](bj::object& tree) {
             claimOnly(true)(tree);
             older(tree)["customerID"] = "Own1";
         },
         byClaim},
        {"an abandoned claim replacing another customer's contract",
         [&](bj::object& tree) {
             claimOnly(false)(tree);
             older(tree)["customerID"] = "Own1";
         },
         byClaim},
        {"the link naming a contract without customer", [&](bj::object& tree) { older(tree).erase("customerID"); }},
        {"the recorded claim naming a contract without customer",
         [&](bj::object& tree) {
             claimOnly(true)(tree);
             older(tree).erase("customerID");
         }},
        {"an abandoned claim replacing a contract without customer",
         [&](bj::object& tree) {
             claimOnly(false)(tree);
             older(tree).erase("customerID");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset(c.change);
        runChain();
        if (!c.told.isEmpty()) {
            EXPECT_EQ(ui.errors, QStringList{c.told});
            EXPECT_EQ(ui.menus, 0);
            EXPECT_FALSE(ui.menuOnceClosed.has_value());
            EXPECT_FALSE(ui.anyOverlay());
            expectNothingSpent();
            expectOlderLive();
            EXPECT_EQ(stored("ravelin/pdv/0000-dhl/contracts"), "absent");
            continue;
        }
        expectCompleted();
        EXPECT_TRUE(ui.errors.isEmpty()) << ui.errors.join(u'|').toStdString();
        EXPECT_EQ(stored("ravelin/pdv/0000-dhl/contracts/" + kNew + "/original_contractID"), znt::json::toJson(znt::json::str(kOld)));
        EXPECT_EQ(stored("ravelin/pdv/pdv-namur/contracts/" + kOld), "absent");
        expectOnlyTheLinkedContractLive();
    }
}

// After a trade-in recorded its contract, the consumer app writes the customer's record whole,
// without his link to it. His next trade-in files the contract his recorded claim names while a
// sales point still holds it; a link that names another contract holds.
TEST_F(SaveChainTest, ALinkTheConsumerAppDroppedLeavesTheOlderContractToTheClaim)
{
    const QString later = QStringLiteral("S-202412-0043");
    const QString elsewhere = QStringLiteral("S-202411-0099");
    struct Case {
        const char* what;
        std::function<void(bj::object& db)> change; // after the first trade-in
        std::optional<QString> filed;               // the older contract of the next one
        QStringList live;                           // afterwards
    };
    const auto dropLink = [](bj::object& db) { testing_support::full_case::customerIn(db).erase("contractID"); };
    const Case cases[] = {
        {"the link dropped", dropLink, kNew, {"0000-dhl/" + later}},
        {"the link dropped, the claimed contract gone from its sales point",
         [&](bj::object& db) {
             dropLink(db);
             db["ravelin"].as_object()["pdv"].as_object()["0000-dhl"].as_object().erase("contracts");
         },
         std::nullopt, {"0000-dhl/" + later}},
        {"the link naming another contract",
         [&](bj::object& db) {
             bj::object& namur = db["ravelin"].as_object()["pdv"].as_object()["pdv-namur"].as_object();
             namur["contracts"] = bj::object{{elsewhere.toStdString(), bj::object{{"contractID", elsewhere.toStdString()},
                                                                                 {"number", elsewhere.toStdString()},
                                                                                 {"customerID", "Kq7uA2"}}}};
             testing_support::full_case::customerIn(db)["contractID"] = znt::json::str(elsewhere);
         },
         elsewhere, {"0000-dhl/" + kNew, "0000-dhl/" + later}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        runChain();
        expectCompleted();
        c.change(standin->section("database").as_object());

        RecordingUi next;
        runNewForm(next);
        EXPECT_EQ(next.toasts, QStringList{SaveChain::kDoneToast});
        EXPECT_TRUE(next.errors.isEmpty()) << next.errors.join(u'|').toStdString();
        EXPECT_EQ(stored("fonaro/users/Kq7uA2/contractID"), znt::json::toJson(znt::json::str(later)));
        const std::string replaced = stored("ravelin/pdv/0000-dhl/contracts/" + later + "/original_contractID");
        EXPECT_EQ(replaced, c.filed ? znt::json::toJson(znt::json::str(*c.filed)) : "absent");
        if (c.filed) {
            EXPECT_EQ(stored("ravelin/pdv/0000-dhl/contracts_expired/" + *c.filed + "/new_contractID"),
                      znt::json::toJson(znt::json::str(later)));
        }
        QStringList live = liveContracts();
        live.sort();
        QStringList expected = c.live;
        expected.sort();
        EXPECT_EQ(live.join(u' ').toStdString(), expected.join(u' ').toStdString());
    }
}

// The customer's contract is the one his stored record names, not the form's copy of it.
TEST_F(SaveChainTest, TheStoredLinkNamesTheOlderContract)
{
    const QString later = QStringLiteral("S-202411-0020");
    struct Case {
        const char* what;
        std::function<void(bj::object& tree)> change;
        bool refused;              // the link's read
        std::optional<QString> filed; // nothing: no contract filed
        bool stops;
    };
    const auto linkTo = [later](bj::object& tree) {
        bj::object& namur = tree["ravelin"].as_object()["pdv"].as_object()["pdv-namur"].as_object()["contracts"].as_object();
        bj::object newer = namur[kOld.toStdString()].as_object();
        newer["contractID"] = znt::json::str(later);
        newer["number"] = znt::json::str(later);
        newer.erase("fileURL");
        newer["virements"] = bj::object{{"v-later", bj::object{{"virementID", "v-later"}, {"state", 0}, {"amount", 70.0}}}};
        namur[later.toStdString()] = std::move(newer);
        testing_support::full_case::customerIn(tree)["contractID"] = znt::json::str(later);
    };
    const Case cases[] = {
        {"another contract than the form's", linkTo, false, later, false},
        {"no contract", [](bj::object& tree) { testing_support::full_case::customerIn(tree).erase("contractID"); }, false,
         std::nullopt, false},
        {"a link that is no text", [](bj::object& tree) { testing_support::full_case::customerIn(tree)["contractID"] = 7; },
         false, std::nullopt, true},
        {"a refused read", {}, true, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        Customer form = customer(); // loaded before the store changed
        ASSERT_EQ(form.contractID, kOld);
        reset(c.change);
        if (c.refused)
            standin->addFault({.method = "GET", .pathPrefix = QStringLiteral("/fonaro/users/Kq7uA2/contractID"), .status = 500});
        const auto chain = runChain(form);
        if (c.stops) {
            EXPECT_EQ(ui.menus, 0);
            EXPECT_FALSE(ui.anyOverlay());
            ASSERT_EQ(ui.errors.size(), 1);
            EXPECT_TRUE(ui.errors[0].startsWith(QStringLiteral("L'erreur suivante est survenue :\n\n"))) << ui.errors[0].toStdString();
            EXPECT_EQ(stored("ravelin/pdv/0000-dhl/contracts"), "absent");
            EXPECT_TRUE(standin->requestsTo(QStringLiteral("/ravelin/pdv")).isEmpty());
            expectNothingSpent();
        } else {
            EXPECT_TRUE(ui.errors.isEmpty()) << ui.errors.join(u'|').toStdString();
            EXPECT_EQ(ui.menus, 1);
            EXPECT_EQ(stored("fonaro/users/Kq7uA2/contractID"), znt::json::toJson(znt::json::str(kNew)));
            EXPECT_EQ(stored("ravelin/pdv/0000-dhl/contracts/" + kNew + "/original_contractID"),
                      c.filed ? znt::json::toJson(znt::json::str(*c.filed)) : "absent");
        }
        // The contract the form named stays live when the store names another, or none.
        EXPECT_EQ(stored("ravelin/pdv/pdv-namur/contracts/" + kOld + "/number"), znt::json::toJson(znt::json::str(kOld)));
        const std::string filed = stored("ravelin/pdv/0000-dhl/contracts_expired");
        if (c.filed) {
            EXPECT_EQ(znt::json::parse(QByteArray::fromStdString(filed)).as_object().size(), 1u) << filed;
            EXPECT_EQ(stored("ravelin/pdv/0000-dhl/contracts_expired/" + *c.filed + "/virements/v-later/state"), "-1");
            EXPECT_EQ(stored("ravelin/pdv/pdv-namur/contracts/" + *c.filed), "absent");
        } else {
            EXPECT_EQ(filed, "absent");
        }
        EXPECT_TRUE(fileStored(kOldPdf));
    }
}

// "Found nowhere" only after every sales point was read without a match; an older contract
// that is there but cannot be read stops the chain before its records.
TEST_F(SaveChainTest, AnOlderContractThatCannotBeReadStopsBeforeTheRecords)
{
    const auto pdvOf = [](bj::object& tree) -> bj::object& { return tree["ravelin"].as_object()["pdv"].as_object(); };
    // A stored value that is no sales point, before the `at`th sales point (Namur is the first).
    const auto withStray = [pdvOf](int at) {
        return [pdvOf, at](bj::object& tree) {
            bj::object& pdv = pdvOf(tree);
            bj::object placed;
            for (const auto& m : pdv) {
                if (int(placed.size()) == at)
                    placed["a-stray"] = 1;
                placed[m.key()] = m.value();
            }
            pdv = std::move(placed);
        };
    };
    struct Case {
        const char* what;
        std::function<void(bj::object& tree)> change;
        bool stops;
    };
    const Case cases[] = {
        {"a stray value before its sales point", withStray(0), true},
        {"transfers that are no map",
         [pdvOf](bj::object& tree) {
             pdvOf(tree)["pdv-namur"].as_object()["contracts"].as_object()[kOld.toStdString()].as_object()["virements"] =
                 bj::array{1, 2};
         },
         true},
        {"a second copy that is no record",
         [pdvOf](bj::object& tree) { pdvOf(tree)["pdv-zz"] = bj::object{{"contracts", bj::object{{kOld.toStdString(), "x"}}}}; },
         true},
        {"a stray value after it, before another sales point", withStray(1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset(c.change);
        runChain();
        if (!c.stops) {
            EXPECT_TRUE(ui.errors.isEmpty()) << ui.errors.join(u'|').toStdString();
            EXPECT_EQ(ui.menus, 1);
            EXPECT_EQ(stored("ravelin/pdv/pdv-namur/contracts/" + kOld), "absent");
            EXPECT_EQ(dueTransfers(), QStringList{"0000-dhl/contracts/" + kNew});
            continue;
        }
        EXPECT_EQ(ui.errors, QStringList{QStringLiteral("L'ancien contrat S-202411-0007 n'a pas pu être lu : rien n'a été enregistré.")});
        EXPECT_EQ(ui.menus, 0);
        EXPECT_FALSE(ui.anyOverlay());
        EXPECT_TRUE(mailSubjects().isEmpty());
        EXPECT_EQ(stored("ravelin/pdv/0000-dhl/contracts"), "absent");
        EXPECT_EQ(stored("ravelin/pdv/0000-dhl/contracts_expired"), "absent");
        EXPECT_EQ(stored("fonaro/users/Kq7uA2/contractID"), znt::json::toJson(znt::json::str(kOld)));
        EXPECT_EQ(stored("ravelin/pdv/pdv-namur/contracts/" + kOld + "/number"), znt::json::toJson(znt::json::str(kOld)));
        EXPECT_TRUE(fileStored(kOldPdf));
        EXPECT_FALSE(fileStored("contracts/0000-dhl/expired/" + kOld + "-" + kNew + ".pdf"));
        expectNothingSpent();
    }
}

TEST_F(SaveChainTest, AnOlderTransferStoredWithoutAUsableInnerIdIsFiledUnderItsKey)
{
    for (const char* inner : {"", "a/b"}) { // "": none
        SCOPED_TRACE(inner);
        reset([inner](bj::object& tree) {
            bj::object& due = tree["ravelin"].as_object()["pdv"].as_object()["pdv-namur"].as_object()["contracts"].as_object()
                                  [kOld.toStdString()].as_object()["virements"].as_object()["v-due"].as_object();
            if (*inner)
                due["virementID"] = inner;
            else
                due.erase("virementID");
        });
        runChain();
        EXPECT_TRUE(ui.errors.isEmpty()) << ui.errors.join(u'|').toStdString();
        EXPECT_EQ(ui.menus, 1);
        EXPECT_EQ(stored("ravelin/pdv/0000-dhl/contracts_expired/" + kOld + "/virements/v-due/state"), "-1");
        EXPECT_EQ(stored("ravelin/pdv/0000-dhl/contracts_expired/" + kOld + "/virements/v-done/state"), "1");
        EXPECT_EQ(stored("ravelin/contracts_number_buyback"), "\"S-202412-0042\""); // one number spent
        EXPECT_EQ(dueTransfers(), QStringList{"0000-dhl/contracts/" + kNew});
    }
}

// The stored address of the older contract's PDF is the sales points' word: only a file named
// as that contract's own PDF of its own sales point is deleted.
TEST_F(SaveChainTest, OnlyTheOlderContractsOwnPdfIsDeleted)
{
    const QString others[] = {
        QStringLiteral("contracts/pdv-namur/S-202411-0008.pdf"), // another contract's
        QStringLiteral("contracts/0000-dhl/S-202411-0007.pdf"),  // of another sales point
        QStringLiteral("qrcode/Kq7uA2-S-202411-0007.pdf"),
        QStringLiteral("contracts/pdv-namur/S-202411-0007.pdf.bak"),
    };
    for (const QString& name : others) {
        SCOPED_TRACE(name.toStdString());
        QString url;
        reset([&](bj::object& tree) {
            url = testing_support::storeFile(*standin, name, smallPdf(kOld, 1), "application/pdf");
            tree["ravelin"].as_object()["pdv"].as_object()["pdv-namur"].as_object()["contracts"].as_object()[kOld.toStdString()]
                .as_object()["fileURL"] = znt::json::str(url);
        });
        testing::internal::CaptureStdout();
        runChain();
        const std::string console = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(ui.errors.isEmpty()) << ui.errors.join(u'|').toStdString();
        EXPECT_EQ(ui.menus, 1);
        EXPECT_EQ(stored("ravelin/pdv/0000-dhl/contracts_expired/" + kOld + "/number"), znt::json::toJson(znt::json::str(kOld)));
        EXPECT_TRUE(fileStored(name));
        EXPECT_TRUE(requests().filter(QStringLiteral("DELETE")).isEmpty()) << requests().join(u'\n').toStdString();
        EXPECT_NE(console.find(name.toStdString()), std::string::npos) << console;
    }
}

// The consumer app writes the customer's record: an address there that names a file without its
// token is read with the service account only when it is his own signature or QR image, so no
// other customer's file is drawn into the contract mailed to him.
TEST_F(SaveChainTest, TheContractDrawsOnlyTheCustomersOwnStoredImages)
{
    const QString other = QStringLiteral("Mo3tOther");
    struct Case {
        const char* what;
        const char* field; // the record's field naming the file, without its token
        QString name;      // the file it names, stored
        bool drawn;        // the trade-in is recorded
    };
    const Case cases[] = {
        {"another customer's signature", "signature", "signatures/" + other + ".png", false},
        {"another customer's QR image", "qr_code_png", "qrcode/" + other + "-356656423184569.png", false},
        {"his own signature, stored before addresses had tokens", "signature", "signatures/" + kUid + ".png", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString address;
        reset([&](bj::object& tree) {
            const QString stored = testing_support::storeFile(*standin, c.name, testing_support::encodedImage(QImage(40, 20, QImage::Format_RGB32)));
            QUrl url(stored);
            url.setQuery(QStringLiteral("alt=media"));
            address = url.toString();
            testing_support::full_case::customerIn(tree)[c.field] = znt::json::str(address);
        });
        if (QByteArray(c.field) == "qr_code_png")
            ui.captureWidth.reset(); // no QR image made: the record's is drawn
        SaveChain::Options o = options();
        o.makeDocument = {}; // the application's own
        runChain(customer(), std::move(o));

        const auto reads = standin->requestsTo(QStringLiteral("/storage/v1/b/") + kBucket + QStringLiteral("/o/") + c.name);
        EXPECT_EQ(reads.size(), c.drawn ? 1 : 0);
        EXPECT_EQ(ui.toasts.contains(SaveChain::kDoneToast), c.drawn) << ui.toasts.join(u'|').toStdString();
        EXPECT_EQ(stored("fonaro/users/Kq7uA2/contractID"), znt::json::toJson(znt::json::str(c.drawn ? kNew : kOld)));
        EXPECT_EQ(stored("ravelin/contracts_number_buyback"), c.drawn ? "\"S-202412-0042\"" : "\"S-202412-0041\"");
        if (c.drawn) {
            EXPECT_TRUE(ui.errors.isEmpty()) << ui.errors.join(u'|').toStdString();
            continue;
        }
        EXPECT_TRUE(mailSubjects().isEmpty());
        ASSERT_FALSE(ui.errors.isEmpty());
        const QString& message = ui.errors.back();
        EXPECT_TRUE(message.contains(QStringLiteral("« %1 »").arg(QString::fromUtf8(c.field)))) << message.toStdString();
        EXPECT_TRUE(message.contains(QUrl(address).toString(QUrl::RemoveQuery))) << message.toStdString();
        EXPECT_FALSE(message.contains(QStringLiteral("alt=media"))) << message.toStdString();
    }
}

} // namespace
