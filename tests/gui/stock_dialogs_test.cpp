/*
 * Tests the three stock dialogs, each opened over an empty page in a 1000 by 700 main window: a
 * movement's device list, the missing-balances list and the same-type refusal. Each test opens a
 * dialog through its show function and finds its table by object name with the support helpers. It
 * then checks sort arrows, column texts, the clipboard or labels. Finally it closes the dialog
 * with Enter or its OK button and checks that the handle reports closed. The fixture sets the
 * global screen size before each test and resets it after, because the dialog table size is
 * checked against those values.
 */
#include "support/gui_helpers.h"
#include "support/local_zone.h"
#include "support/stock_helpers.h"

#include "gui/pages/stock/stock_dialogs.h"
#include "gui/tools/dialogs.h"
#include "gui/tools/main_window.h"
#include "gui/tools/navigator.h"
#include "gui/tools/table/table_delegate.h"
#include "gui/tools/table/table_model.h"
#include "util/global_values.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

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

// Builds an "IN" operation by "tom" on the given day of March 2024 at 09:15, so rows differ only
// by day; day 9 shows as "09/03/2024 à 09:15".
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
        // Set before any dialog opens: the device table is expected at 800 by 420, which is 80 %
        // and 60 % of these two values.
        znt::globals().screenWidth = 1000;
        znt::globals().screenHeight = 700;
        window.resize(1000, 700);
        page = new QWidget;
        window.navigator()->replace(page);
        window.show();
        // An assertion here stops the test, since key presses and clicks need a window that is
        // exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override
    {
        // Reset so the screen size set for this test does not carry into later tests.
        znt::globals().screenWidth.reset();
        znt::globals().screenHeight.reset();
    }
    // A handle that has become null counts as closed too, so the check holds however the dialog
    // goes away.
    static bool closed(const OverlayHandle& d) { return !d || !d->isOpen(); }
    void pressEnter()
    {
        // The key goes to whichever widget holds focus, so this also checks that the dialog took
        // focus. The short wait lets the close be processed.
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
    // The arrow starts on column 1 pointing down while the rows keep the given order. The first
    // title click flips the arrow to up and sorts: "013…" before "356…" before "F2LX".
    EXPECT_EQ(sortArrow(table), "1:down");
    EXPECT_EQ(columnTexts(table, 1), (QStringList{"356938035643809", "013977000272744", "F2LX"})); // unsorted
    clickTitle(table, 1);
    EXPECT_EQ(sortArrow(table), "1:up");
    EXPECT_EQ(columnTexts(table, 1), (QStringList{"013977000272744", "356938035643809", "F2LX"}));

    // After that sort, row 1 is the Samsung device, so the cell clicked is its brand. The wait
    // lets the copy and the toast happen.
    clickCell(table, 1, 2);
    QTest::qWait(10);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Samsung"));
    EXPECT_EQ(testing_support::shownToast(window.navigator()), QStringLiteral("Copié dans le presse papier :\nSamsung"));
    pressEnter();
    EXPECT_TRUE(closed(dialog));

    // A movement without devices opens an empty list; "OK" closes it.
    dialog = showDialogInOutDevices(page, znt::InOutOperation());
    // A default operation has no devices, so the table has zero rows.
    EXPECT_EQ(tableIn<znt::InOutDevice>(dialog, QStringLiteral("deviceTable"))->model()->rowCount(), 0);
    QTest::mouseClick(dialogButton(dialog, QStringLiteral("OK")), Qt::LeftButton);
    EXPECT_TRUE(closed(dialog));
}

TEST_F(StockDialogs, MissingBalancesTitledOnlyOnRequestNewestFirstAtTheFirstTap)
{
    // The same checks run once without the title and once with it.
    for (bool withTitle : {false, true}) {
        OverlayHandle dialog = showDialogDevicesOperationCounters(page, {row("A", 2), row("B", 9), row("C", 5)}, withTitle);
        auto* table = tableIn<znt::DeviceOperation>(dialog, QStringLiteral("deviceOperationTable"));
        ASSERT_TRUE(table);
        QStringList labels;
        // Only non-empty labels outside the table are gathered, so the title is the one label
        // expected.
        for (QLabel* l : dialog->findChildren<QLabel*>())
            if (!table->isAncestorOf(l) && !l->text().isEmpty())
                labels << l->text();
        EXPECT_EQ(labels, withTitle ? QStringList{"ÉQUILIBRES MANQUANTS"} : QStringList{});
        // Column 4 starts with an up arrow but the rows are left in the given order A, B, C. The
        // first click on that title sorts newest first: days 9, 5, 2.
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
    // The refusal lists exactly the one operation passed in.
    EXPECT_EQ(table->model()->rowCount(), 1);
    EXPECT_EQ(columnTexts(table, 1), QStringList{"IN"});
    pressEnter();
    EXPECT_TRUE(closed(dialog));
}

// The IMEIs of these dialogs show on one line, as the scan list shows them: in a smaller size
// down to 11 pixels when the column is narrow, else cut at the right.
TEST_F(StockDialogs, EachImeiShowsOnOneLine)
{
    const char* imei = "354856109302288";
    struct Case {
        const char* name;
        std::function<OverlayHandle()> open;
    };
    const Case cases[] = {
        {"same type", [&] { return showDialogErrorDeviceAlreadyOperationType(page, row(imei, 3)); }},
        {"unmatched rows", [&] { return showDialogDevicesOperationCounters(page, {row(imei, 2), row("F2LX1234ABCD", 4)}); }},
        {"unmatched rows, titled", [&] { return showDialogDevicesOperationCounters(page, {row(imei, 2)}, true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OverlayHandle dialog = c.open();
        auto* table = tableIn<znt::DeviceOperation>(dialog, QStringLiteral("deviceOperationTable"));
        ASSERT_TRUE(table);
        QTest::qWait(10);
        QTableView* view = table->view();
        auto* delegate = qobject_cast<TableDelegate*>(view->itemDelegate());
        ASSERT_TRUE(delegate);
        // Model column FirstTextColumn + 4 is text column 5, which cellText reads as the IMEI.
        const int column = TableModel::FirstTextColumn + 4;
        auto shown = [&](int r) {
            QStyleOptionViewItem option;
            option.font = view->font();
            option.rect = view->visualRect(table->model()->index(r, column));
            return delegate->shownText(option, table->model()->index(r, column));
        };
        // A column a little too narrow for the code in the table's size: it would wrap there.
        QFont small = view->font();
        small.setPixelSize(11);
        const int whole = QFontMetrics(view->font()).horizontalAdvance(QString::fromUtf8(imei));
        // This width is midway between the IMEI's width at the view font and at 11 pixels. The
        // code then wraps at full size, as checked below, yet fits once the font is shrunk.
        const int inner = (whole + QFontMetrics(small).horizontalAdvance(QString::fromUtf8(imei))) / 2;
        view->setColumnWidth(column, inner + 20); // the cell's text keeps 10 pixels on each side
        ASSERT_EQ(TableDelegate::elidedLines(QString::fromUtf8(imei), view->font(), inner).size(), 2) << inner;
        for (int r = 0; r < table->model()->rowCount(); ++r) {
            const TableDelegate::ShownText text = shown(r);
            EXPECT_EQ(text.lines, QStringList{table->model()->cellText(r, 5)});
            EXPECT_GE(text.font.pixelSize(), 11);
            EXPECT_LE(text.font.pixelSize(), QFontInfo(view->font()).pixelSize());
            EXPECT_LE(QFontMetrics(text.font).horizontalAdvance(text.lines.value(0)), inner);
        }
        EXPECT_LT(shown(0).font.pixelSize(), QFontInfo(view->font()).pixelSize()); // the IMEI, smaller
        // Too narrow even at 11 pixels: cut at the right.
        view->setColumnWidth(column, QFontMetrics(small).horizontalAdvance(QString::fromUtf8(imei)) + 10);
        const TableDelegate::ShownText cut = shown(0);
        ASSERT_EQ(cut.lines.size(), 1);
        EXPECT_EQ(cut.font.pixelSize(), 11);
        EXPECT_TRUE(cut.lines[0].endsWith(QChar(0x2026))) << cut.lines[0].toStdString();
        // The kept text, minus its ellipsis, is a prefix of the IMEI, so the cut is at the right.
        EXPECT_TRUE(QString::fromUtf8(imei).startsWith(cut.lines[0].chopped(1))) << cut.lines[0].toStdString();
        // Each case's dialog is closed before the next one opens, so the next table lookup finds
        // the new dialog.
        dialog->close();
        QTest::qWait(1);
    }
}

} // namespace
