// A seeded walk over sequences of presses of "Confirmer" on two forms of one customer (two
// workstations, at different amounts), with a fault on one request of a press, the application
// stopped at a request, the consumer app writing the customer's record and time passing beyond
// the claim's abandonment age. Each walk ends with the faults cleared, the held copies landed and
// "Confirmer" pressed until a form is told that the trade-in is recorded; then the stored data is
// checked against what one trade-in must leave, and every message a form showed is checked
// against what was stored when it was shown.
//
// ZNT_SAVE_CHAIN_WALKS=<n> runs n more walks from drawn seeds after the CI ones, printing the
// states each reached and the seed and the steps of every walk that breaks an invariant;
// ZNT_SAVE_CHAIN_WALK_SEED=<s> runs them from seed s alone, to replay a walk.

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
#include "standin/storage_service.h"
#include "support/local_zone.h"
#include "support/save_chain_case.h"
#include "tradein/contract_number.h"
#include "tradein/save_chain.h"
#include "tradein/trade_in_form_texts.h"

#include <gtest/gtest.h>
#include <QBuffer>
#include <QPdfDocument>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <cstdio>
#include <functional>
#include <random>

namespace {

namespace bj = boost::json;
using testing_support::run;
using testing_support::smallPdf;
using testing_support::full_case::kBucket;
using testing_support::full_case::kOld;
using testing_support::full_case::kUid;
using znt::Customer;
using znt::DateTime;
using znt::SaveChain;

// Another customer's contract at the Namur sales point: never filed.
const QString kOthers = QStringLiteral("S-202411-0100");
const QString kOwnCodeId = QStringLiteral("code-jean");
// The phone's value before the supplement each form adds.
constexpr double kBaseValue = 99.5;

// ---- a walk, as data ----------------------------------------------------------------------

struct Start {
    bool older = true;         // the customer holds an older contract
    bool olderHasCustomer = true;
    bool olderPaid = true;     // with a transfer done
    bool olderAtDhl = false;   // at the parcel sales point, else at Namur
    bool link = true;          // his record names it
    bool claim = false;        // his recorded claim names it
    bool ownCode = false;      // he owns a referral code
};

enum class Kind { Press, Release, App, Later };
enum class Fault { None, Refused, Applied502, Lost, Held, StopBefore, StopAfter };
enum class AppWrite { Whole, StaleLink, DroppedLink };

struct Step {
    Kind kind = Kind::Press;
    int form = 0;              // Press: the first or the second workstation
    Fault fault = Fault::None; // Press: on its request at `at` (from 0, the session's aside)
    int at = 0;
    AppWrite write = AppWrite::Whole;
    // A kept case's fault names its request instead: the `at`-th (from 0) whose method and path
    // match, and the `times` that follow it.
    QByteArray method{};
    QString path{};
    int times = 1;
};

class SaveChainWalk;

struct Walk {
    QString name;
    Start start;
    QList<Step> steps;
    // A kept case's own checks, once its steps are played, before the presses that end it.
    std::function<void(SaveChainWalk&)> afterSteps{};
};

QString text(const Start& s)
{
    if (!s.older)
        return s.ownCode ? QStringLiteral("no older contract, own code") : QStringLiteral("no older contract");
    QStringList parts{QStringLiteral("older contract")};
    if (!s.olderHasCustomer)
        parts << QStringLiteral("without customerID");
    parts << (s.olderPaid ? QStringLiteral("paid once") : QStringLiteral("unpaid"));
    parts << (s.olderAtDhl ? QStringLiteral("at DHL") : QStringLiteral("at Namur"));
    if (s.link)
        parts << QStringLiteral("linked");
    if (s.claim)
        parts << QStringLiteral("claimed");
    if (s.ownCode)
        parts << QStringLiteral("own code");
    return parts.join(QStringLiteral(", "));
}

QString text(const Step& s)
{
    static const char* const faults[] = {"", " refused", " applied+502", " lost", " held", " stop before", " stop after"};
    static const char* const writes[] = {"whole", "stale link", "link dropped"};
    switch (s.kind) {
    case Kind::Press:
    {
        const QString where = s.path.isEmpty() ? QStringLiteral(" @%1").arg(s.at)
                                               : QStringLiteral(" %1 %2 #%3 x%4").arg(QString::fromLatin1(s.method), s.path).arg(s.at).arg(s.times);
        return QStringLiteral("press %1%2").arg(QChar(u'A' + s.form)).arg(s.fault == Fault::None ? QString()
                                                                                        : QString::fromLatin1(faults[int(s.fault)]) + where);
    }
    case Kind::Release:
        return QStringLiteral("release");
    case Kind::App:
        return QStringLiteral("app writes ") + QString::fromLatin1(writes[int(s.write)]);
    case Kind::Later:
        return QStringLiteral("later");
    }
    return {};
}

QString text(const Walk& w)
{
    QStringList steps;
    for (const Step& s : w.steps)
        steps << text(s);
    return w.name + QStringLiteral(" [") + text(w.start) + QStringLiteral("]: ") + steps.join(QStringLiteral("; "));
}

// A walk drawn from `seed`.
Walk drawn(quint32 seed)
{
    std::mt19937 rng(seed);
    const auto chance = [&](int percent) { return int(rng() % 100) < percent; };
    const auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    Walk w;
    w.name = QStringLiteral("seed %1").arg(seed);
    Start& s = w.start;
    s.older = chance(85);
    s.olderHasCustomer = chance(60);
    s.olderPaid = chance(50);
    s.olderAtDhl = chance(30);
    s.claim = s.older && chance(45);
    s.link = s.older && (!s.claim || chance(50));
    s.ownCode = chance(25);
    static const Fault faults[] = {Fault::None, Fault::Refused, Fault::Applied502, Fault::Lost,
                                   Fault::Held, Fault::Held,    Fault::StopBefore, Fault::StopAfter};
    const int steps = 5 + pick(8);
    for (int i = 0; i < steps; ++i) {
        Step step;
        const int kind = pick(100);
        step.kind = kind < 62 ? Kind::Press : kind < 76 ? Kind::Release : kind < 86 ? Kind::App : Kind::Later;
        step.form = pick(2);
        step.fault = faults[pick(8)];
        // Most faults fall around the claim and the records, where presses meet: early in a
        // resend, later in a first press.
        const int where = pick(100);
        step.at = where < 20 ? 1 + pick(3) : where < 70 ? 12 + pick(6) : pick(24);
        step.write = AppWrite(pick(3));
        // Now and then the press meets another at its records, by their request: its records'
        // answer lost, then the other form's press or its own next one faulted at the claim,
        // the link's reading or the records, then its own again.
        if (step.kind == Kind::Press && chance(15)) {
            const QString records = QStringLiteral("/.json");
            static const struct {
                const char* method;
                const char* path;
                int times;
            } meetings[] = {{"PATCH", "/.json", 1},
                            {"PUT", "/zntools/contract_claims/", 1},
                            {"GET", "/fonaro/users/Kq7uA2/contractID", 3}};
            const auto& at = meetings[pick(3)];
            w.steps << Step{.form = step.form, .fault = Fault::Held, .method = "PATCH", .path = records};
            w.steps << Step{.form = chance(60) ? 1 - step.form : step.form,
                            .fault = faults[1 + pick(7)],
                            .method = at.method,
                            .path = QString::fromLatin1(at.path),
                            .times = at.times};
            step = Step{.form = step.form};
        }
        w.steps << step;
    }
    return w;
}

// ---- the forms ----------------------------------------------------------------------------

// What a message says of this form's trade-in.
enum class Says { Nothing, NotRecorded, Recorded, Replaced };

struct Said {
    QString text;
    Says says = Says::Nothing;
    bool trueWhenSaid = true; // checked at the moment it was shown, copies on their way counted
};

// A form of one workstation as the page keeps it: its copy of the customer (changed by the
// chain as the page's is), what it keeps between presses, everything it showed.
struct Form : testing_support::RecordingUi {
    Customer copy;
    std::shared_ptr<SaveChain::Resend> kept = std::make_shared<SaveChain::Resend>();
    SaveChain::Grades grades;
    int serial = 0;    // which form of the walk
    bool done = false; // recorded, or told and left: a new form takes its place
    QList<QPair<QString, QString>> sent; // the numbers and transfers of the claims it sent
    QStringList madeCodes;               // the ids of the own codes its presses wrote
    QList<Said> said;
    std::function<void(Said&)> judge; // fills `trueWhenSaid`

    void note(const QString& message, Says says)
    {
        Said s{message, says};
        if (judge)
            judge(s);
        said << s;
    }
    void showCustomer(const Customer& c) override
    {
        RecordingUi::showCustomer(c);
        copy = c;
    }
    void showKeptTradeIn(const std::optional<Customer>& c, bool mayBeRecorded) override
    {
        RecordingUi::showKeptTradeIn(c, mayBeRecorded);
        if (c) {
            copy = *c;
            note(znt::keptTradeInNotice(mayBeRecorded), mayBeRecorded ? Says::Nothing : Says::NotRecorded);
        }
    }
    void showDialogError(const QString& message) override
    {
        RecordingUi::showDialogError(message);
        note(message, saysOf(message));
    }
    void showDialogErrorThenMenu(const QString& message) override
    {
        RecordingUi::showDialogErrorThenMenu(message);
        note(message, saysOf(message));
        done = true;
    }
    void showToast(const QString& message) override
    {
        RecordingUi::showToast(message);
        if (message == SaveChain::kDoneToast) {
            note(message, Says::Recorded);
            done = true;
        }
    }
    static Says saysOf(const QString& message)
    {
        if (message.contains(QStringLiteral("puis remplacé par le contrat")))
            return Says::Replaced;
        if (message.contains(QStringLiteral("rien n'a été enregistré")) || message.contains(QStringLiteral("pas encore enregistrée"))
            || message.contains(QStringLiteral("n'est pas enregistrée")))
            return message.startsWith(QStringLiteral("Une reprise de ce client")) ? Says::Nothing : Says::NotRecorded;
        return Says::Nothing;
    }
};

// The states between presses that the walk must reach.
enum Reached {
    StoppedAfterItsCode = 1,        // a press stopped after it made the own code, before its claim
    SecondPressStopped = 2,         // a press stopped while an earlier one's outcome was unknown
    UnrecordedClaimOverOurs = 4,    // our records landed, another's unrecorded claim over ours
    ClaimNamesContractWithoutCustomer = 8, // the claim names a held contract without customerID
    AllReached = 15,
};

class SaveChainWalk : public testing_support::StandinTest {
public:
    void SetUp() override
    {
        StandinTest::SetUp();
        useShortTimeOut();
        start = DateTime::local(2024, 12, 3, 14, 5, 6, 789000).toEpochMilliseconds();
    }

    void useShortTimeOut()
    {
        bj::object settings = testing_support::standinSettingsJson(*standin);
        settings["request_timeout_ms"] = 400;
        settings["service_account_key_file"] = cloud->settings().serviceAccountKeyFile.toStdString();
        znt::desktopFirebaseAuth().reset(); // it holds the Http of the Cloud going away
        cloud = std::make_unique<znt::Cloud>(znt::Settings::fromJson(settings, QStringLiteral("test settings")));
        znt::Cloud::setInstance(cloud.get());
        cloud->setSecureStore(znt::SecureStore::openFile(tempDir.path()));
        cloud->time().setReusePeriod(std::chrono::milliseconds(0)); // each time stamp reads the stand-in's fixed clock
        znt::desktopFirebaseAuth() = cloud->makeIdentityClient(cloud->settings().webApiKey);
        run(znt::desktopFirebaseAuth()->signInAnonymously());
    }

    static SaveChain::Options options()
    {
        SaveChain::Options o;
        o.captureDelay = std::chrono::milliseconds(5);
        o.closingDelay = std::chrono::milliseconds(5);
        o.settleDelay = std::chrono::milliseconds(20);
        o.settleTimeout = std::chrono::milliseconds(400);
        o.makeDocument = testing_support::numberedSmallDocument();
        return o;
    }

    // ---- starting data ----

    void seed(const Start& s)
    {
        standin->releaseKeptRequests();
        standin->setClockFixed(start);
        testing_support::full_case::seed(*standin, [&](bj::object& tree) {
            bj::object& customer = testing_support::full_case::customerIn(tree);
            bj::object& points = tree["ravelin"].as_object()["pdv"].as_object();
            bj::object& namur = points["pdv-namur"].as_object();
            bj::object older = namur["contracts"].as_object()[kOld.toStdString()].as_object();
            namur["contracts"] = bj::object{{kOthers.toStdString(), bj::object{{"contractID", kOthers.toStdString()},
                                                                             {"number", kOthers.toStdString()},
                                                                             {"customerID", "Own1"}}}};
            if (s.older) {
                if (!s.olderHasCustomer)
                    older.erase("customerID");
                if (!s.olderPaid)
                    older["virements"].as_object().erase("v-done");
                bj::object& point = s.olderAtDhl ? points["0000-dhl"].as_object() : namur;
                if (!point["contracts"].is_object())
                    point["contracts"] = bj::object();
                point["contracts"].as_object()[kOld.toStdString()] = std::move(older);
            }
            if (!s.link)
                customer.erase("contractID");
            if (s.claim)
                tree["zntools"] = bj::object{{"contract_claims", bj::object{{kUid.toStdString(), bj::object{{"contractID", kOld.toStdString()},
                                                                                                           {"virementID", "v-due"},
                                                                                                           {"recorded", true}}}}}};
            if (s.ownCode) {
                customer["sponsorship_code_parent"] = kOwnCodeId.toStdString();
                bj::object& sponsorship = tree["fonaro"].as_object()["sponsorship"].as_object();
                sponsorship["sponsorship_codes"].as_object()[kOwnCodeId.toStdString()] =
                    bj::object{{"sponsorshipCodeID", kOwnCodeId.toStdString()}, {"code", "JEANXY"}, {"parentID", kUid.toStdString()},
                               {"max_children", 20}, {"amount_parent", 5.0}, {"amount_children", 5.0}, {"type", 0}};
                sponsorship["sponsorship_codes_list"] = bj::object{{"JEANXY", kOwnCodeId.toStdString()}};
            }
        });
        for (int f = 0; f < 2; ++f)
            openForm(f);
        stoppedCodes.clear();
        earlierLinks = {kOld};
        reached = 0;
    }

    // A new form of workstation `f` on the customer as stored: the first adds 10 € and finds
    // the screen to replace, the second adds 60 € and finds the border to replace.
    void openForm(int f)
    {
        forms[f] = std::make_unique<Form>();
        Form& form = *forms[f];
        form.serial = ++formsOpened;
        std::optional<Customer> read = run(auth->getCustomerInfos(kUid));
        ASSERT_TRUE(read.has_value());
        form.copy = *read;
        form.copy.added_price = f == 0 ? 10.0 : 60.0;
        form.copy.phone_value = kBaseValue + *form.copy.added_price;
        form.grades = f == 0 ? SaveChain::Grades{true, false} : SaveChain::Grades{false, true};
        form.judge = [this, &form](Said& s) {
            // The claims of the press under way count from the moment they were sent.
            for (const auto& sent : claimsIn(standin->log(), pressFrom))
                if (!form.sent.contains(sent))
                    form.sent << sent;
            s.trueWhenSaid = trueNow(s, form);
        };
    }

    // ---- the stored data ----

    const bj::value* at(const QString& path)
    {
        const bj::value* v = &standin->section("database");
        for (const QString& k : path.split(u'/'))
            v = v && v->is_object() ? v->as_object().if_contains(k.toStdString()) : nullptr;
        return v && !v->is_null() ? v : nullptr;
    }
    std::optional<QString> textAt(const QString& path)
    {
        const bj::value* v = at(path);
        return v && v->is_string() ? std::optional<QString>(znt::json::toQString(v->as_string())) : std::nullopt;
    }
    // The transfers the form sent claims for, and their numbers, from the press's requests.
    static QList<QPair<QString, QString>> claimsIn(const QList<standin::LoggedRequest>& log, qsizetype from)
    {
        QList<QPair<QString, QString>> out;
        for (qsizetype i = from; i < log.size(); ++i) {
            if (log[i].method != "PUT" || !log[i].path.startsWith(QStringLiteral("/zntools/contract_claims/")))
                continue;
            const bj::value claim = znt::json::parse(log[i].body);
            // A claim put back as it was before the form's is not the form's.
            if (!claim.is_object() || !claim.as_object().contains("recorded") || claim.at("recorded") != false)
                continue;
            out << qMakePair(znt::json::toQString(claim.at("contractID").as_string()), znt::json::toQString(claim.at("virementID").as_string()));
        }
        return out;
    }
    // Whether contract `number` holding transfer `transfer` (any, when empty) is recorded at the
    // parcel sales point, live or filed, or is on its way there in a held copy of the records.
    bool recordedOrOnItsWay(const QString& number, const QString& transfer = {})
    {
        for (const char* section : {"contracts", "contracts_expired"}) {
            const bj::value* c = at(QStringLiteral("ravelin/pdv/0000-dhl/%1/%2").arg(QString::fromLatin1(section), number));
            if (c && (transfer.isEmpty() || at(QStringLiteral("ravelin/pdv/0000-dhl/%1/%2/virements/%3").arg(QString::fromLatin1(section), number, transfer))))
                return true;
        }
        for (const standin::HttpRequest& r : standin->keptRequestList())
            if (r.method == "PATCH" && r.path == QStringLiteral("/.json")
                && r.body.contains(("ravelin/pdv/0000-dhl/contracts/" + number + "/virements").toUtf8())
                && (transfer.isEmpty() || r.body.contains(transfer.toUtf8())))
                return true;
        return false;
    }
    bool anyRecordedOrOnItsWay(const Form& form)
    {
        for (const auto& [number, transfer] : form.sent)
            if (recordedOrOnItsWay(number, transfer))
                return true;
        return false;
    }
    bool trueNow(const Said& s, const Form& form)
    {
        switch (s.says) {
        case Says::Nothing:
            return true;
        case Says::NotRecorded:
            return !anyRecordedOrOnItsWay(form);
        case Says::Recorded:
            return anyRecordedOrOnItsWay(form);
        case Says::Replaced: {
            const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("remplacé par le contrat (\\S+)")).match(s.text);
            return m.hasMatch() && recordedOrOnItsWay(m.captured(1));
        }
        }
        return true;
    }

    // ---- the steps ----

    void play(const Step& step)
    {
        switch (step.kind) {
        case Kind::Press:
            press(step);
            break;
        case Kind::Release:
            standin->releaseKeptRequests();
            break;
        case Kind::App: {
            bj::object* record = &testing_support::full_case::customerIn(standin->section("database").as_object());
            bj::object whole = *record;
            // Before any claim vouches for it, a link lost is the customer's contract lost to
            // every trade-in: the app writes his record as it is.
            if (!at(QStringLiteral("zntools/contract_claims/") + kUid)) {
                *record = std::move(whole);
                break;
            }
            if (step.write == AppWrite::StaleLink)
                whole["contractID"] = znt::json::str(earlierLinks.front());
            if (step.write == AppWrite::DroppedLink)
                whole.erase("contractID");
            *record = std::move(whole);
            break;
        }
        case Kind::Later:
            // A copy on its way lands within the time-outs the abandonment age leaves it.
            standin->releaseKeptRequests();
            standin->setClockFixed(standin->nowEpochMs() + 6 * 60 * 1000); // beyond the abandonment age
            break;
        }
    }

    void press(const Step& step)
    {
        const int f = step.form;
        const Fault fault = step.fault;
        if (forms[f]->done)
            openForm(f);
        Form& form = *forms[f];
        // A copy on its way lands before another trade-in's records could: one landing after
        // them would write its contract back over theirs, which the one unconditional update of
        // the records cannot refuse. Only the presses of its own form may overtake it.
        if (!standin->keptRequestList().isEmpty() && holder != form.serial)
            standin->releaseKeptRequests();
        noteReachedBefore(form);
        const bool wasUnknown = form.kept->pending() && form.kept->mayBeRecorded();
        standin::Fault injected{.pathPrefix = QStringLiteral("/"), .skip = step.at, .remaining = 1,
                                .spared = {QStringLiteral("/token"), QStringLiteral("/v1/accounts"), QStringLiteral("/v1/token")}};
        if (!step.path.isEmpty()) {
            injected.method = step.method;
            injected.pathPrefix = step.path;
            injected.remaining = step.times;
        }
        switch (fault) {
        case Fault::None:
            injected.remaining = 0;
            break;
        case Fault::Refused:
            injected.status = 400;
            break;
        case Fault::Applied502:
            injected.status = 502;
            injected.applied = true;
            break;
        case Fault::Lost:
            injected.drop = true;
            break;
        case Fault::Held:
            injected.keepUntilReleased = true;
            break;
        case Fault::StopBefore:
            injected.status = 503;
            injected.outage = true;
            break;
        case Fault::StopAfter:
            injected.outage = true;
            break;
        }
        standin->addFault(injected);
        const qsizetype from = standin->log().size();
        pressFrom = from;
        const auto chain = SaveChain::make(form.copy, form.grades, f == 0 ? QStringLiteral("hugo") : QStringLiteral("lea"), auth, &form,
                                           nullptr, [&] {
                                               SaveChain::Options o = options();
                                               o.resend = form.kept;
                                               return o;
                                           }());
        const qsizetype heldBefore = standin->keptRequestList().size();
        run(chain->saveInfos());
        EXPECT_TRUE(QTest::qWaitFor([&] { return chain->ended(); }, 30000));
        standin->clearFaults();
        if (standin->keptRequestList().size() > heldBefore)
            holder = form.serial;
        for (const auto& sent : claimsIn(standin->log(), from))
            if (!form.sent.contains(sent))
                form.sent << sent;
        if (const std::optional<QString> link = textAt(QStringLiteral("fonaro/users/%1/contractID").arg(kUid)); link && !earlierLinks.contains(*link))
            earlierLinks << *link;
        const bool stopped = form.toasts.filter(SaveChain::kDoneToast).isEmpty();
        bool madeCode = false, claimed = false;
        for (qsizetype i = from; i < standin->log().size(); ++i) {
            const standin::LoggedRequest& r = standin->log()[i];
            if (r.method == "PATCH" && r.path.startsWith(QStringLiteral("/fonaro/sponsorship/sponsorship_codes/")) && !claimed
                && r.body.contains("\"parentID\""))
                madeCode = true;
            claimed = claimed || (r.method == "PUT" && r.path.startsWith(QStringLiteral("/zntools/contract_claims/")));
            if (r.method == "PATCH" && r.path.startsWith(QStringLiteral("/fonaro/sponsorship/sponsorship_codes/")) && r.body.contains("\"parentID\""))
                form.madeCodes << r.path.section(u'/', -1).section(u'.', 0, 0);
        }
        if (fault == Fault::StopBefore || fault == Fault::StopAfter) {
            stoppedCodes << form.madeCodes; // an application that stopped carries nothing
            finished << forms[f]->said;
            openForm(f);
            return;
        }
        if (madeCode && !claimed && stopped)
            reached |= StoppedAfterItsCode;
        if (wasUnknown && stopped)
            reached |= SecondPressStopped;
        // What the form shows now: its line, the question before going back, the one before
        // the application closes.
        if (!form.done && form.kept->pending()) {
            form.note(znt::backQuestion(true, form.kept->heldUntil(), form.kept->mayBeRecorded()),
                      form.kept->mayBeRecorded() ? Says::Nothing : Says::NotRecorded);
        }
        if (form.done)
            finished << form.said;
    }

    void noteReachedBefore(const Form& form)
    {
        const bj::value* claimValue = at(QStringLiteral("zntools/contract_claims/") + kUid);
        const bj::object* claim = claimValue ? claimValue->if_object() : nullptr;
        if (!claim)
            return;
        const bool recorded = claim->contains("recorded") && claim->at("recorded") == true;
        const std::optional<QString> transfer = claim->contains("virementID") ? std::optional<QString>(znt::json::toQString(claim->at("virementID").as_string())) : std::nullopt;
        bool ours = false;
        for (const auto& sent : form.sent)
            ours = ours || sent.second == transfer;
        if (form.kept->pending() && !recorded && !ours && anyRecordedOrOnItsWay(form))
            reached |= UnrecordedClaimOverOurs;
        const char* key = recorded ? "contractID" : "replaces";
        if (!form.kept->pending() && claim->contains(key)) {
            const QString named = znt::json::toQString(claim->at(key).as_string());
            for (const char* point : {"pdv-namur", "0000-dhl"}) {
                const bj::value* c = at(QStringLiteral("ravelin/pdv/%1/contracts/%2").arg(QString::fromLatin1(point), named));
                if (c && c->is_object() && !c->as_object().contains("customerID")
                    && textAt(QStringLiteral("fonaro/users/%1/contractID").arg(kUid)) != named)
                    reached |= ClaimNamesContractWithoutCustomer;
            }
        }
    }

    // Presses until a form is told that the trade-in is recorded: the one that keeps writes
    // first, a held customer waited out.
    void finish()
    {
        standin->clearFaults();
        standin->releaseKeptRequests();
        for (int round = 0; round < 8; ++round) {
            const int f = forms[1]->kept->pending() && !forms[0]->kept->pending() ? 1 : round % 2;
            if (forms[f]->done)
                openForm(f);
            press(Step{.form = f});
            if (!forms[f]->toasts.filter(SaveChain::kDoneToast).isEmpty())
                return;
            if (forms[f]->errors.size() && forms[f]->errors.back().startsWith(QStringLiteral("Une reprise de ce client")))
                play(Step{.kind = Kind::Later});
        }
        ADD_FAILURE() << "no form was told that the trade-in is recorded";
    }

    // ---- what must hold ----

    struct Amounts {
        double added;
        int screen;
        int border;
    };
    static std::optional<Amounts> amountsOf(double value)
    {
        if (value == kBaseValue + 10.0)
            return Amounts{10.0, 1, 3};
        if (value == kBaseValue + 60.0)
            return Amounts{60.0, 3, 1};
        return std::nullopt;
    }

    double transferAmount(const bj::object& contract)
    {
        const bj::object& transfers = contract.at("virements").as_object();
        EXPECT_EQ(transfers.size(), 1u);
        return transfers.empty() ? -1 : transfers.begin()->value().at("amount").to_number<double>();
    }

    void checkInvariants()
    {
        // One live contract of the customer, the one his record names; Own1's stays live.
        QStringList live;
        for (const auto& point : at(QStringLiteral("ravelin/pdv"))->as_object())
            if (const bj::value* contracts = point.value().as_object().if_contains("contracts"); contracts && contracts->is_object())
                for (const auto& c : contracts->as_object())
                    if (znt::json::toQString(c.key()) != kOthers)
                        live << znt::json::toQString(point.key()) + u'/' + znt::json::toQString(c.key());
        EXPECT_TRUE(at(QStringLiteral("ravelin/pdv/pdv-namur/contracts/") + kOthers)) << "another customer's contract filed";
        EXPECT_FALSE(at(QStringLiteral("ravelin/pdv/0000-dhl/contracts_expired/") + kOthers));
        ASSERT_EQ(live.size(), 1) << live.join(u' ').toStdString();
        ASSERT_TRUE(live.front().startsWith(QStringLiteral("0000-dhl/"))) << live.front().toStdString();
        const QString number = live.front().section(u'/', 1);
        EXPECT_EQ(textAt(QStringLiteral("fonaro/users/%1/contractID").arg(kUid)), number);

        // Its transfer, the contract and the customer's record hold one amount; only its transfer is due.
        const bj::object& contract = at(QStringLiteral("ravelin/pdv/0000-dhl/contracts/") + number)->as_object();
        const double amount = transferAmount(contract);
        const std::optional<Amounts> expected = amountsOf(amount);
        ASSERT_TRUE(expected.has_value()) << amount;
        const QString user = QStringLiteral("fonaro/users/") + kUid + u'/';
        const auto number_at = [&](const char* key) { const bj::value* v = at(user + QString::fromLatin1(key)); return v ? v->to_number<double>() : -1.0; };
        EXPECT_EQ(number_at("phone_value"), amount);
        EXPECT_EQ(number_at("added_price"), expected->added);
        EXPECT_EQ(number_at("value_screen"), expected->screen);
        EXPECT_EQ(number_at("value_border"), expected->border);
        EXPECT_EQ(number_at("value_photo_1"), 2);
        EXPECT_EQ(number_at("value_photo_2"), 2);
        QStringList due;
        for (const auto& point : at(QStringLiteral("ravelin/pdv"))->as_object())
            for (const char* section : {"contracts", "contracts_expired"})
                if (const bj::value* cs = point.value().as_object().if_contains(section); cs && cs->is_object())
                    for (const auto& c : cs->as_object())
                        if (const bj::value* ts = c.value().as_object().if_contains("virements"); ts && ts->is_object())
                            for (const auto& t : ts->as_object())
                                if (t.value().as_object().contains("state") && t.value().at("state") == 0)
                                    due << znt::json::toQString(c.key());
        EXPECT_EQ(due, QStringList{number});

        // Each mail names a recorded contract with its amount; the live one's go once each.
        const QStringList texts = mailTexts();
        int contractMails = 0, voucherMails = 0;
        const QRegularExpression voucher(QStringLiteral("^Pivra - Reprise de ([0-9.]+) € - (\\S*)\n"));
        const QRegularExpression contractSubject(QStringLiteral("(S-\\d{6}-\\d{4}) \u2013 Pivra\n"));
        for (const QString& mail : texts) {
            if (const QRegularExpressionMatch m = voucher.match(mail); m.hasMatch()) {
                const QString named = m.captured(2);
                const bj::value* c = recordedContract(named);
                EXPECT_TRUE(c) << "a voucher request for a contract never recorded: " << named.toStdString();
                if (c) {
                    const bj::object& transfers = c->at("virements").as_object();
                    bool same = false;
                    for (const auto& t : transfers)
                        same = same || QString::number(t.value().at("amount").to_number<double>(), 'f', 2) == m.captured(1);
                    EXPECT_TRUE(same) << mail.toStdString();
                }
                voucherMails += named == number;
            } else if (const QRegularExpressionMatch s = contractSubject.match(mail); s.hasMatch()) {
                EXPECT_TRUE(recordedContract(s.captured(1))) << "a contract mail for a contract never recorded: " << s.captured(1).toStdString();
                contractMails += s.captured(1) == number;
            }
        }
        EXPECT_EQ(contractMails, 1) << texts.join(u'|').toStdString();
        EXPECT_EQ(voucherMails, 1) << texts.join(u'|').toStdString();

        // The own code: linked, the one the mails offer, no other left unlinked.
        const std::optional<QString> linkedCode = textAt(user + QStringLiteral("sponsorship_code_parent"));
        QStringList unlinked;
        if (const bj::value* codes = at(QStringLiteral("fonaro/sponsorship/sponsorship_codes")); codes && codes->is_object())
            for (const auto& c : codes->as_object()) {
                const QString id = znt::json::toQString(c.key());
                const bj::object& code = c.value().as_object();
                if (!code.contains("parentID") || code.at("parentID") != znt::json::str(kUid))
                    continue;
                const QString letters = code.contains("code") ? znt::json::toQString(code.at("code").as_string()) : QString();
                if (id != linkedCode) {
                    if (!stoppedCodes.contains(id))
                        unlinked << id;
                    EXPECT_TRUE(texts.filter(letters).isEmpty() || letters.isEmpty()) << "a mail offers the unlinked code " << letters.toStdString();
                }
            }
        EXPECT_TRUE(unlinked.isEmpty()) << "own codes left unlinked: " << unlinked.join(u' ').toStdString();
        if (linkedCode) {
            EXPECT_TRUE(at(QStringLiteral("fonaro/sponsorship/sponsorship_codes/") + *linkedCode)) << "the linked code is gone";
        }

        // Every stored address the records name serves its file as stored.
        QList<QPair<QString, znt::ExpectedFiles>> addresses;
        if (const std::optional<QString> qr = textAt(user + QStringLiteral("qr_code_png")); qr && qr->startsWith(standin->baseUrl()))
            addresses << qMakePair(*qr, znt::ExpectedFiles::qrImageOf(kUid, QStringLiteral("qr_code_png")));
        for (const char* section : {"contracts", "contracts_expired"})
            if (const bj::value* cs = at(QStringLiteral("ravelin/pdv/0000-dhl/") + QString::fromLatin1(section)); cs && cs->is_object())
                for (const auto& c : cs->as_object())
                    if (const bj::value* url = c.value().as_object().if_contains("fileURL"); url && url->is_string())
                        addresses << qMakePair(znt::json::toQString(url->as_string()), znt::ExpectedFiles::contracts(QStringLiteral("fileURL")));
        for (const auto& [address, expected] : addresses) {
            const std::optional<QString> name = znt::firestorageObjectName(address);
            const auto file = name ? standin->storage().file(kBucket, *name) : std::nullopt;
            EXPECT_TRUE(file.has_value()) << "nothing stored at " << address.toStdString();
            try {
                const QByteArray served = run(znt::firestorageDownloadFile(address, 20 << 20, expected));
                if (file) {
                    EXPECT_EQ(served, file->content) << address.toStdString();
                }
            } catch (const std::exception& e) {
                ADD_FAILURE() << address.toStdString() << " serves nothing: " << znt::errorText(e).toStdString();
            }
        }

        // Every message, as it stood when it was shown.
        QList<Said> all = finished;
        for (const auto& form : forms)
            all << form->said;
        for (const Said& s : all)
            EXPECT_TRUE(s.trueWhenSaid) << "told while untrue: " << s.text.toStdString();
    }

    const bj::value* recordedContract(const QString& number)
    {
        for (const char* section : {"contracts", "contracts_expired"})
            if (const bj::value* c = at(QStringLiteral("ravelin/pdv/0000-dhl/%1/%2").arg(QString::fromLatin1(section), number)))
                return c;
        return nullptr;
    }

    QStringList mailTexts() { return testing_support::mailTexts(*standin); }

    // One walk to its end and its checks; the states it reached.
    int walk(const Walk& w)
    {
        SCOPED_TRACE(text(w).toStdString());
        try {
            seed(w.start);
            finished.clear();
            for (const Step& step : w.steps)
                play(step);
            if (w.afterSteps)
                w.afterSteps(*this);
            finish();
            checkInvariants();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the walk threw: " << e.what();
        }
        if (qEnvironmentVariableIsSet("ZNT_SAVE_CHAIN_WALKS"))
            std::printf("states reached %d: %s\n", reached, text(w).toUtf8().constData());
        return reached;
    }

    qint64 start = 0;
    std::shared_ptr<znt::Auth> auth = std::make_shared<znt::Auth>(standin::Standin::defaultWebApiKey());
    testing_support::LocalZone zone;
    std::unique_ptr<Form> forms[2];
    QList<Said> finished;    // what the forms replaced showed
    QStringList stoppedCodes; // own codes made by an application that stopped, which it cannot carry
    QStringList earlierLinks; // contracts the customer's link named, the first one first
    int reached = 0;
    qsizetype pressFrom = 0; // the first request of the press under way
    int holder = 0;      // the form whose requests the stand-in holds
    int formsOpened = 0;
};

int failedParts()
{
    const testing::TestResult* result = testing::UnitTest::GetInstance()->current_test_info()->result();
    int failed = 0;
    for (int i = 0; i < result->total_part_count(); ++i)
        failed += result->GetTestPartResult(i).failed();
    return failed;
}

// Walks that once broke what must hold, each kept as a case of its own.
const QList<Walk>& keptWalks()
{
    const QString records = QStringLiteral("/.json");
    const QString link = QStringLiteral("/fonaro/users/Kq7uA2/contractID");
    const auto press = [](int form) { return Step{.form = form}; };
    const auto faulty = [](int form, Fault fault, QByteArray method, QString path, int nth = 0, int times = 1) {
        return Step{.form = form, .fault = fault, .at = nth, .method = std::move(method), .path = std::move(path), .times = times};
    };
    // The own code the customer's record names: the only one of his, the one the contract mail
    // limited to 20 uses (and, in a first contract's mail, offers).
    const auto ownCodeOffered = [](bool inTheMail) {
        return [inTheMail](SaveChainWalk& t) {
            ASSERT_EQ(t.forms[0]->toasts.filter(SaveChain::kDoneToast).size(), 1);
            const std::optional<QString> id = t.textAt(QStringLiteral("fonaro/users/Kq7uA2/sponsorship_code_parent"));
            ASSERT_TRUE(id.has_value()) << "no own code linked";
            const bj::value* code = t.at(QStringLiteral("fonaro/sponsorship/sponsorship_codes/") + *id);
            ASSERT_TRUE(code);
            EXPECT_EQ(code->at("max_children"), 20);
            EXPECT_EQ(t.at(QStringLiteral("fonaro/sponsorship/sponsorship_codes"))->as_object().size(), 2u); // with Alice's
            const QString letters = znt::json::toQString(code->at("code").as_string());
            EXPECT_EQ(t.mailTexts().filter(letters).size(), inTheMail ? 1 : 0) << letters.toStdString();
        };
    };
    static const QList<Walk> walks{
        // A press stopped after it made the own code and before its claim; the next press of
        // the form records the trade-in, and its records link that code.
        {QStringLiteral("own code, the sales points' read refused"), Start{},
         {faulty(0, Fault::Refused, "GET", QStringLiteral("/ravelin/pdv")), press(0)}, ownCodeOffered(false)},
        {QStringLiteral("own code, a first contract, the counter refused"), Start{.older = false, .link = false},
         {faulty(0, Fault::Refused, "PUT", QStringLiteral("/ravelin/contracts_number_buyback")), press(0)}, ownCodeOffered(true)},
        // The records' answer lost, not read back; the next press stops at the link's reading
        // while the first press's records are still on their way: the form's line, the question
        // before going back and the one before closing still say that it may be recorded.
        {QStringLiteral("maybe recorded, then a second press stopped"), Start{},
         {faulty(0, Fault::Held, "PATCH", records), faulty(0, Fault::Refused, "GET", link, 0, 3), Step{.kind = Kind::Release}},
         [](SaveChainWalk& t) {
             const Form& form = *t.forms[0];
             ASSERT_TRUE(form.kept->pending());
             EXPECT_TRUE(form.kept->mayBeRecorded());
             EXPECT_TRUE(form.keptMayBeRecorded);
             EXPECT_TRUE(znt::backQuestion(true, form.kept->heldUntil(), form.kept->mayBeRecorded()).endsWith(znt::unsettledTradeInText()));
             EXPECT_TRUE(t.mailTexts().isEmpty());
         }},
        // The same, the second press stopped first thing, at the claim's reading: its message
        // says that the trade-in may be recorded, and what to do.
        {QStringLiteral("maybe recorded, then a second press stopped at once"), Start{},
         {faulty(0, Fault::Held, "PATCH", records), faulty(0, Fault::Refused, "GET", QStringLiteral("/zntools/contract_claims/"))},
         [](SaveChainWalk& t) {
             const Form& form = *t.forms[0];
             ASSERT_FALSE(form.errors.isEmpty());
             EXPECT_TRUE(form.errors.back().startsWith(QStringLiteral("L'erreur suivante est survenue :"))) << form.errors.back().toStdString();
             EXPECT_TRUE(form.errors.back().endsWith(QStringLiteral("\n\n") + znt::keptTradeInNotice(true))) << form.errors.back().toStdString();
             EXPECT_TRUE(form.kept->mayBeRecorded());
         }},
        // The first form's records landed, their answer lost; the second files its contract and
        // is refused its records; the first then meets the second's claim, not recorded: its
        // contract is the live one, its mails queued once.
        {QStringLiteral("an unrecorded claim over landed records"), Start{},
         {faulty(0, Fault::Held, "PATCH", records), Step{.kind = Kind::Release}, faulty(1, Fault::Refused, "PATCH", records), press(0)},
         [](SaveChainWalk& t) {
             const Form& form = *t.forms[0];
             ASSERT_FALSE(form.sent.isEmpty());
             const QString number = form.sent.front().first;
             EXPECT_EQ(form.toasts.filter(SaveChain::kDoneToast).size(), 1) << form.errors.join(u'|').toStdString();
             EXPECT_TRUE(t.at(QStringLiteral("ravelin/pdv/0000-dhl/contracts/") + number));
             EXPECT_EQ(t.at(QStringLiteral("ravelin/pdv/0000-dhl/contracts"))->as_object().size(), 1u);
             const QStringList mails = t.mailTexts();
             EXPECT_EQ(mails.size(), 3) << mails.join(u'|').toStdString();
             EXPECT_EQ(mails.filter(number).size(), 2) << mails.join(u'|').toStdString(); // the contract and the voucher request
         }},
        // A form told that the customer's link changed since its writes were sent is left: the
        // own code it made goes with them.
        {QStringLiteral("the link changed under kept writes"), Start{.link = false, .claim = true},
         {faulty(1, Fault::Refused, "PUT", QStringLiteral("/zntools/contract_claims/")), Step{.kind = Kind::App, .write = AppWrite::StaleLink},
          press(1)},
         [](SaveChainWalk& t) {
             EXPECT_TRUE(t.forms[1]->done);
             EXPECT_EQ(t.at(QStringLiteral("fonaro/sponsorship/sponsorship_codes"))->as_object().size(), 1u); // Alice's
         }},
        // A contract without customer, named by the link; the first form left with its records
        // refused, the link dropped, the claim then abandoned: the next trade-in files it.
        {QStringLiteral("a contract without customer named by the claim"), Start{.olderHasCustomer = false},
         {faulty(0, Fault::Refused, "PATCH", records), Step{.kind = Kind::App, .write = AppWrite::DroppedLink}, Step{.kind = Kind::Later}, press(1)},
         [](SaveChainWalk& t) {
             EXPECT_EQ(t.forms[1]->toasts.filter(SaveChain::kDoneToast).size(), 1);
             EXPECT_TRUE(t.at(QStringLiteral("ravelin/pdv/0000-dhl/contracts_expired/") + kOld)) << "the older contract is still live";
         }},
    };
    return walks;
}

// The seeds that run in CI: between them they reach each state that once hid a fault.
// 13 stops a press after its code, 5 a second press, 8 meets an unrecorded claim over landed
// records, 9 a claim naming a contract without customer.
const quint32 kCiSeeds[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};

TEST_F(SaveChainWalk, KeptWalksHoldWhatOneTradeInMustLeave)
{
    for (const Walk& w : keptWalks())
        walk(w);
}

TEST_F(SaveChainWalk, SeededWalksHoldWhatOneTradeInMustLeave)
{
    // A seed given replays the walks from it alone; otherwise the CI seeds run first.
    bool replay = false;
    quint32 next = quint32(qEnvironmentVariableIntValue("ZNT_SAVE_CHAIN_WALK_SEED", &replay));
    if (!replay) {
        int reachedAll = 0;
        for (const quint32 seed : kCiSeeds)
            reachedAll |= walk(drawn(seed));
        EXPECT_TRUE(reachedAll & StoppedAfterItsCode) << "no walk stopped a press after its own code";
        EXPECT_TRUE(reachedAll & SecondPressStopped) << "no walk stopped a press after one of unknown outcome";
        EXPECT_TRUE(reachedAll & UnrecordedClaimOverOurs) << "no walk met an unrecorded claim over landed records";
        EXPECT_TRUE(reachedAll & ClaimNamesContractWithoutCustomer) << "no walk met a claim naming a contract without customer";
        next = quint32(std::random_device{}());
    }
    const int more = replay ? std::max(1, qEnvironmentVariableIntValue("ZNT_SAVE_CHAIN_WALKS")) : qEnvironmentVariableIntValue("ZNT_SAVE_CHAIN_WALKS");
    for (int i = 0; i < more; ++i, ++next) {
        const Walk w = drawn(next);
        const int before = failedParts();
        walk(w);
        if (failedParts() > before)
            std::printf("broken walk: %s\n", text(w).toUtf8().constData());
    }
}

} // namespace
