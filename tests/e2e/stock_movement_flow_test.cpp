/*
 * End-to-end walk through the repairer's OperationsInOutPage. After signing in, the test reads the
 * balances table and fills the type, person and task fields. It then submits codes through the
 * IMEI field one at a time, waiting until lookupsInFlight is zero before checking the device
 * listed last, the toast and the same-type dialog. A final code is submitted and validated at
 * once, and the single stock write is checked for the devices it stores. The test assigns page
 * before using any helper, since each helper dereferences it.
 */
#include "app_fixture.h"
#include "support/gui_helpers.h"
#include "support/stock_helpers.h"

#include "gui/menu/menu_page.h"
#include "gui/pages/stock/operations_in_out/operations_in_out_page.h"
#include "gui/tools/navigator.h"
#include "gui/tools/overlay.h"
#include "gui/tools/toast.h"
#include "json/json_value.h"

#include <gtest/gtest.h>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

using namespace znt::gui;
using testing_support::AppTest;

// The repairer's walk through the demo's stock movements, with the codes the README lists.
class StockMovementFlow : public AppTest {
protected:
    OperationsInOutPage* page = nullptr;

    // The click gives the field focus; Return submits the typed code.
    void submit(const QString& code)
    {
        QLineEdit* field = page->imeiField();
        QTest::mouseClick(field, Qt::LeftButton);
        typeText(field, code);
        QTest::keyClick(field, Qt::Key_Return);
    }
    // Waits up to 10 seconds for all device lookups to finish.
    bool settled() { return QTest::qWaitFor([&] { return page->lookupsInFlight() == 0; }, 10000); }
    std::optional<QString> toast() const { return testing_support::shownToast(&navigator()); }
    // Closes every toast, so a toast checked afterwards comes from the next scan.
    void clearToast()
    {
        for (Toast* t : navigator().findChildren<Toast*>())
            t->close();
    }
    bool sameTypeDialogShown() const
    {
        for (Overlay* o : navigator().overlays())
            if (o->isOpen() && o->findChild<QLabel*>(QStringLiteral("sameTypeMessage")))
                return true;
        return false;
    }
    // Gives "imei|brand|model", with empty parts for missing values, for example
    // "353328119999991||" after a failed lookup. The scanned list must not be empty.
    QString lastListed() const
    {
        const znt::InOutDevicePtr& d = page->scannedDevices().back();
        return d->imei.value_or(QString()) + QLatin1Char('|') + d->brand.value_or(QString()) + QLatin1Char('|') +
               d->model.value_or(QString());
    }
};

TEST_F(StockMovementFlow, TheReadmeCodesOnTheRepairersHomePage)
{
    startApp();
    typeSignIn(QStringLiteral("ines"), QStringLiteral("Reparateur-Demo-3"));
    MenuPage* menu = waitForMenu();
    ASSERT_TRUE(menu);
    page = qobject_cast<OperationsInOutPage*>(menu->page());
    ASSERT_TRUE(page);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->balancesTable() != nullptr; }, 10000));
    // Column 1 holds the names and column 2 the counts, in the order the table shows them.
    EXPECT_EQ(testing_support::columnTexts(page->balancesTable(), 1), (QStringList{"tom", "sarah", "Tom", "karim", "julie"}));
    EXPECT_EQ(testing_support::columnTexts(page->balancesTable(), 2), (QStringList{"7", "4", "4", "2", "1"}));

    for (auto [field, text] : {std::pair{page->typeField(), "IN"}, {page->personField(), "ines"}, {page->taskField(), "tri"}}) {
        QTest::mouseClick(field, Qt::LeftButton);
        typeText(field, QString::fromLatin1(text));
    }
    struct Scan {
        const char* code;
        const char* listed; // the device listed last afterwards
        const char* toast;
        bool sameType;
    };
    // For each code: the device that must be listed last afterwards, the expected toast (null when
    // it is not checked) and whether the same-type dialog must be open. A refused code leaves the
    // previous device last in the list.
    const Scan scans[] = {
        {"3520 9811 8840 287", "352098118840287|Samsung|Galaxy S21", nullptr, false},
        {"352098118840287", "352098118840287|Samsung|Galaxy S21", "Cet IMEI a déjà été scanné !", false},
        {"354856109302288", "352098118840287|Samsung|Galaxy S21", nullptr, true},
        {"D4SC7ZJF6Y6M", "D4SC7ZJF6Y6M|Apple|iPad Air (4e génération)", nullptr, false},
        {"12345", "D4SC7ZJF6Y6M|Apple|iPad Air (4e génération)", "L'IMEI indiqué est invalide !", false},
        {"353328119999991", "353328119999991||", "Erreur lors de la récupération des informations de l'appareil sur NSYS", false},
    };
    for (const Scan& s : scans) {
        clearToast();
        submit(QString::fromUtf8(s.code));
        ASSERT_TRUE(settled());
        // A short pause lets the toast or dialog that follows a settled lookup appear.
        QTest::qWait(10);
        EXPECT_EQ(lastListed(), QString::fromUtf8(s.listed)) << s.code;
        if (s.toast) {
            EXPECT_EQ(toast(), QString::fromUtf8(s.toast)) << s.code;
        }
        EXPECT_EQ(sameTypeDialogShown(), s.sameType) << s.code;
        // Closes dialogs such as the same-type one before the next code is submitted.
        closeDialogs();
    }

    // The code NSYS answers after 3 seconds, then "Valider" at once: stored too.
    submit(QStringLiteral("352098117980761"));
    // Clicked while the last lookup is still pending, without waiting for settled.
    QTest::mouseClick(page->validateButton(), Qt::LeftButton);
    // Waits up to 15 seconds for the page to leave the menu, which shows the validation went
    // through.
    ASSERT_TRUE(QTest::qWaitFor([&] { return current() != menu; }, 15000));
    QList<standin::LoggedRequest> writes;
    for (const standin::LoggedRequest& r : databaseWrites())
        if (r.path.startsWith(QStringLiteral("/zntools/stock/")))
            writes << r;
    ASSERT_EQ(writes.size(), 1);
    const boost::json::value body = znt::json::parse(writes[0].body);
    QStringList stored;
    for (const auto& d : body.at("devices").as_object())
        stored << znt::json::toQString(d.value().at("imei").as_string());
    // The stored order must match the scan order, and refused codes must be absent.
    EXPECT_EQ(stored, (QStringList{"352098118840287", "D4SC7ZJF6Y6M", "353328119999991", "352098117980761"}));
}

} // namespace
