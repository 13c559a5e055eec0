#include "auth/auth.h"
#include "cloud/identity_client.h"
#include "gui/menu/menu_page.h"
#include "gui/pages/pivra/dhl/radio_choice.h"
#include "gui/pages/pivra/dhl/reprise_page.h"
#include "gui/tools/dialogs.h"
#include "gui/tools/leave_question.h"
#include "gui/tools/main_window.h"
#include "gui/tools/navigator.h"
#include "gui/tools/toast.h"
#include "gui/tools/toggle_switch.h"
#include "gui/tools/url_launcher.h"
#include "standin/document_store.h"
#include "standin/storage_service.h"
#include "json/json_value.h"
#include "json/json_writer.h"
#include "support/gui_helpers.h"
#include "support/printers.h"
#include "support/save_chain_case.h"
#include "support/standin_fixture.h"
#include "tradein/contract_number.h"
#include "util/global_values.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QBuffer>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

using namespace znt;
using namespace znt::gui;

// "14:10": the local time of the first whole minute at or after five minutes from a claim's time.
QString reservedUntil(const DateTime& claimedAt)
{
    const qint64 minute = 60'000'000;
    const qint64 end = claimedAt.toEpochMicroseconds() + 5 * minute;
    const DateTime shown = DateTime::fromEpochMicroseconds((end + minute - 1) / minute * minute, true).toLocal();
    return QStringLiteral("%1:%2").arg(shown.hour(), 2, 10, QLatin1Char('0')).arg(shown.minute(), 2, 10, QLatin1Char('0'));
}

QByteArray pdfNaming(const QString& number)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    QPainter p(&writer);
    p.drawText(500, 500, number);
    p.end();
    return bytes;
}

// The trade-in form of a parcel customer saved through the real chain against the stand-in.
class SaveChainPage : public testing_support::StandinTest {
protected:
    void SetUp() override
    {
        StandinTest::SetUp();
        globals().connectivityStatus = Connectivity::Wifi;
        znt::desktopFirebaseAuth() = cloud->makeIdentityClient(cloud->settings().webApiKey);
        testing_support::run(znt::desktopFirebaseAuth()->signInAnonymously());
        setDatabase(R"({"fonaro":{"users":{"Kq7uA2":{"userID":"Kq7uA2","language":"fr","firstname":"Jean","lastname":"Dupont",
            "imei":"356656423184569","vorlen_name":"Samsung Galaxy S22","phone_value":100.0,"all_phone_values":[100,100,100],
            "value_screen":3,"value_border":3,"qr_code_url":"https://pivra.example/qr/Kq7uA2",
            "qr_code_png":"https://files.example/qrcode/earlier.png","signature":"https://files.example/s.png",
            "selected_payment":["","cash"]}}},
            "ravelin":{"contracts_number_buyback":"S-202412-0041"}})");
        auth = std::make_shared<Auth>(cloud->settings().webApiKey);
        analyst.username = "hugo";
        analyst.type = "Analyste";
        options.captureDelay = std::chrono::milliseconds(300);
        options.closingDelay = std::chrono::milliseconds(20);
        options.makeDocument = [](Customer c, std::optional<QString>, DateTime now) -> QCoro::Task<std::optional<ContractDocument>> {
            const std::optional<QString> number = co_await contractNumberFor(c, now);
            if (!number)
                co_return std::nullopt;
            ContractDocument document;
            document.number = *number;
            document.pdf = pdfNaming(*number);
            co_return document;
        };
        ReprisePage::setSaveInfos([this](QPointer<ReprisePage> page) { return ReprisePage::runSaveChain(page, options); });
        window.resize(1400, 900);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override
    {
        ReprisePage::setSaveInfos({});
        globals().connectivityStatus.reset();
        window.navigator()->replace(new QWidget);
        QTest::qWait(1);
        StandinTest::TearDown();
    }

    // The form opened on the stored customer, the IMEI confirmed, then confirmed.
    ReprisePage* confirm()
    {
        auto* page = new ReprisePage(analyst, auth, *testing_support::run(auth->getCustomerInfos(QStringLiteral("Kq7uA2"))));
        window.navigator()->replace(page);
        QTest::qWait(1);
        auto* imei = page->findChild<ToggleSwitch*>("imeiValidSwitch");
        QTest::mouseClick(imei, Qt::LeftButton, {}, QPoint(8, imei->height() / 2));
        confirmAgain(page);
        return page;
    }
    void confirmAgain(ReprisePage* page)
    {
        auto* check = page->findChild<QToolButton*>("checkButton");
        QTest::mouseClick(check, Qt::LeftButton);
        Overlay* confirmation = window.navigator()->topModalOverlay();
        ASSERT_TRUE(confirmation);
        QTest::mouseClick(dialogButton(confirmation, QStringLiteral("Confirmer")), Qt::LeftButton);
    }
    // Confirmed with its records update refused (nothing written): message (3), then closed.
    ReprisePage* confirmWithRecordsRefused()
    {
        return confirmWithRecordsFailing({.method = "PATCH", .pathPrefix = QStringLiteral("/.json"), .status = 400, .remaining = 1});
    }
    // Confirmed with its records update failing by `fault`: message (3), which then says what the
    // form's line says, then closed.
    ReprisePage* confirmWithRecordsFailing(const standin::Fault& fault)
    {
        standin->addFault(fault);
        ReprisePage* page = confirm();
        EXPECT_TRUE(QTest::qWaitFor([&] { watch(); return !page->isSaving() && !messages.isEmpty(); }, 30000));
        auto* notice = page->findChild<QLabel*>(QStringLiteral("keptNotice"));
        EXPECT_TRUE(notice && notice->isVisible());
        EXPECT_EQ(messages, QStringList{QStringLiteral("Une erreur s'est produite lors de l'enregistrement du fichier (3).\n\n")
                                        + (notice ? notice->text() : QString())});
        for (Overlay* o : window.navigator()->overlays())
            o->close();
        QTest::qWait(1);
        messages.clear();
        return page;
    }
    // Waits for the menu, gathering every toast and message shown on the way.
    bool waitForMenu(int ms)
    {
        return QTest::qWaitFor([&] { watch(); return qobject_cast<MenuPage*>(window.navigator()->current()) != nullptr; }, ms);
    }
    void watch()
    {
        for (Toast* t : window.navigator()->findChildren<Toast*>())
            if (t->isVisible() && !toasts.contains(t->text()))
                toasts << t->text();
        if (Overlay* question = paidContractQuestion(); question && answerPaidContracts) {
            paidContractQuestions << question->findChild<QLabel*>(QStringLiteral("dialogMessage"))->text();
            QTest::mouseClick(dialogButton(question, QStringLiteral("Remplacer")), Qt::LeftButton);
        }
        for (const QString& m : testing_support::dialogMessages(*window.navigator()))
            if (!messages.contains(m) && !paidContractQuestions.contains(m))
                messages << m;
    }
    // The question before an older contract with a transfer made is replaced, while it is open.
    Overlay* paidContractQuestion()
    {
        for (Overlay* o : window.navigator()->overlays())
            if (o->objectName() == QLatin1String("paidContractQuestion") && o->isOpen())
                return o;
        return nullptr;
    }
    std::string stored(const char* path)
    {
        const boost::json::value* v = &standin->section("database");
        for (const QString& k : QString::fromUtf8(path).split(u'/'))
            v = v && v->is_object() ? v->as_object().if_contains(k.toStdString()) : nullptr;
        return v ? znt::json::toJson(*v) : "absent";
    }

    MainWindow window;
    std::shared_ptr<Auth> auth;
    User analyst;
    SaveChain::Options options;
    QStringList toasts;
    QStringList messages;
    // watch() answers "Remplacer" to the question before an older contract with a transfer made
    // is replaced, and keeps its texts apart from the messages.
    bool answerPaidContracts = true;
    QStringList paidContractQuestions;
};

TEST_F(SaveChainPage, APressOutsideTheQrDialogBeforeItsCaptureIsToldAndTheChainGoesOn)
{
    ReprisePage* page = confirm();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->qrDialog() != nullptr; }, 5000));
    EXPECT_TRUE(page->qrCaptureWidth().has_value());
    QTest::mousePress(window.navigator()->topModalOverlay(), Qt::LeftButton, {}, QPoint(3, 3));
    QTest::qWait(1);
    EXPECT_FALSE(page->qrCaptureWidth().has_value());
    ASSERT_TRUE(waitForMenu(20000));
    EXPECT_TRUE(toasts.contains(QStringLiteral("Une erreur s'est produite lors de la création du QR code.")));
    EXPECT_NE(stored("fonaro/users/Kq7uA2/contractID"), "absent");
}

// The customer's claim read slowly (1.5 s): from the press of "Confirmer" the spinner covers the
// form, so a click on a grade or keys typed meanwhile reach nothing of it, which the chain (it has
// copied the form) would ignore; then the chain goes on to the menu.
TEST_F(SaveChainPage, TheSpinnerCoversTheFormFromThePressOfConfirmerWhileTheClaimIsRead)
{
    standin->addFault({.method = "GET", .pathPrefix = QStringLiteral("/zntools/contract_claims/"), .delayMs = 1500, .remaining = 1});
    auto* page = new ReprisePage(analyst, auth, *testing_support::run(auth->getCustomerInfos(QStringLiteral("Kq7uA2"))));
    window.navigator()->replace(page);
    QTest::qWait(1);
    auto* imei = page->findChild<ToggleSwitch*>("imeiValidSwitch");
    QTest::mouseClick(imei, Qt::LeftButton, {}, QPoint(8, imei->height() / 2));
    auto* supplement = page->findChild<QLineEdit*>(QStringLiteral("supplementField"));
    const QString supplementBefore = supplement->text();
    confirmAgain(page);
    QTest::qWait(300);
    for (const standin::LoggedRequest& r : standin->requestsTo(QStringLiteral("/fonaro/users/Kq7uA2.json")))
        ASSERT_NE(r.method, "PATCH"); // the claim still being read, nothing written yet

    Overlay* top = window.navigator()->topModalOverlay();
    ASSERT_TRUE(top);
    EXPECT_EQ(top->content()->objectName(), QStringLiteral("loadingSpinner"));
    auto* grade = page->findChild<RadioChoice*>(QStringLiteral("screenReplace"));
    const QPoint at = window.mapFromGlobal(grade->mapToGlobal(grade->rect().center()));
    QWidget* hit = window.childAt(at);
    ASSERT_TRUE(hit);
    EXPECT_TRUE(hit == top || top->isAncestorOf(hit)) << hit->metaObject()->className();
    QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(&window, at));
    QWidget* keys = QApplication::focusWidget();
    EXPECT_FALSE(keys && page->isAncestorOf(keys)) << keys->objectName().toStdString();
    QTest::keyClicks(keys ? keys : static_cast<QWidget*>(&window), QStringLiteral("300"));
    EXPECT_FALSE(grade->isSelected());
    EXPECT_EQ(supplement->text(), supplementBefore);

    ASSERT_TRUE(waitForMenu(20000));
    EXPECT_TRUE(toasts.contains(SaveChain::kDoneToast));
    EXPECT_EQ(stored("fonaro/users/Kq7uA2/value_screen"), "3");
}

TEST_F(SaveChainPage, AfterAStopNothingCoversTheFormAndItCanBeConfirmedAgain)
{
    standin->addFault({.method = "PUT", .pathPrefix = QStringLiteral("/ravelin/contracts_number_buyback"), .status = 500,
                       .remaining = 1});
    ReprisePage* page = confirm();
    ASSERT_TRUE(QTest::qWaitFor([&] { watch(); return !page->isSaving() && !messages.isEmpty(); }, 20000));
    EXPECT_TRUE(messages.back().startsWith(QStringLiteral("L'erreur suivante est survenue :\n\n"))) << messages.back().toStdString();
    EXPECT_EQ(window.navigator()->current(), page);
    EXPECT_FALSE(page->progressStep().has_value());
    EXPECT_FALSE(page->qrDialog());
    EXPECT_FALSE(toasts.contains(SaveChain::kDoneToast));
    // Only the message remains over the form; once closed, the check-mark works again.
    ASSERT_EQ(window.navigator()->overlays().size(), 1);
    window.navigator()->overlays().front()->close();
    QTest::qWait(1);
    confirmAgain(page);
    ASSERT_TRUE(waitForMenu(20000));
    EXPECT_TRUE(toasts.contains(SaveChain::kDoneToast));
    EXPECT_NE(stored("fonaro/users/Kq7uA2/contractID"), "absent");
}

// Left after message (3) with its writes kept, the form's back question adds that the trade-in
// is not recorded and until when the customer stays reserved (the claim's time and five minutes,
// in local time).
TEST_F(SaveChainPage, TheBackQuestionOfAFormKeepingItsWritesSaysTheCustomerStaysReserved)
{
    ReprisePage* page = confirmWithRecordsRefused();
    const std::string claimAt = znt::json::toQString(
        znt::json::parse(QByteArray::fromStdString(stored("zntools/contract_claims/Kq7uA2"))).at("at").as_string()).toStdString();
    const QString until = reservedUntil(*DateTime::parse(QString::fromStdString(claimAt)));
    const QString plain = QStringLiteral("Es-tu certain de vouloir revenir en arrière ? Les informations complétées seront perdues.");
    QTest::keyClick(page, Qt::Key_Back);
    EXPECT_EQ(testing_support::dialogMessages(*window.navigator()),
              QStringList{plain + QStringLiteral("\n\nCette reprise n'est pas enregistrée : le client reste réservé jusqu'à %1.").arg(until)});
    QTest::mouseClick(dialogButton(window.navigator()->topModalOverlay(), QStringLiteral("Annuler")), Qt::LeftButton);
    QTest::qWait(1);
    EXPECT_EQ(window.navigator()->current(), page);
}

TEST_F(SaveChainPage, TheTimeOutMessageComesFirstThenTheChainEndsInTheMenuUnderIt)
{
    options.timeout = std::chrono::milliseconds(300);
    standin->addFault({.method = "PUT", .pathPrefix = QStringLiteral("/ravelin/contracts_number_buyback"), .delayMs = 1000});
    confirm();
    ASSERT_TRUE(waitForMenu(20000));
    EXPECT_EQ(messages.filter(SaveChain::kTimeoutMessage).size(), 1);
    EXPECT_TRUE(toasts.contains(SaveChain::kDoneToast));
    // Not yet read, the chain's messages stay open over the menu until the operator closes them.
    EXPECT_EQ(testing_support::dialogMessages(*window.navigator()), messages);
    EXPECT_EQ(window.navigator()->overlays().front()->route(), window.navigator()->current());
}

// A form told that another workstation is recording the customer, or has recorded him since
// the form's last confirmation, shows that message over itself and returns to the menu once it
// is closed; nothing is recorded by it.
class ToldFormPage : public SaveChainPage {
protected:
    // Another workstation's claim of the customer, a minute old; gives its time.
    DateTime claimElsewhere(bool recorded)
    {
        const DateTime made = DateTime::fromEpochMicroseconds((standin->nowEpochMs() - 60'000) * 1000, true);
        const QString at = made.toString();
        boost::json::object claim{{"contractID", "S-202412-0030"}, {"virementID", "v-elsewhere"}, {"at", at.toStdString()},
                                  {"recorded", recorded}};
        standin->section("database").as_object()["zntools"] =
            boost::json::object{{"contract_claims", boost::json::object{{"Kq7uA2", std::move(claim)}}}};
        return made;
    }
    void expectToldThenMenu(ReprisePage* page, const QString& told, qsizetype recordsUpdates)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { watch(); return !page->isSaving() && !messages.isEmpty(); }, 20000));
        EXPECT_EQ(messages, QStringList{told});
        EXPECT_EQ(window.navigator()->current(), page);
        EXPECT_EQ(stored("fonaro/users/Kq7uA2/contractID"), "absent");
        EXPECT_EQ(standin->requestsTo(QStringLiteral("/.json")).size(), recordsUpdates);
        ASSERT_EQ(window.navigator()->overlays().size(), 1);
        window.navigator()->overlays().front()->close();
        EXPECT_TRUE(waitForMenu(5000));
        EXPECT_TRUE(testing_support::dialogMessages(*window.navigator()).isEmpty());
        EXPECT_FALSE(toasts.contains(SaveChain::kDoneToast));
    }
};

TEST_F(ToldFormPage, ACustomerBeingRecordedElsewhere)
{
    const DateTime made = claimElsewhere(false);
    ReprisePage* page = confirm();
    // Held five minutes from the claim's time, shown in local time up to the next whole minute.
    expectToldThenMenu(page,
                       QStringLiteral("Une reprise de ce client n'est pas encore enregistrée : le client reste réservé jusqu'à "
                                      "%1. Réessayez ensuite : si elle a été enregistrée entre-temps, votre reprise la "
                                      "remplacera, avec les montants de ce formulaire, et le client recevra de nouveau ses mails.")
                           .arg(reservedUntil(made)),
                       0);
}

TEST_F(ToldFormPage, ACustomerRecordedElsewhereSinceTheFormKeptItsWrites)
{
    // The records refused: message (3), the writes kept; then another workstation takes the
    // customer over and records him, and the form is confirmed again.
    ReprisePage* page = confirmWithRecordsRefused();
    claimElsewhere(true);
    confirmAgain(page);
    expectToldThenMenu(page, QStringLiteral("Ce client vient d'être enregistré sur un autre poste : rien n'a été enregistré."), 1);
}

// The full case on the form (an older contract to replace, a voucher, a used referral code),
// with the real contract document.
class SaveChainFullCasePage : public SaveChainPage {
protected:
    void SetUp() override
    {
        SaveChainPage::SetUp();
        testing_support::full_case::seed(*standin, [](boost::json::object& tree) {
            boost::json::object& c = testing_support::full_case::customerIn(tree);
            c["vorlen_name"] = "Samsung Galaxy S22"; // no Face ID to grade
            c["all_phone_values"] = boost::json::array{100, 100, 100};
            c["value_screen"] = 3;
            c["value_border"] = 3;
        });
        options.makeDocument = {};
    }
    boost::json::object storedObject(const char* path)
    {
        const std::string text = stored(path);
        return text == "absent" ? boost::json::object() : znt::json::parse(QByteArray::fromStdString(text)).as_object();
    }
    bool fileStored(const QString& name)
    {
        return standin->storage().file(testing_support::full_case::kBucket, name).has_value();
    }
};

TEST_F(SaveChainFullCasePage, ConfirmingAgainAfterARefusedRecordsUpdateLeavesOneLiveContractAndTheOlderOneFiledOnce)
{
    using testing_support::full_case::kOld;
    const std::string old = kOld.toStdString();
    const QString olderPdf = testing_support::full_case::kOldPdf;
    standin->addFault({.method = "PATCH", .pathPrefix = QStringLiteral("/.json"), .status = 500, .remaining = 1});
    ReprisePage* page = confirm();
    ASSERT_TRUE(QTest::qWaitFor([&] { watch(); return !page->isSaving() && !messages.isEmpty(); }, 30000));
    // A 500: the outcome unknown, the popup says what the line says.
    EXPECT_EQ(messages, QStringList{QStringLiteral("Une erreur s'est produite lors de l'enregistrement du fichier (3).\n\nCette "
                                                   "reprise est peut-être enregistrée, sans ses mails : « Confirmer » vérifie si elle "
                                                   "l'est, puis envoie ses mails, ou l'envoie de nouveau avec le prix et les états de "
                                                   "son premier envoi.")});
    EXPECT_EQ(window.navigator()->current(), page);
    // Nothing of the records landed: the older contract is still live, unfiled, with its PDF.
    EXPECT_TRUE(storedObject("ravelin/pdv/0000-dhl/contracts").empty());
    EXPECT_TRUE(storedObject("ravelin/pdv/pdv-namur/contracts").contains(old));
    EXPECT_TRUE(fileStored(olderPdf));
    const std::string firstNumber = stored("ravelin/contracts_number_buyback");

    ASSERT_EQ(window.navigator()->overlays().size(), 1);
    window.navigator()->overlays().front()->close();
    QTest::qWait(1);
    messages.clear();
    confirmAgain(page);
    ASSERT_TRUE(waitForMenu(30000));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
    EXPECT_TRUE(toasts.contains(SaveChain::kDoneToast));

    // One live contract, under the number of the first confirmation (the form sent the same
    // records again, drawing no other number), which the customer points at; the older
    // contract filed once, gone from Namur, its PDF replaced by the stamped copy.
    const boost::json::object live = storedObject("ravelin/pdv/0000-dhl/contracts");
    ASSERT_EQ(live.size(), 1u) << stored("ravelin/pdv/0000-dhl/contracts");
    const std::string number = live.begin()->key();
    EXPECT_EQ(stored("fonaro/users/Kq7uA2/contractID"), "\"" + number + "\"");
    EXPECT_EQ(stored("ravelin/contracts_number_buyback"), "\"" + number + "\"");
    EXPECT_EQ("\"" + number + "\"", firstNumber);
    const QList<standin::LoggedRequest> updates = standin->requestsTo(QStringLiteral("/.json"));
    ASSERT_EQ(updates.size(), 2);
    EXPECT_EQ(updates[0].body, updates[1].body);
    EXPECT_EQ(stored(("ravelin/pdv/0000-dhl/contracts/" + number + "/original_contractID").c_str()), "\"" + old + "\"");
    EXPECT_TRUE(storedObject("ravelin/pdv/pdv-namur/contracts").empty());
    const boost::json::object filed = storedObject("ravelin/pdv/0000-dhl/contracts_expired");
    ASSERT_EQ(filed.size(), 1u);
    EXPECT_EQ(filed.begin()->key(), old);
    EXPECT_EQ(stored(("ravelin/pdv/0000-dhl/contracts_expired/" + old + "/new_contractID").c_str()), "\"" + number + "\"");
    EXPECT_FALSE(fileStored(olderPdf));
    EXPECT_TRUE(fileStored(QStringLiteral("contracts/0000-dhl/expired/") + kOld + u'-' + QString::fromStdString(number) + QStringLiteral(".pdf")));
}

// The records update applied but its answer lost (a gateway's 502) and its reading back refused
// three times: the form says that the trade-in may be recorded without its mails, and so do its
// back question and the question before the application closes. "Confirmer", the faults gone,
// reads the claim first, finds the records and queues the three mails once, sending neither claim
// nor records again.
TEST_F(SaveChainFullCasePage, ARecordsUpdateOfUnknownOutcomeIsToldAsMaybeRecordedAndConfirmerFindsItAndMails)
{
    options.settleDelay = std::chrono::milliseconds(20);
    standin->addFault({.method = "GET", .pathPrefix = QStringLiteral("/ravelin/pdv/0000-dhl/contracts/"), .status = 500, .remaining = 3});
    ReprisePage* page =
        confirmWithRecordsFailing({.method = "PATCH", .pathPrefix = QStringLiteral("/.json"), .status = 502, .applied = true, .remaining = 1});
    EXPECT_NE(stored("fonaro/users/Kq7uA2/contractID"), "\"" + testing_support::full_case::kOld.toStdString() + "\""); // it landed

    const QString maybe = QStringLiteral("Cette reprise est peut-être enregistrée, sans ses mails : en quittant, le client pourrait ne "
                                         "recevoir ni son contrat ni les autres mails de la reprise. « Confirmer » vérifie si elle "
                                         "est enregistrée et envoie ses mails.");
    auto* notice = page->findChild<QLabel*>(QStringLiteral("keptNotice"));
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), QStringLiteral("Cette reprise est peut-être enregistrée, sans ses mails : « Confirmer » vérifie si elle "
                                             "l'est, puis envoie ses mails, ou l'envoie de nouveau avec le prix et les états de son "
                                             "premier envoi."));
    QTest::keyClick(page, Qt::Key_Back);
    EXPECT_EQ(testing_support::dialogMessages(*window.navigator()),
              QStringList{QStringLiteral("Es-tu certain de vouloir revenir en arrière ? Les informations complétées seront perdues.\n\n")
                          + maybe});
    QTest::mouseClick(dialogButton(window.navigator()->topModalOverlay(), QStringLiteral("Annuler")), Qt::LeftButton);
    QTest::qWait(1);
    EXPECT_EQ(unsettledSendingOfRoute(page), maybe);
    EXPECT_TRUE(standin->documents().documents("mail").empty());

    const qsizetype claims = standin->requestsTo(QStringLiteral("/zntools/contract_claims/")).size();
    confirmAgain(page);
    ASSERT_TRUE(waitForMenu(30000));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
    EXPECT_TRUE(toasts.contains(SaveChain::kDoneToast));
    EXPECT_EQ(standin->requestsTo(QStringLiteral("/.json")).size(), 1);
    EXPECT_EQ(standin->requestsTo(QStringLiteral("/zntools/contract_claims/")).size(), claims + 1); // read, not sent
    EXPECT_EQ(int(standin->documents().documents("mail").size()), 3);
    EXPECT_EQ(storedObject("ravelin/pdv/0000-dhl/contracts").size(), 1u);
    EXPECT_TRUE(storedObject("ravelin/pdv/pdv-namur/contracts").empty());
}

// The records refused: while the form keeps the trade-in's writes for its next confirmation,
// it shows that trade-in with its price inputs and grades locked, under a line that says why;
// a click on a grade or keys in the supplement change nothing, and the next confirmation
// records the amount shown.
TEST_F(SaveChainFullCasePage, AFormKeepingItsWritesLocksItsPriceAndGradesUntilTheyAreRecorded)
{
    ReprisePage* page = confirmWithRecordsRefused();
    auto* notice = page->findChild<QLabel*>(QStringLiteral("keptNotice"));
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), QStringLiteral("Cette reprise n'est pas encore enregistrée : « Confirmer » l'envoie de nouveau avec le "
                                             "prix et les états de son premier envoi."));
    auto* supplement = page->findChild<QLineEdit*>(QStringLiteral("supplementField"));
    EXPECT_FALSE(supplement->isEnabled());
    EXPECT_FALSE(page->findChild<ToggleSwitch*>(QStringLiteral("imeiValidSwitch"))->isEnabled());
    for (const char* name : {"screenReplace", "screenGood", "borderReplace", "borderGood"})
        EXPECT_FALSE(page->findChild<RadioChoice*>(QString::fromLatin1(name))->isEnabled()) << name;
    const std::optional<double> price = page->customer().phone_value;
    const QString banner = testing_support::priceBannerText(page);
    QTest::mouseClick(page->findChild<RadioChoice*>(QStringLiteral("screenReplace")), Qt::LeftButton);
    QTest::mouseClick(supplement, Qt::LeftButton);
    QTest::keyClicks(supplement, QStringLiteral("300"));
    EXPECT_EQ(testing_support::priceBannerText(page), banner);
    EXPECT_EQ(page->customer().phone_value, price);
    EXPECT_FALSE(page->findChild<RadioChoice*>(QStringLiteral("screenReplace"))->isSelected());

    confirmAgain(page);
    ASSERT_TRUE(waitForMenu(30000));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
    const boost::json::object live = storedObject("ravelin/pdv/0000-dhl/contracts");
    ASSERT_EQ(live.size(), 1u);
    const boost::json::object& transfers = live.begin()->value().at("virements").as_object();
    ASSERT_EQ(transfers.size(), 1u);
    ASSERT_TRUE(price.has_value());
    EXPECT_EQ(transfers.begin()->value().at("amount").to_number<double>(), *price);
    EXPECT_EQ(stored("fonaro/users/Kq7uA2/phone_value"), znt::json::toJson(boost::json::value(*price)));
}

// The older contract has a transfer made: the form asks before anything is spent, in the
// question's own words, and the chain waits. "Afficher" opens the older contract's PDF, the
// question still open; "Annuler" stops with nothing of the trade-in written, the form usable;
// confirmed again, "Remplacer" records the trade-in.
TEST_F(SaveChainFullCasePage, AnOlderContractAlreadyPaidIsReplacedOnlyWhenTheOperatorSaysSo)
{
    using testing_support::full_case::kOld;
    QList<QUrl> opened;
    setUrlLauncher({[](const QUrl&) { return true; }, [&](const QUrl& u) {
                        opened << u;
                        return true;
                    }});
    answerPaidContracts = false;
    ReprisePage* page = confirm();
    ASSERT_TRUE(QTest::qWaitFor([&] { return paidContractQuestion() != nullptr; }, 20000));
    Overlay* question = paidContractQuestion();
    EXPECT_EQ(testing_support::dialogMessages(*window.navigator()),
              QStringList{QStringLiteral("Il semblerait que le contrat associé à ce QR code ne soit pas modifiable. En effet, au moins "
                                         "un virement a déjà été effectué. Souhaitez-vous néanmoins afficher le contrat ?\n\n"
                                         "Contrat %1 : « Remplacer » enregistre cette reprise à sa place, et le client sera payé du "
                                         "montant entier de cette reprise ; « Annuler » arrête la reprise sans rien enregistrer.")
                              .arg(kOld)});
    const QString number = QString::fromStdString(stored("ravelin/contracts_number_buyback"));
    QTest::qWait(300); // the chain waits
    EXPECT_EQ(QString::fromStdString(stored("ravelin/contracts_number_buyback")), number);
    EXPECT_TRUE(page->isSaving());

    QTest::mouseClick(dialogButton(question, QStringLiteral("Afficher")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 10000)) << testing_support::dialogMessages(*window.navigator()).join(u'|').toStdString();
    ASSERT_TRUE(opened[0].isLocalFile()) << opened[0].toString().toStdString();
    QFile shown(opened[0].toLocalFile());
    ASSERT_TRUE(shown.open(QIODevice::ReadOnly));
    EXPECT_EQ(shown.readAll(), standin->storage().file(testing_support::full_case::kBucket, testing_support::full_case::kOldPdf)->content);
    EXPECT_EQ(paidContractQuestion(), question);

    const qsizetype writesBefore = standin->log().size();
    QTest::mouseClick(dialogButton(question, QStringLiteral("Annuler")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { watch(); return !page->isSaving(); }, 10000));
    for (qsizetype i = writesBefore; i < standin->log().size(); ++i)
        EXPECT_EQ(standin->log()[i].method, "GET") << standin->log()[i].path.toStdString();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
    EXPECT_EQ(QString::fromStdString(stored("ravelin/contracts_number_buyback")), number);
    EXPECT_TRUE(storedObject("ravelin/pdv/0000-dhl/contracts").empty());
    EXPECT_TRUE(storedObject("ravelin/pdv/pdv-namur/contracts").contains(kOld.toStdString()));
    EXPECT_EQ(window.navigator()->current(), page);
    EXPECT_FALSE(page->progressStep().has_value());

    answerPaidContracts = true;
    confirmAgain(page);
    ASSERT_TRUE(waitForMenu(30000));
    EXPECT_EQ(paidContractQuestions.size(), 1);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
    EXPECT_EQ(storedObject("ravelin/pdv/0000-dhl/contracts").size(), 1u);
    EXPECT_TRUE(storedObject("ravelin/pdv/pdv-namur/contracts").empty());
    setUrlLauncher({});
}

} // namespace
