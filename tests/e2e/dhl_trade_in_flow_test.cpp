#include "app_fixture.h"
#include "support/gui_helpers.h"
#include "support/printers.h"
#include "standin/document_store.h"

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
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

using namespace znt::gui;
using testing_support::AppTest;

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

    QList<QUrl> opened;
};

// What an operator sees while the save chain of a confirmed form runs, until the menu is back.
struct SaveWalk {
    bool qrDialogShown = false;
    QStringList progress; // each shown percentage, in order
    QStringList toasts;
    QStringList messages;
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
    EXPECT_EQ(opened[0].toString(), standin->baseUrl() + QStringLiteral("v0/b/znt-demo.appspot.com/o/labels%2F3873267230.pdf?alt=media"));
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

TEST_F(DhlTradeInFlow, ConfirmingLeasTradeInStoresHerContractQueuesItsMailsAndReturnsToTheMenu)
{
    startApp();
    typeSignIn(QStringLiteral("hugo"), QStringLiteral("Analyste-Demo-2"));
    ASSERT_TRUE(waitForMenu());
    const QString lea = QStringLiteral("Lea7qDemoCustomer0000000001");

    ReprisePage* form = lookUp("trackingNumberField", QStringLiteral("3873267230"));
    ASSERT_TRUE(form) << waitForDialogText().toStdString();
    click(form->findChild<ToggleSwitch*>("imeiValidSwitch"));
    click(form->findChild<RadioChoice*>("screenReplace"));
    click(form->findChild<RadioChoice*>("borderGood"));
    click(form->findChild<RadioChoice*>("faceIdGood"));
    const double price = form->customer().phone_value.value_or(0);
    EXPECT_EQ(price, 205.0);
    click(form->findChild<QToolButton*>("checkButton"));
    Overlay* confirmation = navigator().topModalOverlay();
    ASSERT_TRUE(confirmation);
    QTest::mouseClick(dialogButton(confirmation, QStringLiteral("Confirmer")), Qt::LeftButton);

    SaveWalk walk;
    QPointer<ReprisePage> page = form;
    auto watch = [&] {
        if (page && page->qrDialog())
            walk.qrDialogShown = true;
        if (page)
            if (auto* p = page->findChild<ProgressOverlay*>(); p && p->isVisible() && (walk.progress.isEmpty() || walk.progress.last() != p->text()))
                walk.progress << p->text();
        for (Toast* t : navigator().findChildren<Toast*>())
            if (t->isVisible() && !walk.toasts.contains(t->text()))
                walk.toasts << t->text();
        for (const QString& m : testing_support::dialogMessages(navigator()))
            if (!walk.messages.contains(m))
                walk.messages << m;
    };
    // Generous: the whole chain against the stand-in on a loaded machine.
    ASSERT_TRUE(QTest::qWaitFor([&] { watch(); return !page && dhlPage() && walk.toasts.contains(QStringLiteral("Reprise effectuée !")); }, 90000))
        << walk.messages.join(u'|').toStdString();
    EXPECT_TRUE(walk.messages.isEmpty()) << walk.messages.join(u'|').toStdString();
    EXPECT_TRUE(walk.qrDialogShown);
    ASSERT_FALSE(walk.progress.isEmpty());
    EXPECT_EQ(walk.progress.last(), QStringLiteral("100.0 %"));

    // The new contract, drawn from the counter, with its due transfer, and Léa pointing at it.
    const QString number = storedText(QStringLiteral("ravelin/contracts_number_buyback"));
    EXPECT_NE(number, QStringLiteral("S-202402-0153"));
    const QString row = QStringLiteral("ravelin/pdv/0000-dhl/contracts/") + number;
    EXPECT_EQ(storedText(row + QStringLiteral("/customerID")), lea);
    EXPECT_EQ(storedText(row + QStringLiteral("/employee")), QStringLiteral("hugo"));
    EXPECT_EQ(storedText(QStringLiteral("fonaro/users/") + lea + QStringLiteral("/contractID")), number);
    const boost::json::value transfers = stored(row + QStringLiteral("/virements"));
    ASSERT_TRUE(transfers.is_object() && transfers.as_object().size() == 1) << znt::json::toJson(transfers);
    EXPECT_EQ(znt::json::toJson(transfers.as_object().begin()->value().at("amount")), "205.0");
    const QString fileUrl = storedText(row + QStringLiteral("/fileURL"));
    EXPECT_TRUE(fetch(fileUrl).startsWith("%PDF")) << fileUrl.toStdString();

    // The queue: her contract (its attachment serves the stored PDF), the voucher request to the
    // partner, the news for the owner of the code she used.
    QStringList to;
    QString attachment;
    for (const boost::json::value& doc : standin->documents().documents("mail")) {
        const QString id = znt::json::toQString(doc.at("name").as_string()).section(u'/', -1);
        const boost::json::object fields = *standin->documents().plainFields("mail", id);
        to << znt::json::valueAsText(fields.at("to").as_array().at(0));
        if (const auto* a = fields.at("message").as_object().if_contains("attachments"))
            attachment = znt::json::valueAsText(a->as_array().at(0).at("path"));
    }
    to.sort();
    EXPECT_EQ(to, (QStringList{"lea.dubois@example.com", "maxime.renson@example.com", "operations@partner.example"}));
    EXPECT_EQ(attachment, fileUrl);
}

} // namespace
