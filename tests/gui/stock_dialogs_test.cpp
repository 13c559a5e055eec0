#include "support/gui_helpers.h"
#include "support/local_zone.h"
#include "support/stock_helpers.h"

#include "gui/pages/stock/stock_dialogs.h"
#include "gui/tools/dialogs.h"
#include "gui/tools/main_window.h"
#include "gui/tools/navigator.h"
#include "util/global_values.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>

namespace {

using namespace znt::gui;
using testing_support::clickCell;
using testing_support::clickTitle;
using testing_support::columnTexts;
using testing_support::sortArrow;
using testing_support::tableIn;

znt::InOutDevicePtr device(const char* imei, const char* brand)
{
    auto d = std::make_shared<znt::InOutDevice>();
    d->imei = QString::fromUtf8(imei);
    d->brand = QString::fromUtf8(brand);
    d->model = QStringLiteral("M");
    return d;
}

znt::DeviceOperationPtr row(const char* imei, int day)
{
    auto r = std::make_shared<znt::DeviceOperation>();
    r->type = QStringLiteral("IN");
    r->user = QStringLiteral("tom");
    r->imei = QString::fromUtf8(imei);
    r->creationDate = znt::DateTime::local(2024, 3, day, 9, 15);
    return r;
}

class StockDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        znt::globals().screenWidth = 1000;
        znt::globals().screenHeight = 700;
        window.resize(1000, 700);
        page = new QWidget;
        window.navigator()->replace(page);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override
    {
        znt::globals().screenWidth.reset();
        znt::globals().screenHeight.reset();
    }
    static bool closed(const OverlayHandle& d) { return !d || !d->isOpen(); }
    void pressEnter()
    {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTest::qWait(10);
    }

    testing_support::LocalZone zone;
    MainWindow window;
    QWidget* page = nullptr;
};

TEST_F(StockDialogs, DeviceListStartsMarkedDescendingSortsAscendingAtTheFirstTapAndCopies)
{
    znt::InOutOperation op;
    *op.devices = {device("356938035643809", "Samsung"), device("013977000272744", "Apple"), device("F2LX", "Apple")};
    OverlayHandle dialog = showDialogInOutDevices(page, op);
    auto* table = tableIn<znt::InOutDevice>(dialog, QStringLiteral("deviceTable"));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->size(), QSize(800, 420)); // 80 % by 60 % of the screen
    EXPECT_EQ(sortArrow(table), "1:down");
    EXPECT_EQ(columnTexts(table, 1), (QStringList{"356938035643809", "013977000272744", "F2LX"})); // unsorted
    clickTitle(table, 1);
    EXPECT_EQ(sortArrow(table), "1:up");
    EXPECT_EQ(columnTexts(table, 1), (QStringList{"013977000272744", "356938035643809", "F2LX"}));

    clickCell(table, 1, 2);
    QTest::qWait(10);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Samsung"));
    EXPECT_EQ(testing_support::shownToast(window.navigator()), QStringLiteral("Copié dans le presse papier :\nSamsung"));
    pressEnter();
    EXPECT_TRUE(closed(dialog));

    // A movement without devices opens an empty list; "OK" closes it.
    dialog = showDialogInOutDevices(page, znt::InOutOperation());
    EXPECT_EQ(tableIn<znt::InOutDevice>(dialog, QStringLiteral("deviceTable"))->model()->rowCount(), 0);
    QTest::mouseClick(dialogButton(dialog, QStringLiteral("OK")), Qt::LeftButton);
    EXPECT_TRUE(closed(dialog));
}

TEST_F(StockDialogs, MissingBalancesTitledOnlyOnRequestNewestFirstAtTheFirstTap)
{
    for (bool withTitle : {false, true}) {
        OverlayHandle dialog = showDialogDevicesOperationCounters(page, {row("A", 2), row("B", 9), row("C", 5)}, withTitle);
        auto* table = tableIn<znt::DeviceOperation>(dialog, QStringLiteral("deviceOperationTable"));
        ASSERT_TRUE(table);
        QStringList labels;
        for (QLabel* l : dialog->findChildren<QLabel*>())
            if (!table->isAncestorOf(l) && !l->text().isEmpty())
                labels << l->text();
        EXPECT_EQ(labels, withTitle ? QStringList{"ÉQUILIBRES MANQUANTS"} : QStringList{});
        EXPECT_EQ(sortArrow(table), "4:up");
        EXPECT_EQ(columnTexts(table, 5), (QStringList{"A", "B", "C"}));
        clickTitle(table, 4);
        EXPECT_EQ(columnTexts(table, 4), (QStringList{"09/03/2024 à 09:15", "05/03/2024 à 09:15", "02/03/2024 à 09:15"}));
        pressEnter();
        EXPECT_TRUE(closed(dialog));
    }
}

TEST_F(StockDialogs, SameTypeRefusalShowsItsMessageAboveTheOneRow)
{
    OverlayHandle dialog = showDialogErrorDeviceAlreadyOperationType(page, row("490154203237518", 3));
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("sameTypeMessage"))->text(),
              QStringLiteral("Cet IMEI possède déjà une opération du même type. Il ne peut pas rentrer au sortir du stock "
                             "deux fois de suite."));
    auto* table = tableIn<znt::DeviceOperation>(dialog, QStringLiteral("deviceOperationTable"));
    EXPECT_EQ(table->model()->rowCount(), 1);
    EXPECT_EQ(columnTexts(table, 1), QStringList{"IN"});
    pressEnter();
    EXPECT_TRUE(closed(dialog));
}

} // namespace
