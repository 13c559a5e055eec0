/*
 * Drives the trade-in form page, ReprisePage, inside a real MainWindow and checks how it presets
 * its grades, keeps the price banner in step with the price inputs, runs its checks and save
 * chain, attaches photos, opens links, navigates back and lays out its info rows. Each test builds
 * a Customer with customerWith or gradedWithoutFaceId and shows it with open(), which replaces the
 * navigator's current page. It then clicks or types through QTest and reads back named children
 * found with part(). The fixture swaps the URL launcher and the file picker for recording lambdas,
 * and tests set ReprisePage's static save hook, so TearDown must reset all three. Dialog texts are
 * read from the navigator's overlays and closed with closeDialogs between steps.
 */
#include "auth/auth.h"
#include "gui/menu/menu_page.h"
#include "gui/pages/pivra/dhl/dhl_page.h"
#include "gui/pages/pivra/dhl/progress_overlay.h"
#include "gui/pages/pivra/dhl/radio_choice.h"
#include "gui/pages/pivra/dhl/reprise_page.h"
#include "gui/tools/app_exit.h"
#include "gui/tools/app_fonts.h"
#include "gui/tools/dialogs.h"
#include "gui/tools/main_window.h"
#include "gui/tools/navigator.h"
#include "gui/tools/open_files_dialog.h"
#include "gui/tools/toast.h"
#include "gui/tools/toggle_switch.h"
#include "gui/tools/url_launcher.h"
#include "support/gui_helpers.h"
#include "support/printers.h"
#include "support/standin_fixture.h"
#include "util/global_values.h"

#include <gtest/gtest.h>
#include <QClipboard>
#include <QCoroTimer>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QTextLayout>
#include <QToolButton>

namespace {

using namespace znt;
using namespace znt::gui;

// Builds a sponsorship code holding only its text and child amount; the banner reads
// amount_children as its bonus term, so usedCode(5) shows as "+ 5.00 €".
SponsorshipCode usedCode(double amount)
{
    SponsorshipCode code;
    code.code = QStringLiteral("MAXIME");
    code.amount_children = amount;
    return code;
}

// A small customer: an iPhone 12 of 128 GB, a flat price table of `entry`, paid by voucher.
Customer customerWith(double entry)
{
    Customer c;
    c.userID = QStringLiteral("u1");
    c.imei = QStringLiteral("353322114455661");
    c.vorlen_name = QStringLiteral("Apple iPhone 12");
    // The storage pair is what the banner's device line appends, giving "Apple iPhone 12 - 128 Go"
    // in TheBannerFollowsOnlyThePriceInputs.
    c.device_info = DeviceInfo{QStringLiteral("ios"), QList<std::pair<QString, QString>>{{QStringLiteral("diskSpaceInt"),
                                                                                          QStringLiteral("128")}}};
    // Every slot of the price table holds `entry`, so whichever slot the page reads for a grade
    // combination, the base price depends on `entry` alone.
    c.all_phone_values = QList<double>(37, entry);
    c.voucher = 0;
    c.iban = QStringLiteral("BE71096123456769");
    // The package number holds a space, an ampersand and an equals sign, so the tracking test can
    // check that it reaches the URL as one percent-encoded query value.
    c.dhl = DHL();
    c.dhl->shipmentTrackingNumber = QStringLiteral("3873267230");
    c.dhl->packageTrackingNumber = QStringLiteral("JD01 46&x=1");
    return c;
}

// A customer whose form reaches the confirmation once the IMEI is confirmed: both grades good,
// a device without Face ID.
Customer gradedWithoutFaceId()
{
    // Both grades are stored, and the model name is outside the Face ID table, so once the IMEI
    // switch is on the check mark goes straight to the confirmation.
    Customer c = customerWith(100);
    c.value_screen = 3;
    c.value_border = 3;
    c.vorlen_name = QStringLiteral("Samsung Galaxy S22");
    return c;
}

class ReprisePageTest : public testing_support::StandinTest {
protected:
    void SetUp() override
    {
        StandinTest::SetUp();
        // Connectivity is forced to Wifi for the test's time; TearDown resets it so a later test
        // does not inherit it.
        globals().connectivityStatus = Connectivity::Wifi;
        // The Auth object is built from the fixture cloud's web API key and shared with every page
        // the test opens.
        auth = std::make_shared<Auth>(cloud->settings().webApiKey);
        analyst.username = "hugo";
        analyst.type = "Analyste";
        // The launcher takes two callbacks: the first answers whether a URL can be opened, records
        // it in `asked` and returns canOpen; the second records the URL in `opened` and reports
        // success. Both store the fully encoded form, so expected URLs compare with their percent
        // escapes.
        setUrlLauncher({[this](const QUrl& u) {
                            asked << u.toString(QUrl::FullyEncoded);
                            return canOpen;
                        },
                        [this](const QUrl& u) {
                            opened << u.toString(QUrl::FullyEncoded);
                            return true;
                        }});
        // The picker records the folder and extension filter it was given and returns `picked`; an
        // empty optional stands for a cancelled dialog, which leaves the photos unchanged.
        setOpenFilesDialog([this](QWidget*, const QString&, const QString& folder,
                                  const QStringList& extensions) -> std::optional<QStringList> {
            pickerFolder = folder;
            pickerExtensions = extensions;
            return picked;
        });
        // The window is sized and exposed before any page opens, so layout, widths and keyboard
        // focus behave as on screen; the ASSERT stops the test if it never shows.
        window.resize(1400, 900);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override
    {
        // Every global hook that SetUp or a test installed is cleared, so no test sees a lambda
        // capturing a previous test's locals.
        setUrlLauncher({});
        setOpenFilesDialog({});
        ReprisePage::setSaveInfos({});
        globals().connectivityStatus.reset();
        // Swapping in a blank widget takes the last form out of the navigator before the base
        // fixture tears down, and qWait(1) lets queued events run first.
        window.navigator()->replace(new QWidget);
        QTest::qWait(1);
        StandinTest::TearDown();
    }

    // Each call replaces whatever page was current, so a test fetches children again from the
    // pointer it gets back and never reuses an earlier page's widgets.
    ReprisePage* open(Customer c)
    {
        auto* page = new ReprisePage(analyst, auth, std::move(c));
        window.navigator()->replace(page);
        QTest::qWait(1);
        return page;
    }
    // Looks a child up by object name and records a non-fatal failure carrying that name when it
    // is absent, so a renamed widget is reported by name before it is used.
    template <typename T>
    static T* part(ReprisePage* page, const char* name)
    {
        T* w = page->findChild<T*>(name);
        EXPECT_TRUE(w) << name;
        return w;
    }
    static RadioChoice* choice(ReprisePage* page, const char* name) { return part<RadioChoice>(page, name); }
    // Clicks 8 pixels in from the left edge at half the widget's height.
    static void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(8, w->height() / 2)); }
    static QString banner(ReprisePage* page) { return testing_support::priceBannerText(page); }
    // Lists the texts of the dialogs currently open on the navigator; it is empty when none is
    // open.
    QStringList messages() const { return testing_support::dialogMessages(*window.navigator()); }
    QString toastText() const
    {
        // Only a visible toast counts, so a toast already hidden from an earlier step reads as
        // empty.
        for (Toast* t : window.navigator()->findChildren<Toast*>())
            if (t->isVisible())
                return t->text();
        return {};
    }
    void closeDialogs()
    {
        // Closes each open overlay, so the next messages() check starts from an empty list.
        for (Overlay* o : window.navigator()->overlays())
            o->close();
        QTest::qWait(1);
    }
    // A picture file of the test's own.
    QString photoFile(int i)
    {
        const QString path = tempDir.filePath(QStringLiteral("photo-%1.png").arg(i));
        // The file is written once and reused, so the same index always gives the same path; the
        // photo test relies on photoFile(0) matching a photo already attached.
        if (!QFile::exists(path)) {
            QImage img(40, 30, QImage::Format_RGB32);
            // The hue steps by 30 degrees per index, wrapping at 360, so nearby indices give
            // images of different colours.
            img.fill(QColor::fromHsv(i * 30 % 360, 200, 200));
            img.save(path);
        }
        return path;
    }

    MainWindow window;
    std::shared_ptr<Auth> auth;
    User analyst;
    // Answer given by the launcher's "can open" callback; tests set it to false to make the
    // platform refuse a label.
    bool canOpen = true;
    QStringList asked, opened;
    // What the file picker returns: a list of paths, or nothing for a cancelled dialog.
    std::optional<QStringList> picked;
    QString pickerFolder;
    QStringList pickerExtensions;
};

TEST_F(ReprisePageTest, StoredGradesAndSupplementPresetTheForm)
{
    // Each case gives the stored screen and border grades, the stored supplement, the names of the
    // choices expected selected, joined by spaces, and the expected supplement text.
    struct Case { std::optional<qint64> screen, border; std::optional<double> added; const char* selected; const char* supplement; };
    // For example, screen 1, border 3 and a supplement of 10 select screenReplace and borderGood
    // and show "10.0"; with no grades nothing is selected, and with no supplement the field is
    // empty.
    const Case cases[] = {
        {1, 3, 10.0, "screenReplace borderGood", "10.0"},
        {2, 2, {}, "screenGood borderGood", ""},
        {{}, {}, -15.5, "", "-15.5"},
    };
    for (const Case& c : cases) {
        Customer customer = customerWith(100);
        customer.value_screen = c.screen;
        customer.value_border = c.border;
        customer.added_price = c.added;
        ReprisePage* page = open(customer);
        QStringList selected;
        // The names are checked in a fixed order, so the joined string does not depend on how the
        // choices sit in the widget tree.
        for (const char* name : {"screenReplace", "screenGood", "borderReplace", "borderGood", "faceIdReplace", "faceIdGood"})
            if (choice(page, name)->isSelected())
                selected << name;
        EXPECT_EQ(selected.join(' '), QString(c.selected));
        EXPECT_EQ(part<QLineEdit>(page, "supplementField")->text(), QString(c.supplement));
        EXPECT_EQ(page->form().basePrice, 0.0); // nothing computed at opening
    }
}

TEST_F(ReprisePageTest, TheBannerFollowsOnlyThePriceInputs)
{
    // Price table of 150, a stored total of 320, a code worth 5, and only the screen graded, so
    // the back grade is missing at opening.
    Customer c = customerWith(150);
    c.phone_value = 320;
    c.sponsorship_code_child = usedCode(5);
    c.value_screen = 3;
    ReprisePage* page = open(c);
    EXPECT_EQ(part<QLabel>(page, "bannerDevice")->text(), QStringLiteral("Apple iPhone 12 - 128 Go"));
    // At opening the banner shows a base of 0.00, the code's 5.00 and the stored 320 as its total,
    // which is not the sum of the two terms.
    EXPECT_EQ(banner(page), QStringLiteral("0.00 € + 5.00 € = 320.00 €"));

    // The lock switch and a missing back grade change nothing.
    click(part<ToggleSwitch>(page, "lockSwitch"));
    click(part<ToggleSwitch>(page, "imeiValidSwitch"));
    EXPECT_EQ(banner(page), QStringLiteral("0.00 € + 5.00 € = 320.00 €"));
    // Choosing the back grade completes the grades, so the base is computed and the total becomes
    // its sum: 120 + 5 = 125.
    click(choice(page, "borderGood"));
    EXPECT_TRUE(choice(page, "borderGood")->isSelected());
    EXPECT_EQ(banner(page), QStringLiteral("120.00 € + 5.00 € = 125.00 €"));

    QLineEdit* supplement = part<QLineEdit>(page, "supplementField");
    QTest::mouseClick(supplement, Qt::LeftButton);
    // Each typed character updates the banner at once: 120 + 5 − 15.5 = 109.5, and both the
    // supplement and the new total are written back into the page's customer.
    QTest::keyClicks(supplement, QStringLiteral("-15.5"));
    EXPECT_EQ(banner(page), QStringLiteral("120.00 € + 5.00 € -15.50 € = 109.50 €"));
    EXPECT_EQ(page->customer().added_price, -15.5);
    EXPECT_EQ(page->customer().phone_value, 109.5);
    supplement->setText(QStringLiteral("15,5")); // the decimal comma of a French keyboard
    EXPECT_EQ(banner(page), QStringLiteral("120.00 € + 5.00 € + 15.50 € = 140.50 €"));
    EXPECT_EQ(page->customer().added_price, 15.5);
    supplement->setText(QStringLiteral("1,234.5")); // a thousands separator is no supplement
    EXPECT_EQ(banner(page), QStringLiteral("120.00 € + 5.00 € = 125.00 €"));
    // A refused text empties added_price instead of keeping the last valid amount, and the banner
    // drops the supplement term.
    EXPECT_FALSE(page->customer().added_price);

    // Face ID to replace: 120 − 180 is kept negative.
    click(choice(page, "faceIdReplace"));
    // −60 + 5 gives −55, so the total is not floored at zero either.
    EXPECT_EQ(banner(page), QStringLiteral("-60.00 € + 5.00 € = -55.00 €"));
}

TEST_F(ReprisePageTest, WithoutBonusOrSupplementTheBannerShowsOneFigure)
{
    Customer c = customerWith(123);
    // No voucher, no sponsorship code and no supplement: the banner collapses to the total alone
    // instead of a sum.
    c.voucher.reset();
    c.value_screen = 3;
    c.value_border = 3;
    c.vorlen_name = QStringLiteral("Samsung Galaxy S22");
    // With no device info, the device line is the model name alone, without a storage suffix.
    c.device_info.reset();
    ReprisePage* page = open(c);
    click(part<ToggleSwitch>(page, "imeiValidSwitch")); // the IMEI switch recomputes
    EXPECT_EQ(banner(page), QStringLiteral("98.40 €"));
    EXPECT_EQ(part<QLabel>(page, "bannerDevice")->text(), QStringLiteral("Samsung Galaxy S22"));
    EXPECT_FALSE(page->findChild<QWidget*>("faceIdGrade")); // not a model of the Face ID table
    EXPECT_EQ(part<QLabel>(page, "lockLabel")->text(), QStringLiteral("Bloqué Google / Samsung ?"));
}

TEST_F(ReprisePageTest, TheCheckMarkShowsTheFirstMessageThenTheConfirmationWhichRunsTheSave)
{
    QList<ReprisePage*> saved;
    // The hook records the page it was given; it receives a QPointer, which becomes null if the
    // page is destroyed while the coroutine waits.
    ReprisePage::setSaveInfos([&](QPointer<ReprisePage> page) -> QCoro::Task<void> {
        saved << page.data();
        co_return;
    });
    Customer c = customerWith(100);
    c.value_screen = 3;
    c.value_border = 3;
    ReprisePage* page = open(c);
    EXPECT_EQ(part<QLabel>(page, "lockLabel")->text(), QStringLiteral("Bloqué iCloud ?"));
    auto* check = part<QToolButton>(page, "checkButton");
    // Clicks the check mark, expects exactly one dialog with the given text, and closes it before
    // the next step.
    auto expectMessage = [&](const QString& expected) {
        click(check);
        EXPECT_EQ(messages(), QStringList{expected});
        closeDialogs();
    };
    // The checks report one problem per click, in a fixed order: an invalid IMEI first, then a
    // device still locked to its account, then a missing Face ID grade. Each is fixed before the
    // next one appears.
    expectMessage(QStringLiteral("L'IMEI est indiqué comme invalide."));
    click(part<ToggleSwitch>(page, "imeiValidSwitch"));
    click(part<ToggleSwitch>(page, "lockSwitch"));
    expectMessage(QStringLiteral("L'appareil est toujours connecté au compte iCloud."));
    click(part<ToggleSwitch>(page, "lockSwitch"));
    expectMessage(QStringLiteral("Indique l'état du Face ID pour effectuer la reprise."));
    click(choice(page, "faceIdGood"));
    EXPECT_TRUE(saved.isEmpty()); // no message saves anything

    click(check);
    Overlay* confirmation = window.navigator()->topModalOverlay();
    ASSERT_TRUE(confirmation);
    EXPECT_EQ(messages(), QStringList{QStringLiteral("Es-tu certain de vouloir effectuer la reprise ?")});
    QTest::mouseClick(dialogButton(confirmation, QStringLiteral("Confirmer")), Qt::LeftButton);
    // The save runs asynchronously after "Confirmer", so the test waits until the hook has run and
    // the page no longer reports itself saving.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !saved.isEmpty() && !page->isSaving(); }, 2000));
    EXPECT_EQ(saved, QList<ReprisePage*>{page}); // once, on this form
    EXPECT_TRUE(messages().isEmpty());           // the confirmation closed
}

// What a new user or a scanner types at once goes into no amount: the form opens with the
// keyboard on no money field, whether the waybill's Return came once or twice.
TEST_F(ReprisePageTest, TheFormOpenedFromTheDhlPageTakesTypedDigitsIntoNoAmount)
{
    // Seeds the backend with a waybill entry and the user record it refers to, so the DHL page's
    // lookup of the typed waybill number finds this customer and opens the form.
    setDatabase(R"({"fonaro":{"dhl":{"3873267230":"uLea | 353322114455661 | Apple iPhone 12"},
        "users":{"uLea":{"userID":"uLea","firstname":"Léa","imei":"353322114455661","vorlen_name":"Apple iPhone 12",
                         "value_screen":3,"value_border":3,"all_phone_values":[0,250,250,250,250,250,250,250,250,250,250,
                         250,250,250,250,250,250,250,250,250,250,250,250,250,250,250,250,250,250,250,250,250,250,250,250,
                         250,250],"voucher":0,"timeline":[]}}}})");
    // Three ways the Return key reaches the app: once on the DHL page, twice there in quick
    // succession, or once more after the form has opened.
    enum class Returns { One, TwoAtOnce, OneMoreOnTheForm };
    for (const Returns returns : {Returns::One, Returns::TwoAtOnce, Returns::OneMoreOnTheForm}) {
        SCOPED_TRACE(int(returns));
        // Opens the menu at index 2, whose inner page the test expects to be the DHL page.
        window.navigator()->replace(new MenuPage(analyst, auth, 2));
        auto* dhl = qobject_cast<DHLPage*>(static_cast<MenuPage*>(window.navigator()->current())->page());
        ASSERT_TRUE(dhl);
        QTest::mouseClick(dhl->addRepriseButton(), Qt::LeftButton);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("3873267230"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        if (returns == Returns::TwoAtOnce)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // The waybill lookup is asynchronous, so the test waits up to five seconds for the form to
        // become the current page.
        ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<ReprisePage*>(window.navigator()->current()); }, 5000));
        auto* form = qobject_cast<ReprisePage*>(window.navigator()->current());
        // A short wait lets the form settle its initial focus before any further key reaches it.
        QTest::qWait(20);
        if (returns == Returns::OneMoreOnTheForm)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // The total is captured before typing, so any change caused by the typed text shows up in
        // the comparison below.
        const std::optional<double> price = form->customer().phone_value;
        // A decimal amount and a string of IMEI digits, each followed by Return, go to whichever
        // widget holds the focus, as a scanner or a hurried user would send them.
        for (const QString& typed : {QStringLiteral("12,5"), QStringLiteral("353322114455661")}) {
            QWidget* focus = QApplication::focusWidget();
            ASSERT_TRUE(focus);
            QTest::keyClicks(focus, typed);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        }
        EXPECT_TRUE(part<QLineEdit>(form, "supplementField")->text().isEmpty());
        EXPECT_FALSE(form->customer().added_price);
        EXPECT_EQ(form->customer().phone_value, price);
        EXPECT_TRUE(messages().isEmpty()) << messages().join(u'|').toStdString();
        // The supplement still takes the keyboard by Tab.
        QWidget* start = QApplication::focusWidget();
        // Tabbing stops after 30 presses, so the loop ends even if the supplement never takes the
        // focus; the failure message then names the class of the widget focus started on.
        for (int i = 0; i < 30 && QApplication::focusWidget() != part<QLineEdit>(form, "supplementField"); ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), part<QLineEdit>(form, "supplementField")) << (start ? start->metaObject()->className() : "none");
    }
}

// A supplement past 1,000 € either way is refused by the checks, before the confirmation: pressed
// through to the end (the confirmation's "Confirmer" whenever one shows), only an amount within
// the bound is saved.
TEST_F(ReprisePageTest, TheChecksRefuseASupplementPastAThousandEuros)
{
    int saves = 0;
    ReprisePage::setSaveInfos([&](QPointer<ReprisePage>) -> QCoro::Task<void> {
        ++saves;
        co_return;
    });
    const QString bound = QStringLiteral("Le supplément doit être compris entre -1000 € et 1000 €.");
    const QString confirmation = QStringLiteral("Es-tu certain de vouloir effectuer la reprise ?");
    // Each case pairs the typed supplement with the single dialog expected. The IMEI digits read
    // as a number far past the bound, −1000.5 is just outside it, and 1000 itself reaches the
    // confirmation, so the bound includes its ends; "12,5" is read with its decimal comma.
    const std::pair<const char*, QString> cases[] = {
        {"353322114455661", bound}, {"-1000.5", bound}, {"-15.5", confirmation}, {"12,5", confirmation}, {"1000", confirmation}};
    for (const auto& [typed, shown] : cases) {
        SCOPED_TRACE(typed);
        ReprisePage* page = open(gradedWithoutFaceId());
        click(part<ToggleSwitch>(page, "imeiValidSwitch"));
        QLineEdit* supplement = part<QLineEdit>(page, "supplementField");
        QTest::mouseClick(supplement, Qt::LeftButton);
        QTest::keyClicks(supplement, QString::fromUtf8(typed));
        // The save count is taken before the check mark, so each case proves it added at most its
        // own single save.
        const int before = saves;
        click(part<QToolButton>(page, "checkButton"));
        EXPECT_EQ(messages(), QStringList{shown});
        if (QPushButton* confirm = dialogButton(window.navigator()->topModalOverlay(), QStringLiteral("Confirmer")))
            QTest::mouseClick(confirm, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page->isSaving(); }, 2000));
        // Exactly one save for an amount within the bound, and none when the bound message stops
        // the checks before the confirmation.
        EXPECT_EQ(saves, before + (shown == confirmation ? 1 : 0));
        closeDialogs();
    }
}

TEST_F(ReprisePageTest, TheSaveChainDrivesTheProgressAndTheCheckMarkWaitsForIt)
{
    int runs = 0;
    bool release = false;
    std::optional<QString> shown;
    // The hook sets a price and a progress step on the page, snapshots the progress overlay's
    // text, and then polls every 10 ms until the test sets `release`, which keeps the save running
    // while the test probes the page.
    ReprisePage::setSaveInfos([&](QPointer<ReprisePage> page) -> QCoro::Task<void> {
        ++runs;
        page->customer().phone_value = 80; // the chain works on the form's customer
        page->setProgressStep(7);
        shown = page->findChild<ProgressOverlay*>()->text();
        while (!release)
            co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        // After the waits the page may be gone, so the QPointer is checked before the progress is
        // cleared.
        if (page)
            page->setProgressStep(std::nullopt);
    });
    ReprisePage* page = open(gradedWithoutFaceId());
    click(part<ToggleSwitch>(page, "imeiValidSwitch"));
    click(part<QToolButton>(page, "checkButton"));
    QTest::mouseClick(dialogButton(window.navigator()->topModalOverlay(), QStringLiteral("Confirmer")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs == 1; }, 2000));
    EXPECT_EQ(shown, QStringLiteral("46.7 %"));
    // While the chain runs, the progress overlay stays visible over the form.
    EXPECT_TRUE(page->findChild<ProgressOverlay*>()->isVisible());

    page->checkForm(); // while the chain runs the check-mark does nothing
    QTest::qWait(30);
    EXPECT_TRUE(messages().isEmpty());
    // Still one run: the check mark started no second chain while the first was pending.
    EXPECT_EQ(runs, 1);
    release = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->isSaving(); }, 2000));
    // Clearing the progress step at the end of the chain hides the overlay again.
    EXPECT_FALSE(page->findChild<ProgressOverlay*>()->isVisible());
    EXPECT_EQ(page->customer().phone_value, 80.0);
}

// A form keeping a trade-in's writes shows that trade-in, whatever it held, and locks its price
// inputs and grades under a line that says why, until it no longer keeps them.
TEST_F(ReprisePageTest, AKeptTradeInIsShownWithItsPriceInputsAndGradesLocked)
{
    ReprisePage* page = open(gradedWithoutFaceId());
    click(part<ToggleSwitch>(page, "imeiValidSwitch"));
    QLineEdit* supplement = part<QLineEdit>(page, "supplementField");
    QTest::mouseClick(supplement, Qt::LeftButton);
    QTest::keyClicks(supplement, QStringLiteral("12,5"));
    // The kept trade-in starts as a copy of the form's customer with a different supplement, total
    // and screen grade, so each shown value can be traced to it rather than to what was typed.
    Customer kept = page->customer();
    kept.added_price = 10.0;
    kept.phone_value = 110.0;
    kept.value_screen = 1;
    kept.value_border = 3;
    page->showKeptTradeIn(kept, false);
    // The kept supplement replaces the "12,5" typed before, and the kept total of 110 is taken as
    // is, not recomputed from the table.
    EXPECT_EQ(supplement->text(), QStringLiteral("10.0"));
    EXPECT_EQ(page->customer().phone_value, 110.0);
    EXPECT_TRUE(choice(page, "screenReplace")->isSelected());
    EXPECT_TRUE(choice(page, "borderGood")->isSelected());
    EXPECT_TRUE(banner(page).endsWith(QStringLiteral("110.00 €"))) << banner(page).toStdString();
    QLabel* notice = part<QLabel>(page, "keptNotice");
    EXPECT_TRUE(notice->isVisible());
    // The price inputs and grades that must be locked: the supplement, the IMEI switch and the
    // four grade choices.
    const std::vector<QWidget*> locked{supplement, part<ToggleSwitch>(page, "imeiValidSwitch"), choice(page, "screenReplace"),
                                       choice(page, "screenGood"), choice(page, "borderReplace"), choice(page, "borderGood")};
    for (QWidget* w : locked)
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_TRUE(part<ToggleSwitch>(page, "lockSwitch")->isEnabled()); // not a price input

    // Clearing the kept trade-in hides the notice and unlocks the inputs, but leaves the kept
    // total of 110 in the customer.
    page->showKeptTradeIn(std::nullopt, false);
    EXPECT_FALSE(notice->isVisible());
    for (QWidget* w : locked)
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_EQ(page->customer().phone_value, 110.0);
}

TEST_F(ReprisePageTest, PhotosStopAtTenAndAPathIsAttachedOnce)
{
    ReprisePage* page = open(customerWith(100));
    QStringList nine;
    for (int i = 0; i < 9; ++i)
        nine << photoFile(i);
    // Nine distinct files bring the count to 9 of 10 without a warning toast.
    picked = nine;
    click(part<QPushButton>(page, "addPhotosButton"));
    EXPECT_EQ(pickerExtensions, (QStringList{"jpg", "jpeg", "png"}));
    EXPECT_EQ(page->photos(), nine);
    EXPECT_EQ(part<QLabel>(page, "photoCount")->text(), QStringLiteral("9/10"));
    EXPECT_TRUE(toastText().isEmpty());

    picked = QStringList{photoFile(0), photoFile(10), photoFile(11)}; // 9 + 3: only the first is kept, already there
    click(part<QPushButton>(page, "addPhotosButton"));
    // The one path that would fit is already attached, so nothing is added and the toast warns
    // about the limit.
    EXPECT_EQ(page->photos(), nine);
    EXPECT_EQ(toastText(), QStringLiteral("Tu ne peux joindre que 10 images maximum."));

    // At 9 photos only the first of the two picked paths is taken, reaching the limit of 10.
    picked = QStringList{photoFile(10), photoFile(11)};
    click(part<QPushButton>(page, "addPhotosButton"));
    EXPECT_EQ(page->photos(), nine + QStringList{photoFile(10)});
    // Each attached photo has its own remove button, so there are 10 of them.
    EXPECT_EQ(page->findChildren<QToolButton*>("removePhotoButton").size(), 10);

    // Removing one keeps the others in order.
    page->findChildren<QToolButton*>("removePhotoButton").at(1)->click();
    QTest::qWait(1);
    QStringList left = nine + QStringList{photoFile(10)};
    left.removeAt(1);
    EXPECT_EQ(page->photos(), left);
    EXPECT_EQ(part<QLabel>(page, "photoCount")->text(), QStringLiteral("9/10"));

    picked.reset(); // cancelled
    click(part<QPushButton>(page, "addPhotosButton"));
    EXPECT_EQ(page->photos(), left);
}

TEST_F(ReprisePageTest, ThePhotoPickerOpensInThePicturesFolderElseInTheDocuments)
{
    // A home of the test's own, without folder names of its own, for the test's time.
    struct Variable {
        const char* name;
        // Members are initialised in declaration order, so `name` is already set when `kept` and
        // `was` read it.
        QByteArray kept = qgetenv(name);
        bool was = qEnvironmentVariableIsSet(name);
        ~Variable() { was ? qputenv(name, kept) : qunsetenv(name); }
    } home{"HOME"}, config{"XDG_CONFIG_HOME"};
    // HOME and XDG_CONFIG_HOME both point into the temporary directory, so QStandardPaths resolves
    // the pictures and documents folders there.
    qputenv(home.name, tempDir.filePath(QStringLiteral("home")).toUtf8());
    qputenv(config.name, tempDir.filePath(QStringLiteral("config")).toUtf8());
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Guards against touching the real home: if the pictures folder did not move into the
    // temporary directory, the test stops before creating or deleting anything.
    ASSERT_TRUE(pictures.startsWith(tempDir.path())) << qPrintable(pictures);
    ReprisePage* page = open(customerWith(100));
    // The folder is created only after the page has opened, so the page chooses the picker's
    // folder at click time, not at construction.
    ASSERT_TRUE(QDir().mkpath(pictures));
    click(part<QPushButton>(page, "addPhotosButton"));
    EXPECT_EQ(pickerFolder, pictures);
    // Once the pictures folder is gone, the picker falls back to the documents folder.
    ASSERT_TRUE(QDir(pictures).removeRecursively());
    click(part<QPushButton>(page, "addPhotosButton"));
    EXPECT_EQ(pickerFolder, documents);
}

TEST_F(ReprisePageTest, TrackingPagesAndLabelsGoToThePlatformOnlyWhenSafe)
{
    Customer c = customerWith(100);
    c.dhl->document = QStringLiteral("https://files.example/labels/3873267230.pdf");
    ReprisePage* page = open(c);
    click(part<QPushButton>(page, "shipmentTrackingButton"));
    click(part<QPushButton>(page, "packageTrackingButton"));
    click(part<QPushButton>(page, "labelButton"));
    EXPECT_TRUE(messages().isEmpty());
    // The tracking numbers go into the query as single values, with the package number's space,
    // ampersand and equals sign percent-encoded, and the label link is opened unchanged.
    EXPECT_EQ(opened, (QStringList{
                          "https://tracking.example/be-fr/home/tracking/tracking-express.html?submit=1&tracking-id=3873267230",
                          "https://tracking.example/be-fr/home/tracking/tracking-express.html?submit=1&tracking-id=JD01%2046%26x%3D1",
                          "https://files.example/labels/3873267230.pdf"}));

    // Each case is a label that must not be opened: none at all, one the platform refuses, a
    // non-web scheme, and plain http to a non-local host. Each shows one message and opens
    // nothing.
    struct Case { const char* name; std::optional<QString> document; bool canOpen; QString message; };
    const Case cases[] = {
        {"no label", std::nullopt, true, QStringLiteral("Il semblerait qu'il n'existe pas de label DHL.")},
        {"a label the platform cannot open", QStringLiteral("https://files.example/l.pdf"), false,
         QStringLiteral("Erreur lors de la lecture du document.")},
        {"a label address that is no web address", QStringLiteral("file:///etc/passwd"), true,
         QStringLiteral("Erreur lors de la lecture du document.")},
        {"a plain http label elsewhere", QStringLiteral("http://files.example/l.pdf"), true,
         QStringLiteral("Erreur lors de la lecture du document.")},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Customer other = customerWith(100);
        other.dhl->document = k.document;
        page = open(other);
        // canOpen is set after the page opens but before the click, since only the click asks the
        // launcher.
        canOpen = k.canOpen;
        opened.clear();
        click(part<QPushButton>(page, "labelButton"));
        EXPECT_EQ(messages(), QStringList{k.message});
        EXPECT_TRUE(opened.isEmpty());
        closeDialogs();
    }

    canOpen = true;
    Customer local = customerWith(100);
    // A plain http label on the fixture backend's own base URL is accepted, unlike the plain http
    // case above.
    local.dhl->document = standin->baseUrl() + QStringLiteral("v0/b/znt-demo.appspot.com/o/labels%2F1.pdf?alt=media");
    // With no package number, the package tracking button reports an unreachable URL instead of
    // opening anything.
    local.dhl->packageTrackingNumber.reset();
    page = open(local);
    click(part<QPushButton>(page, "labelButton")); // http on this machine: the stand-in's storage
    EXPECT_EQ(opened, QStringList{*local.dhl->document});
    click(part<QPushButton>(page, "packageTrackingButton"));
    EXPECT_EQ(messages(), QStringList{QStringLiteral("L'URL n'a pas pu être atteinte.")});
}

TEST_F(ReprisePageTest, TheBackKeyAsksBeforeLeavingAndEnterLeavesForTheHomePage)
{
    ReprisePage* page = open(customerWith(100));
    // The Back key asks before leaving; "Annuler" closes the dialog and keeps the same form
    // current.
    QTest::keyClick(page, Qt::Key_Back);
    ASSERT_EQ(messages(), QStringList{QStringLiteral(
                              "Es-tu certain de vouloir revenir en arrière ? Les informations complétées seront perdues.")});
    QTest::mouseClick(dialogButton(window.navigator()->topModalOverlay(), QStringLiteral("Annuler")), Qt::LeftButton);
    QTest::qWait(1);
    EXPECT_TRUE(messages().isEmpty());
    EXPECT_EQ(window.navigator()->current(), page);

    QTest::mouseClick(page->findChild<QToolButton*>("leadingButton"), Qt::LeftButton); // the back arrow
    ASSERT_EQ(messages().size(), 1);
    // Return on the dialog's focused button confirms, and the app goes to the menu.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<MenuPage*>(window.navigator()->current()); }, 2000));
    auto* menu = static_cast<MenuPage*>(window.navigator()->current());
    EXPECT_TRUE(qobject_cast<DHLPage*>(menu->page())); // index 9: the analyst's home page
    // Leaving also leaves no dialog behind.
    EXPECT_TRUE(window.navigator()->overlays().isEmpty());
}

TEST_F(ReprisePageTest, ARowCopiesItsValueAndNotesStopAtTheirLengthAndLeaveOnTab)
{
    Customer c = customerWith(100);
    c.sponsorship_code_child = usedCode(5);
    ReprisePage* page = open(c);
    // Finds an info row by its accessible name, or returns null when the form shows no such row.
    auto row = [&](const QString& name) -> QWidget* {
        for (QWidget* w : page->findChildren<QWidget*>("infoLine"))
            if (w->accessibleName() == name)
                return w;
        return nullptr;
    };
    ASSERT_TRUE(row(QStringLiteral("IBAN")));
    // Clicking a row copies its value to the clipboard and confirms it with a toast quoting the
    // value.
    click(row(QStringLiteral("IBAN")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("BE71096123456769"));
    EXPECT_EQ(toastText(), QStringLiteral("Copié dans le presse papier :\nBE71096123456769"));
    click(row(QStringLiteral("Montant du code")));
    // The amount row copies its formatted text with the euro sign, not the bare number.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("5 €"));
    EXPECT_FALSE(row(QStringLiteral("N° tél"))); // no phone number
    QStringList titles;
    for (QLabel* t : page->findChildren<QLabel*>("sectionTitle"))
        titles << t->text();
    EXPECT_EQ(titles, (QStringList{"COORDONNÉES DU CLIENT", "DONNÉES DHL", "FORMULAIRE DE REPRISE"}));

    auto* notes = part<QPlainTextEdit>(page, "notesField");
    // 5100 characters are cut to 5000, and the page's message, the field and the counter all agree
    // on that length.
    notes->setPlainText(QString(5100, QLatin1Char('a')));
    EXPECT_EQ(notes->toPlainText().size(), 5000);
    EXPECT_EQ(page->message()->size(), 5000);
    EXPECT_EQ(part<QLabel>(page, "notesCounter")->text(), QStringLiteral("5000/5000"));

    // Tab goes on to the next control, as from any field, and writes no tab.
    notes->clear();
    notes->setFocus();
    QTest::keyClicks(notes, QStringLiteral("ok"));
    // Tab is taken as focus navigation, so the text stays "ok" and the focus leaves the notes.
    QTest::keyClick(notes, Qt::Key_Tab);
    EXPECT_EQ(notes->toPlainText(), QStringLiteral("ok"));
    EXPECT_NE(QApplication::focusWidget(), notes);
}

// The lines a word-wrapped label shows at its present width, and whether each fits in it.
struct ShownLines {
    QStringList texts;
    bool fit = true;
};
// Lays the label's text out with its own font at its contents width, wrapping at word boundaries
// as a word-wrapped QLabel does. `fit` turns false when any line is wider than that width, which
// happens when a single word cannot be broken.
ShownLines shownLines(const QLabel* l)
{
    ShownLines out;
    const int width = l->contentsRect().width();
    // Newlines become line separators, so QTextLayout breaks at them the way the label does.
    const QString text = QString(l->text()).replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, l->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        out.fit = out.fit && line.naturalTextWidth() <= width;
        // Zero-width spaces mark extra places to break; they are removed and each line trimmed, so
        // the lines compare as the visible words.
        out.texts << text.mid(line.textStart(), line.textLength()).remove(QChar(0x200B)).trimmed();
    }
    layout.endLayout();
    return out;
}

TEST_F(ReprisePageTest, AtTheWidthOfACommonScreenEveryRowShowsItsWholeValue)
{
    Customer c = customerWith(100);
    c.lastname = QStringLiteral("Janssens");
    c.email = QStringLiteral("joris.janssens@example.be");
    c.street = QStringLiteral("Rue des Tanneurs");
    c.street_number = 12;
    c.postal_code = 2000;
    c.city = QStringLiteral("Antwerpen");
    c.country = QStringLiteral("België");
    c.dhl->packageTrackingNumber = QStringLiteral("JD014600006287654321");
    c.dhl->creation_date = DateTime::local(2024, 3, 2, 9, 12, 30);
    // The app's fonts are loaded so the measurements match what a person sees, not the test
    // platform's default font.
    ASSERT_TRUE(loadAppFonts(QStringLiteral("Lato"))); // measured in the font a person sees
    for (const QSize screen : {QSize(1280, 800), QSize(1600, 900)}) {
        SCOPED_TRACE(screen.width());
        window.resize(screen);
        ReprisePage* page = open(c);
        QTest::qWait(20);
        // The form fills the window's width, so each row's width follows the screen size under
        // test.
        ASSERT_EQ(page->width(), screen.width());

        QHash<QString, QLabel*> values;
        for (QWidget* row : page->findChildren<QWidget*>("infoLine")) {
            for (QLabel* l : row->findChildren<QLabel*>()) {
                const ShownLines shown = shownLines(l);
                // Every label in every row, not only the values, must fit its width at both screen
                // sizes.
                EXPECT_TRUE(shown.fit) << row->accessibleName().toStdString() << ": "
                                       << shown.texts.join(" / ").toStdString() << " in " << l->contentsRect().width();
                if (l->objectName() != QStringLiteral("lineValue"))
                    continue;
                values.insert(row->accessibleName(), l);
                // Nothing is lost by the places to break, and a text of several words keeps each whole.
                const QString value = QString(l->text()).remove(QChar(0x200B));
                const QStringList words = value.split(QRegularExpression(QStringLiteral("\\s+")));
                // A single-word value broken only at zero-width spaces joins back with no space,
                // and a value of several words joins back with single spaces. Either way, no
                // character is lost or added by wrapping.
                EXPECT_EQ(shown.texts.join(words.size() > 1 ? QStringLiteral(" ") : QString()), words.join(QLatin1Char(' ')));
                if (words.size() > 1) {
                    for (const QString& line : shown.texts) {
                        for (const QString& w : line.split(QLatin1Char(' ')))
                            EXPECT_TRUE(words.contains(w)) << "a word broken: " << shown.texts.join(" / ").toStdString();
                    }
                }
            }
        }
        // An address breaks after its "@", its domain whole.
        ASSERT_TRUE(values.contains(QStringLiteral("E-mail")));
        const QStringList email = shownLines(values[QStringLiteral("E-mail")]).texts;
        // An address shows either whole on one line or split right after its "@", with the domain
        // kept whole on the second line.
        EXPECT_TRUE(email == QStringList{c.email.value()} || email == (QStringList{"joris.janssens@", "example.be"}))
            << email.join(" / ").toStdString();
    }
}

// The codes of the cards (the waybill, the parcel number, the IMEI to confirm) stand on one line
// beside their label, which keeps its own width: at the window's own 1280 pixels and at 1200 each
// shows whole; narrower, each is smaller down to 11 pixels, then cut at its end with "…", whole in
// its tooltip.
TEST_F(ReprisePageTest, TheCardsCodesShowWholeAtTheWindowsOwnSize)
{
    Customer c = customerWith(100);
    c.dhl->shipmentTrackingNumber = QStringLiteral("3873267230");
    c.dhl->packageTrackingNumber = QStringLiteral("JD014600006281234567");
    c.imei = QStringLiteral("353322114455661");
    const std::pair<QString, QString> codes[] = {{QStringLiteral("N° d'expédition"), *c.dhl->shipmentTrackingNumber},
                                                 {QStringLiteral("N° du colis"), *c.dhl->packageTrackingNumber},
                                                 {QStringLiteral("IMEI Valide ?"), *c.imei}};
    ASSERT_TRUE(loadAppFonts(QStringLiteral("Lato")));
    struct Case {
        int windowWidth;
        bool whole;
    };
    // At 1280 and 1200 pixels every code must show whole; at 1000 a code may be cut.
    for (const Case& w : {Case{1280, true}, Case{1200, true}, Case{1000, false}}) {
        SCOPED_TRACE(w.windowWidth);
        window.resize(w.windowWidth, 800);
        ReprisePage* page = open(c);
        QTest::qWait(20);
        for (QWidget* card : page->findChildren<QWidget*>(QStringLiteral("formCard")))
            (void)card->grab(); // laid out and painted as on screen
        for (const auto& [name, number] : codes) {
            SCOPED_TRACE(name.toStdString());
            QWidget* row = nullptr;
            for (QWidget* r : page->findChildren<QWidget*>("infoLine"))
                if (r->accessibleName() == name)
                    row = r;
            ASSERT_TRUE(row);
            auto* label = row->findChild<QLabel*>(QStringLiteral("lineLabel"));
            auto* value = row->findChild<QLabel*>(QStringLiteral("lineValue"));
            ASSERT_TRUE(label && value);
            // The label whole on its line, the value beside it within the row.
            EXPECT_EQ(shownLines(label).texts, QStringList{name});
            EXPECT_TRUE(shownLines(label).fit);
            // The value ends inside the row, beside its label, instead of overflowing it.
            EXPECT_LE(value->geometry().right(), row->contentsRect().right());
            const QFontMetrics metrics(value->font());
            EXPECT_LE(metrics.horizontalAdvance(value->text()), value->contentsRect().width());
            // Shrinking never goes below 11 pixels, and the value stays on a single line.
            EXPECT_GE(value->font().pixelSize(), 11);
            EXPECT_EQ(shownLines(value).texts.size(), 1) << shownLines(value).texts.join(" / ").toStdString();
            // A value shown whole carries no tooltip.
            if (value->text() == number) {
                EXPECT_TRUE(value->toolTip().isEmpty());
                continue;
            }
            // A cut value is only allowed at the narrowest width, and only once the font has
            // reached its 11-pixel floor.
            EXPECT_FALSE(w.whole) << value->text().toStdString() << " at " << value->font().pixelSize() << " px in "
                                  << value->contentsRect().width();
            EXPECT_EQ(value->font().pixelSize(), 11);
            EXPECT_TRUE(value->text().endsWith(QChar(0x2026))) << value->text().toStdString();
            // chopped(1) drops the ellipsis; what remains must be the start of the full code,
            // which the tooltip shows whole.
            EXPECT_TRUE(number.startsWith(value->text().chopped(1))) << value->text().toStdString();
            EXPECT_EQ(value->toolTip(), number);
        }
    }
}

} // namespace
