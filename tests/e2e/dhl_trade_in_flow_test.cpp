#include "app_fixture.h"
#include "support/gui_helpers.h"
#include "support/printers.h"
#include "standin/document_store.h"
#include "standin/storage_service.h"

#include "gui/menu/menu_page.h"
#include "gui/pages/pivra/dhl/dhl_page.h"
#include "gui/pages/pivra/dhl/progress_overlay.h"
#include "gui/pages/pivra/dhl/radio_choice.h"
#include "gui/pages/pivra/dhl/reprise_page.h"
#include "gui/tools/dialogs.h"
#include "gui/tools/navigator.h"
#include "gui/tools/overlay.h"
#include "gui/tools/spinner.h"
#include "gui/tools/toast.h"
#include "gui/tools/toggle_switch.h"
#include "gui/tools/url_launcher.h"
#include "json/json_value.h"
#include "json/json_writer.h"

#include <gtest/gtest.h>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPdfDocument>
#include <QPointer>
#include <QApplication>
#include <QPushButton>
#include <QRegularExpression>
#include <QUrlQuery>
#include <QTest>
#include <QTemporaryDir>
#include <QToolButton>

namespace {

using namespace znt::gui;
using testing_support::AppTest;

const QString kBucket = QStringLiteral("znt-demo.appspot.com");

// What an operator sees while the save chain of a confirmed form runs, until the menu is back.
struct SaveWalk {
    bool qrDialogShown = false;
    QStringList progress; // each shown percentage, in order
    QStringList toasts;
    QStringList messages;
    // The question before an older contract with a transfer made is replaced, answered
    // "Remplacer" by the walk: its texts, apart from the messages.
    QStringList paidContractQuestions;
    bool menu = false; // the menu came back, on the trade-ins page
};

// Sees every event the application delivers while it lives.
class EventSpy : public QObject {
public:
    explicit EventSpy(std::function<void(QObject*, QEvent*)> seen) : seen_(std::move(seen)) { qApp->installEventFilter(this); }
    ~EventSpy() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        seen_(watched, event);
        return false;
    }

private:
    std::function<void(QObject*, QEvent*)> seen_;
};

// A queued mail: its first recipient, subject and attachment address (empty without one).
struct QueuedMail {
    QString to, subject, attachment, html;
};

// The analyst's walk through the demo's parcel trade-ins, as the README tells it.
class DhlTradeInFlow : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        setUrlLauncher({[](const QUrl&) { return true; }, [this](const QUrl& u) {
                            opened << u;
                            return true;
                        }});
    }
    void TearDown() override
    {
        setUrlLauncher({});
        AppTest::TearDown();
    }

    DHLPage* dhlPage()
    {
        auto* menu = qobject_cast<MenuPage*>(current());
        return menu ? qobject_cast<DHLPage*>(menu->page()) : nullptr;
    }
    // Types `code` into a field of the add dialog and presses Enter; gives the form it opens.
    ReprisePage* lookUp(const char* fieldName, const QString& code)
    {
        DHLPage* page = dhlPage();
        EXPECT_TRUE(page);
        if (!page)
            return nullptr;
        QTest::mouseClick(page->addRepriseButton(), Qt::LeftButton);
        auto* field = page->addDialog()->findChild<QLineEdit*>(fieldName);
        field->clear();
        QTest::mouseClick(field, Qt::LeftButton);
        QTest::keyClicks(field, code);
        QTest::keyClick(field, Qt::Key_Return);
        (void)QTest::qWaitFor([&] {
            return qobject_cast<ReprisePage*>(current()) || !testing_support::dialogMessages(navigator()).isEmpty();
        }, 8000);
        return qobject_cast<ReprisePage*>(current());
    }
    static void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(8, w->height() / 2)); }
    static QString banner(ReprisePage* page) { return testing_support::priceBannerText(page); }
    QString checkMessage(ReprisePage* page)
    {
        click(page->findChild<QToolButton*>("checkButton"));
        const QString text = waitForDialogText();
        closeDialogs();
        return text;
    }
    void leave(ReprisePage* page)
    {
        click(page->findChild<QToolButton*>("leadingButton"));
        QTest::mouseClick(dialogButton(navigator().topModalOverlay(), QStringLiteral("Retour")), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return dhlPage(); }, 3000));
    }

    // The stored value at a database path; null when nothing is there.
    boost::json::value stored(const QString& path)
    {
        const boost::json::value* v = &standin->section("database");
        for (const QString& k : path.split(u'/'))
            v = v && v->is_object() ? v->as_object().if_contains(k.toStdString()) : nullptr;
        return v ? *v : boost::json::value();
    }
    QString storedText(const QString& path) { return znt::json::valueAsText(stored(path)); }
    // The body of a GET of `url`.
    static QByteArray fetch(const QString& url)
    {
        QNetworkAccessManager net;
        QNetworkReply* reply = net.get(QNetworkRequest(QUrl(url)));
        (void)QTest::qWaitFor([&] { return reply->isFinished(); }, 10000);
        const QByteArray body = reply->readAll();
        reply->deleteLater();
        return body;
    }

    // Presses the check-mark and "Confirmer", then watches the save chain until the menu is back.
    SaveWalk confirm(ReprisePage* form)
    {
        SaveWalk walk;
        click(form->findChild<QToolButton*>("checkButton"));
        Overlay* confirmation = navigator().topModalOverlay();
        if (!confirmation)
            return walk;
        QTest::mouseClick(dialogButton(confirmation, QStringLiteral("Confirmer")), Qt::LeftButton);
        QPointer<ReprisePage> page = form;
        // The toast and each step of the progress are caught as they are shown, so that a busy
        // machine that polls late misses none of them.
        EventSpy spy([&](QObject* o, QEvent* e) {
            if (auto* t = qobject_cast<Toast*>(o); t && e->type() == QEvent::Show && !walk.toasts.contains(t->text()))
                walk.toasts << t->text();
            if (auto* p = qobject_cast<ProgressOverlay*>(o);
                p && e->type() == QEvent::Paint && (walk.progress.isEmpty() || walk.progress.last() != p->text()))
                walk.progress << p->text();
        });
        auto watch = [&] {
            if (page && page->qrDialog())
                walk.qrDialogShown = true;
            for (Overlay* o : navigator().overlays()) {
                if (o->objectName() != QLatin1String("paidContractQuestion") || !o->isOpen())
                    continue;
                walk.paidContractQuestions << o->findChild<QLabel*>(QStringLiteral("dialogMessage"))->text();
                QTest::mouseClick(dialogButton(o, QStringLiteral("Remplacer")), Qt::LeftButton);
            }
            for (const QString& m : testing_support::dialogMessages(navigator()))
                if (!walk.messages.contains(m) && !walk.paidContractQuestions.contains(m))
                    walk.messages << m;
        };
        // Generous: the whole chain against the stand-in on a loaded machine.
        walk.menu = QTest::qWaitFor([&] {
            watch();
            return !page && dhlPage() && !walk.toasts.isEmpty();
        }, 90000);
        return walk;
    }
    // The queued mails, by recipient.
    QList<QueuedMail> queuedMails()
    {
        QList<QueuedMail> out;
        for (const boost::json::value& doc : standin->documents().documents("mail")) {
            const QString id = znt::json::toQString(doc.at("name").as_string()).section(u'/', -1);
            const boost::json::object fields = *standin->documents().plainFields("mail", id);
            const boost::json::object& message = fields.at("message").as_object();
            QueuedMail mail{znt::json::valueAsText(fields.at("to").as_array().at(0)),
                            znt::json::valueAsText(message.at("subject")), {}, {}};
            if (const auto* a = message.if_contains("attachments"))
                mail.attachment = znt::json::valueAsText(a->as_array().at(0).at("path"));
            if (const auto* h = message.if_contains("html"))
                mail.html = znt::json::valueAsText(*h);
            out << mail;
        }
        std::sort(out.begin(), out.end(), [](const QueuedMail& a, const QueuedMail& b) { return a.to < b.to; });
        return out;
    }

    QList<QUrl> opened;
};


TEST_F(DhlTradeInFlow, TheAnalystWalksTheDemoTradeInsWithoutWritingAnything)
{
    startApp();
    typeSignIn(QStringLiteral("hugo"), QStringLiteral("Analyste-Demo-2"));
    ASSERT_TRUE(waitForMenu());
    standin->clearLog();

    // Léa, by the waybill of the hint.
    ReprisePage* lea = lookUp("trackingNumberField", QStringLiteral("38 7326 7230"));
    ASSERT_TRUE(lea) << waitForDialogText().toStdString();
    EXPECT_EQ(lea->customer().firstname, QStringLiteral("Léa"));
    EXPECT_EQ(banner(lea), QStringLiteral("0.00 € + 5.00 € = 320.00 €"));
    click(lea->findChild<ToggleSwitch*>("imeiValidSwitch"));
    EXPECT_EQ(banner(lea), QStringLiteral("200.00 € + 5.00 € = 205.00 €"));
    QTest::keyClicks(lea->findChild<QLineEdit*>("supplementField"), QStringLiteral("-15.5"));
    EXPECT_EQ(banner(lea), QStringLiteral("200.00 € + 5.00 € -15.50 € = 189.50 €"));

    // Her label is the stored PDF.
    click(lea->findChild<QPushButton*>("labelButton"));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].toString(), storedText(QStringLiteral("fonaro/users/Lea7qDemoCustomer0000000001/dhl/document")));
    QNetworkAccessManager net;
    QNetworkReply* reply = net.get(QNetworkRequest(opened[0]));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 5000));
    EXPECT_TRUE(reply->readAll().startsWith("%PDF"));
    reply->deleteLater();

    EXPECT_EQ(checkMessage(lea), QStringLiteral("Indique l'état du Face ID pour effectuer la reprise."));
    click(lea->findChild<RadioChoice*>("faceIdGood"));
    click(lea->findChild<QToolButton*>("checkButton"));
    Overlay* confirmation = navigator().topModalOverlay();
    ASSERT_TRUE(confirmation);
    EXPECT_EQ(waitForDialogText(), QStringLiteral("Es-tu certain de vouloir effectuer la reprise ?"));
    QTest::mouseClick(dialogButton(confirmation, QStringLiteral("Annuler")), Qt::LeftButton);
    QTest::qWait(1);
    EXPECT_EQ(current(), lea);
    EXPECT_FALSE(lea->isSaving());
    leave(lea);

    // Joris, by his IMEI.
    ReprisePage* joris = lookUp("imeiLookupField", QStringLiteral("352094087654320"));
    ASSERT_TRUE(joris) << waitForDialogText().toStdString();
    EXPECT_EQ(joris->customer().firstname, QStringLiteral("Joris"));
    EXPECT_EQ(banner(joris), QStringLiteral("0.00 € + 10.00 € = 460.00 €"));
    leave(joris);

    // Emma's iPhone 14 Pro is worth less than its Face ID.
    ReprisePage* emma = lookUp("trackingNumberField", QStringLiteral("4419087725"));
    ASSERT_TRUE(emma) << waitForDialogText().toStdString();
    click(emma->findChild<ToggleSwitch*>("imeiValidSwitch"));
    click(emma->findChild<RadioChoice*>("faceIdReplace"));
    EXPECT_EQ(banner(emma), QStringLiteral("-170.00 €"));
    EXPECT_EQ(checkMessage(emma), QStringLiteral("L'appareil n'a plus de valeur."));
    leave(emma);

    // The entry naming no record and the one without separator.
    for (const char* waybill : {"9988776655", "7000000007"}) {
        EXPECT_FALSE(lookUp("trackingNumberField", QString::fromLatin1(waybill)));
        EXPECT_EQ(waitForDialogText(), QStringLiteral("Une erreur s'est produite lors de la récupération des données du client."));
        closeDialogs();
    }

    for (const auto& r : standin->log())
        EXPECT_EQ(r.method, "GET") << r.path.toStdString(); // nothing written anywhere
}

// Léa's parcel trade-in saved as the README walks it: her contract replaces the one she signed
// at Namur, whose stamped copy is filed under the parcel trade-ins.
TEST_F(DhlTradeInFlow, ConfirmingLeasTradeInStoresHerContractFilesHerOlderOneAndQueuesThreeMails)
{
    startApp();
    typeSignIn(QStringLiteral("hugo"), QStringLiteral("Analyste-Demo-2"));
    ASSERT_TRUE(waitForMenu());
    const QString lea = QStringLiteral("Lea7qDemoCustomer0000000001");
    const QString older = QStringLiteral("S-202402-0031");
    ASSERT_EQ(storedText(QStringLiteral("fonaro/users/") + lea + QStringLiteral("/contractID")), older);
    const QString olderRow = QStringLiteral("ravelin/pdv/pdv-namur/contracts/") + older;
    ASSERT_TRUE(stored(olderRow).is_object());
    const QString olderPdf = QStringLiteral("contracts/pdv-namur/") + older + QStringLiteral(".pdf");
    ASSERT_TRUE(standin->storage().file(kBucket, olderPdf).has_value());
    // Stored by its sales point before addresses carried their file's token.
    ASSERT_FALSE(storedText(olderRow + QStringLiteral("/fileURL")).contains(QStringLiteral("token=")));

    ReprisePage* form = lookUp("trackingNumberField", QStringLiteral("3873267230"));
    ASSERT_TRUE(form) << waitForDialogText().toStdString();
    click(form->findChild<ToggleSwitch*>("imeiValidSwitch"));
    click(form->findChild<RadioChoice*>("screenReplace"));
    click(form->findChild<RadioChoice*>("borderGood"));
    click(form->findChild<RadioChoice*>("faceIdGood"));
    const double price = form->customer().phone_value.value_or(0);
    EXPECT_EQ(price, 205.0);
    const SaveWalk walk = confirm(form);
    ASSERT_TRUE(walk.menu) << walk.messages.join(u'|').toStdString();
    EXPECT_TRUE(walk.messages.isEmpty()) << walk.messages.join(u'|').toStdString();
    // A transfer of the older contract was made: asked first, the walk answered "Remplacer".
    ASSERT_EQ(walk.paidContractQuestions.size(), 1);
    EXPECT_TRUE(walk.paidContractQuestions[0].contains(QStringLiteral("Contrat ") + older + QStringLiteral(" :")))
        << walk.paidContractQuestions[0].toStdString();
    EXPECT_TRUE(walk.qrDialogShown);
    EXPECT_EQ(walk.toasts, QStringList{QStringLiteral("Reprise effectuée !")});
    ASSERT_FALSE(walk.progress.isEmpty());
    EXPECT_EQ(walk.progress.last(), QStringLiteral("100.0 %"));

    // The new contract, drawn from the counter, with its due transfer, and Léa pointing at it.
    const QString number = storedText(QStringLiteral("ravelin/contracts_number_buyback"));
    EXPECT_NE(number, QStringLiteral("S-202402-0153"));
    const QString row = QStringLiteral("ravelin/pdv/0000-dhl/contracts/") + number;
    EXPECT_EQ(storedText(row + QStringLiteral("/customerID")), lea);
    EXPECT_EQ(storedText(row + QStringLiteral("/employee")), QStringLiteral("hugo"));
    EXPECT_EQ(storedText(QStringLiteral("fonaro/users/") + lea + QStringLiteral("/contractID")), number);
    EXPECT_EQ(storedText(row + QStringLiteral("/original_contractID")), older);
    EXPECT_FALSE(storedText(QStringLiteral("fonaro/users/") + lea + QStringLiteral("/sponsorship_code_parent")).isEmpty());
    const boost::json::value transfers = stored(row + QStringLiteral("/virements"));
    ASSERT_TRUE(transfers.is_object() && transfers.as_object().size() == 1) << znt::json::toJson(transfers);
    EXPECT_EQ(znt::json::toJson(transfers.as_object().begin()->value().at("amount")), "205.0");
    const QString fileUrl = storedText(row + QStringLiteral("/fileURL"));
    EXPECT_TRUE(fetch(fileUrl).startsWith("%PDF")) << fileUrl.toStdString();

    // The older contract: gone from Namur with its PDF, filed with its stamped copy; the payment
    // made stays made, the one due is cancelled.
    EXPECT_TRUE(stored(olderRow).is_null());
    EXPECT_FALSE(standin->storage().file(kBucket, olderPdf).has_value());
    const QString filed = QStringLiteral("ravelin/pdv/0000-dhl/contracts_expired/") + older;
    EXPECT_EQ(storedText(filed + QStringLiteral("/new_contractID")), number);
    EXPECT_EQ(storedText(filed + QStringLiteral("/virements/7a1c0031-d9b2-11ee-9c1e-0242ac120002/state")), QStringLiteral("1"));
    EXPECT_EQ(storedText(filed + QStringLiteral("/virements/7a1c0032-d9b2-11ee-9c1e-0242ac120002/state")), QStringLiteral("-1"));
    const QString copyUrl = storedText(filed + QStringLiteral("/fileURL"));
    EXPECT_TRUE(copyUrl.contains(QStringLiteral("contracts%2F0000-dhl%2Fexpired%2F") + older)) << copyUrl.toStdString();
    QTemporaryDir dir;
    QFile copy(dir.filePath(QStringLiteral("copy.pdf")));
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write(fetch(copyUrl));
    copy.close();
    QPdfDocument document;
    ASSERT_EQ(document.load(copy.fileName()), QPdfDocument::Error::None);
    EXPECT_TRUE(document.getAllText(0).text().simplified().contains(QStringLiteral("CONTRAT N°") + number));

    // The queue: her contract (its attachment serves the stored PDF), the voucher request to the
    // partner, the news for the owner of the code she used.
    const QList<QueuedMail> mails = queuedMails();
    ASSERT_EQ(mails.size(), 3);
    EXPECT_EQ(mails[0].to, QStringLiteral("lea.dubois@example.com"));
    EXPECT_EQ(mails[0].attachment, fileUrl);
    EXPECT_TRUE(mails[0].subject.contains(number)) << mails[0].subject.toStdString();
    EXPECT_EQ(mails[1].to, QStringLiteral("maxime.renson@example.com"));
    EXPECT_EQ(mails[2].to, znt::json::valueAsText(settings.at("partner_voucher_mailboxes").as_array().at(0))); // the partner
    EXPECT_EQ(storedText(QStringLiteral("fonaro/sponsorship/sponsorship_codes/5f1c0a4e-d9b2-11ee-9c1e-0242ac120002/children/") + lea
                         + QStringLiteral("/state")),
              QStringLiteral("1"));

    // Every address the trade-in stored or queued carries its own file's random token, names
    // no generation, and serves its file only with that token.
    const QRegularExpression version4(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    const QString qrUrl = storedText(QStringLiteral("fonaro/users/") + lea + QStringLiteral("/qr_code_png"));
    QStringList tokens;
    for (const QString& address : {fileUrl, qrUrl, copyUrl, mails[0].attachment}) {
        SCOPED_TRACE(address.toStdString());
        QUrl url(address);
        QUrlQuery query(url);
        const QString token = query.queryItemValue(QStringLiteral("token"));
        EXPECT_TRUE(version4.match(token).hasMatch());
        EXPECT_FALSE(query.hasQueryItem(QStringLiteral("generation")));
        if (!tokens.contains(token))
            tokens << token;
        EXPECT_FALSE(fetch(address).contains("Permission denied"));
        query.removeAllQueryItems(QStringLiteral("token"));
        url.setQuery(query);
        EXPECT_TRUE(fetch(url.toString()).contains("Permission denied"));
    }
    EXPECT_EQ(tokens.size(), 3) << "the contract, the QR image and the stamped copy, each its own";
}

// Daan's first contract, in Dutch: nothing to file, no voucher, and his referrer, whose bank
// details lack the IBAN, is asked for them in English.
TEST_F(DhlTradeInFlow, ConfirmingDaansFirstTradeInAsksHisReferrerForTheMissingBankDetails)
{
    startApp();
    typeSignIn(QStringLiteral("hugo"), QStringLiteral("Analyste-Demo-2"));
    ASSERT_TRUE(waitForMenu());
    const QString daan = QStringLiteral("Daan3DemoCustomer0000000019");

    ReprisePage* form = lookUp("trackingNumberField", QStringLiteral("6622019384"));
    ASSERT_TRUE(form) << waitForDialogText().toStdString();
    click(form->findChild<ToggleSwitch*>("imeiValidSwitch"));
    click(form->findChild<RadioChoice*>("screenGood"));
    click(form->findChild<RadioChoice*>("borderGood"));
    const SaveWalk walk = confirm(form);
    ASSERT_TRUE(walk.menu) << walk.messages.join(u'|').toStdString();
    EXPECT_TRUE(walk.messages.isEmpty()) << walk.messages.join(u'|').toStdString();
    EXPECT_TRUE(walk.paidContractQuestions.isEmpty());
    EXPECT_EQ(walk.toasts, QStringList{QStringLiteral("Reprise effectuée !")});

    const QString number = storedText(QStringLiteral("fonaro/users/") + daan + QStringLiteral("/contractID"));
    const QString row = QStringLiteral("ravelin/pdv/0000-dhl/contracts/") + number;
    EXPECT_EQ(storedText(row + QStringLiteral("/customerID")), daan);
    EXPECT_TRUE(stored(row + QStringLiteral("/original_contractID")).is_null());
    const QList<QueuedMail> mails = queuedMails();
    ASSERT_EQ(mails.size(), 2);
    EXPECT_EQ(mails[0].to, QStringLiteral("daan.wouters@example.be"));
    EXPECT_FALSE(mails[0].attachment.isEmpty());
    // Paid by bank transfer: his contract mail says nothing of spending a voucher.
    EXPECT_TRUE(mails[0].html.contains(QStringLiteral("Daan"))) << mails[0].html.toStdString();
    EXPECT_FALSE(mails[0].html.contains(QStringLiteral("waardebon"))) << mails[0].html.toStdString();
    EXPECT_EQ(mails[1].to, QStringLiteral("oliver.bennett@example.co.uk"));
    EXPECT_EQ(mails[1].subject, QStringLiteral("Congratulations, your Pivra referral code has been used!"));
}

} // namespace
