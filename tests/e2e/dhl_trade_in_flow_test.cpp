#include "app_fixture.h"
#include "support/gui_helpers.h"

#include "gui/menu/menu_page.h"
#include "gui/pages/pivra/dhl/dhl_page.h"
#include "gui/pages/pivra/dhl/radio_choice.h"
#include "gui/pages/pivra/dhl/reprise_page.h"
#include "gui/tools/dialogs.h"
#include "gui/tools/navigator.h"
#include "gui/tools/overlay.h"
#include "gui/tools/spinner.h"
#include "gui/tools/toggle_switch.h"
#include "gui/tools/url_launcher.h"

#include <gtest/gtest.h>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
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
    QTest::mouseClick(dialogButton(confirmation, QStringLiteral("Confirmer")), Qt::LeftButton);
    EXPECT_EQ(waitForDialogText(),
              QStringLiteral("L'enregistrement de la reprise n'est pas encore disponible : rien n'a été enregistré."));
    closeDialogs();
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

} // namespace
