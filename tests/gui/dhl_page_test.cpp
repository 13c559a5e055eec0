#include "auth/auth.h"
#include "gui/menu/menu_page.h"
#include "gui/pages/pivra/dhl/dhl_page.h"
#include "gui/pages/pivra/dhl/reprise_page.h"
#include "gui/tools/dialogs.h"
#include "gui/tools/main_window.h"
#include "gui/tools/navigator.h"
#include "gui/tools/spinner.h"
#include "json/json_value.h"
#include "support/gui_helpers.h"
#include "support/key_stamps.h"
#include "support/printers.h"
#include "support/standin_fixture.h"
#include "tradein/dhl_lookup.h"
#include "util/global_values.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

using namespace znt;
using namespace znt::gui;
using namespace std::chrono_literals;
using testing_support::StampedKeys;

// Read-failure message, expected whenever an entry, a match or a customer record cannot be had;
// tests compare it against the whole list of open messages, so a second message would fail them.
const QString kReadFailure = QStringLiteral("Une erreur s'est produite lors de la récupération des données du client.");
// Invalid-code message for input holding anything but digits and blanks; in every such case below
// the expected read list is empty, so the refusal comes before any request.
const QString kInvalidCode = QStringLiteral("Le code indiqué n'est pas valide. Il ne peut contenir que des chiffres.");
// Connection message shown when a look-up outlives the timeout set with DHLPage::setLookupTimeout;
// the look-up keeps running under it.
const QString kTimedOut = QStringLiteral("Une erreur s'est produite. Etes-vous bien connecté à Internet ?");

// Two customers; the entries are not in key order, one names no record, one has no separator.
const char* kDatabase = R"({"fonaro":{
  "dhl":{
    "5502143398":"uJoris | 352094087654320 | Samsung Galaxy S22",
    "3873267230":"uLea | 353322114455661 | Apple iPhone 12",
    "1111111111":"uLea2 | 352094087654320 | Apple iPhone 8",
    "7700112233":"uNobody | 352900112233445 | Apple iPhone 11",
    "8800000001":"uLea"
  },
  "users":{
    "uLea":{"userID":"uLea","firstname":"Léa","imei":"353322114455661","timeline":[]},
    "uJoris":{"userID":"uJoris","firstname":"Joris","imei":"352094087654320","timeline":[]},
    "uLea2":{"userID":"uLea2","firstname":"Autre","timeline":[]}
  }
}})";

// Fixture: one shown window per test, with the DHL page reached through a MenuPage; `page` is
// refreshed wherever a test replaces the MenuPage, because the old one and its dialog go away with
// it.
class DhlPageTest : public testing_support::StandinTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first because it provides `standin` and `cloud`, which the lines
        // below use.
        StandinTest::SetUp();
        // Connectivity lives in shared globals, so TearDown resets it to keep it from leaking into
        // other tests.
        globals().connectivityStatus = Connectivity::Wifi;
        // The seeded JSON is what every look-up below reads; some tests swap it or patch it
        // afterwards.
        setDatabase(kDatabase);
        auth = std::make_shared<Auth>(cloud->settings().webApiKey);
        analyst.username = "hugo";
        analyst.type = "Analyste";
        // The window must be exposed before clicks and focus checks; otherwise
        // QApplication::focusWidget() would not point into the dialog.
        window.resize(1000, 760);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The MenuPage built with 2 is expected to show the DHL page; the cast and assertion below
        // fail set-up if it does not.
        window.navigator()->replace(new MenuPage(analyst, auth, 2));
        // static_cast assumes the navigator's current widget is the MenuPage just placed;
        // qobject_cast yields null if its page is not a DHLPage.
        page = qobject_cast<DHLPage*>(static_cast<MenuPage*>(window.navigator()->current())->page());
        ASSERT_TRUE(page);
        // Requests made while the page was built are dropped, so databaseReads() lists only what a
        // test triggers.
        standin->clearLog();
    }
    void TearDown() override
    {
        // The timeout is a static setting on DHLPage, so the 100 ms one set by the slow-look-up
        // test would otherwise carry into later tests.
        DHLPage::setLookupTimeout(10s);
        globals().connectivityStatus.reset();
        window.navigator()->replace(new QWidget);
        QTest::qWait(1);
        StandinTest::TearDown();
    }

    void openDialog()
    {
        // ASSERT_TRUE in this helper returns only from the helper, so a test calling it goes on
        // even when the dialog failed to open.
        QTest::mouseClick(page->addRepriseButton(), Qt::LeftButton);
        ASSERT_TRUE(page->addDialog());
    }
    // Looks a field up by object name inside the dialog currently open; callers use it only while
    // page->addDialog() is non-null.
    QLineEdit* field(const char* name) const { return page->addDialog()->findChild<QLineEdit*>(name); }
    QToolButton* searchButton(const char* name) const { return page->addDialog()->findChild<QToolButton*>(name); }
    // The click gives the field focus first, so later keys sent to QApplication::focusWidget()
    // (e.g. Return) reach the same field.
    void type(const char* name, const QString& text)
    {
        QTest::mouseClick(field(name), Qt::LeftButton);
        QTest::keyClicks(field(name), text);
    }

    // A look-up counts as running while any overlay holds a Spinner; the checks after a failure
    // rely on the spinner overlay being gone.
    bool spinning() const
    {
        for (Overlay* o : window.navigator()->overlays())
            if (o->findChild<Spinner*>())
                return true;
        return false;
    }
    // Waits until the form has the route or a look-up has ended with a message.
    ReprisePage* settle()
    {
        (void)QTest::qWaitFor([&] { return qobject_cast<ReprisePage*>(window.navigator()->current()) || (!spinning() && !messages().isEmpty()); },
                              5000);
        return qobject_cast<ReprisePage*>(window.navigator()->current());
    }
    // Texts of the message dialogs open over the navigator, in the order they are listed there.
    QStringList messages() const { return testing_support::dialogMessages(*window.navigator()); }
    // The stand-in answers the paths under `prefix` `ms` late.
    void delayAnswers(const char* prefix, int ms)
    {
        // Each Fault is matched by path prefix; this one only slows answers down, so the request
        // still succeeds.
        standin::Fault slow;
        slow.pathPrefix = prefix;
        slow.delayMs = ms;
        standin->addFault(slow);
    }
    QStringList databaseReads() const
    {
        QStringList out;
        for (const auto& r : standin->requestsTo("/fonaro"))
            out << r.path;
        return out;
    }

    ReprisePage* form() const { return qobject_cast<ReprisePage*>(window.navigator()->current()); }

    // Sends keys with chosen gaps between presses on its own clock; the scanner tests use it to
    // tell a person's typing from a scan.
    StampedKeys keys;
    MainWindow window;
    std::shared_ptr<Auth> auth;
    User analyst;
    // Not owned; it points into the MenuPage held by the navigator and goes stale whenever that
    // page is replaced.
    DHLPage* page = nullptr;
};

TEST_F(DhlPageTest, AWaybillTypedWithBlanksReadsItsEntryThenTheCustomerAndOpensTheForm)
{
    openDialog();
    EXPECT_EQ(page->addDialog()->findChild<QLabel*>("trackingNumberPrefix")->text(), QStringLiteral("WAYBILL "));
    type("trackingNumberField", QStringLiteral("38 7326 7230"));
    // The label's "WAYBILL " is not part of the text, and the typed blanks are still there; they
    // are dropped only for the look-up path.
    EXPECT_EQ(page->trackingNumberText(), QStringLiteral("38 7326 7230")); // the prefix is not part of it
    QTest::keyClick(field("trackingNumberField"), Qt::Key_Return);
    ReprisePage* form = settle();
    ASSERT_TRUE(form) << messages().join(" / ").toStdString();
    EXPECT_EQ(form->customer().firstname, QStringLiteral("Léa"));
    // The blanks are gone from the entry path: "38 7326 7230" reads /fonaro/dhl/3873267230.json,
    // whose value names uLea before its first separator, so uLea's record is read next and nothing
    // else.
    EXPECT_EQ(databaseReads(), (QStringList{"/fonaro/dhl/3873267230.json", "/fonaro/users/uLea.json"}));
    EXPECT_TRUE(window.navigator()->overlays().isEmpty()); // the dialog and the spinner went with the page
}

TEST_F(DhlPageTest, WhatIsTypedRightAfterTheDialogOpensFillsTheWaybillField)
{
    openDialog();
    // Nothing is clicked: the keys go to whatever has focus after opening, and they land in the
    // waybill field, which shows focus starts there.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("38 7326 7230"));
    EXPECT_EQ(field("trackingNumberField")->text(), QStringLiteral("38 7326 7230"));
    EXPECT_EQ(page->trackingNumberText(), QStringLiteral("38 7326 7230"));
    EXPECT_TRUE(field("imeiLookupField")->text().isEmpty());
}

TEST_F(DhlPageTest, TheImeiLookupReadsTheNodeOnceAndOpensTheFirstMatchInKeyOrder)
{
    openDialog();
    // With the blank dropped, the ten digits typed are the start of 352094087654320, an IMEI that
    // two entries hold.
    type("imeiLookupField", QStringLiteral("35209 40876"));
    QTest::mouseClick(searchButton("imeiLookupSearchButton"), Qt::LeftButton);
    ReprisePage* form = settle();
    ASSERT_TRUE(form) << messages().join(" / ").toStdString();
    // The IMEI look-up reads the whole dhl node once and then only the customer of the entry it
    // picks, here uJoris.
    EXPECT_EQ(form->customer().firstname, QStringLiteral("Joris")); // not the later entry with the same IMEI
    EXPECT_EQ(databaseReads(), (QStringList{"/fonaro/dhl.json", "/fonaro/users/uJoris.json"}));
}

TEST_F(DhlPageTest, FailedLookUpsCloseTheSpinnerAndLeaveTheDialogAsItWas)
{
    struct Case {
        const char* name;
        const char* field;
        const char* typed;
        QString message;
        QStringList reads;
    };
    // Validation cases read nothing. "12" reads an entry that does not exist. "8800000001" reads
    // an entry whose value is only "uLea", with no separator, so no customer read follows. "7700
    // 112233" reads an entry naming uNobody, who has no record. "999999" reads the dhl node and
    // matches no IMEI.
    const Case cases[] = {
        {"a letter in the waybill", "trackingNumberField", "12a", kInvalidCode, {}},
        {"a letter in the IMEI", "imeiLookupField", "3533a", kInvalidCode, {}},
        {"a sign alone", "imeiLookupField", "-", kInvalidCode, {}},
        {"no entry for the waybill", "trackingNumberField", "12", kReadFailure, {"/fonaro/dhl/12.json"}},
        {"an entry without separator", "trackingNumberField", "8800000001", kReadFailure, {"/fonaro/dhl/8800000001.json"}},
        {"an entry naming no record", "trackingNumberField", "7700 112233", kReadFailure,
         {"/fonaro/dhl/7700112233.json", "/fonaro/users/uNobody.json"}},
        {"no entry holds the IMEI", "imeiLookupField", "999999", kReadFailure, {"/fonaro/dhl.json"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is cleared per case, so each case's expected reads stand alone.
        standin->clearLog();
        openDialog();
        type(c.field, QString::fromUtf8(c.typed));
        QTest::keyClick(field(c.field), Qt::Key_Return);
        // A null result here means the look-up ended with a message and no form took the route.
        ASSERT_FALSE(settle());
        EXPECT_FALSE(spinning());
        EXPECT_EQ(messages(), QStringList{c.message});
        EXPECT_EQ(databaseReads(), c.reads);
        // Back in the dialog, the text kept.
        for (Overlay* o : window.navigator()->overlays())
            if (o != page->addDialog())
                o->close();
        QTest::qWait(1);
        ASSERT_TRUE(page->addDialog() && page->addDialog()->isOpen());
        EXPECT_EQ(field(c.field)->text(), QString::fromUtf8(c.typed));
        // Reopening the dialog keeps earlier text, so the field is cleared before closing it;
        // otherwise the next case would type onto the old text.
        field(c.field)->clear();
        page->addDialog()->close();
        QTest::qWait(1);
    }
}

// A scanner types into whatever has the keyboard: once the dialog's own message is closed, the
// waybill field has it again, its text selected, so the next scan replaces the refused one.
TEST_F(DhlPageTest, AfterItsMessageTheWaybillFieldHasTheKeyboardWithItsTextSelected)
{
    struct Case {
        const char* typed;
        QString message;
        bool closedByClick;
    };
    // Each refusal kind is closed both ways: by the message's OK button, and by Return sent to
    // whatever has focus.
    const Case cases[] = {
        {"12a", kInvalidCode, false},
        {"12a", kInvalidCode, true},
        {"9988776655", kReadFailure, false},
        {"9988776655", kReadFailure, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + (c.closedByClick ? " click" : " Return"));
        openDialog();
        // The keys go to the focused widget, as a scanner's would, which is the waybill field when
        // the dialog opens.
        QTest::keyClicks(QApplication::focusWidget(), QString::fromUtf8(c.typed));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        ASSERT_FALSE(settle());
        ASSERT_EQ(messages(), QStringList{c.message});
        Overlay* message = window.navigator()->overlays().last();
        if (c.closedByClick)
            QTest::mouseClick(dialogButton(message, QStringLiteral("OK")), Qt::LeftButton);
        else
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // The refusal must be gone before focus is checked; the extra 10 ms lets focus come back
        // to the field.
        ASSERT_TRUE(QTest::qWaitFor([&] { return messages().isEmpty(); }, 2000));
        QTest::qWait(10);
        EXPECT_EQ(QApplication::focusWidget(), field("trackingNumberField"));
        EXPECT_EQ(field("trackingNumberField")->selectedText(), QString::fromUtf8(c.typed));
        // Because the old text is selected, these keys replace it; the look-up text is then the
        // new code alone, not "12a3873267230".
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("3873267230"));
        EXPECT_EQ(page->trackingNumberText(), QStringLiteral("3873267230"));
        field("trackingNumberField")->clear();
        page->addDialog()->close();
        QTest::qWait(1);
    }
}

// A scanner types into whatever has the keyboard: over the message of a refused code, the next
// scan goes into the field last looked up, whose refused text was selected as the message
// opened, and its Return looks that field up, whatever the other field holds.
TEST_F(DhlPageTest, ACodeScannedOverTheMessageOfARefusedOneIsLookedUpInTheFieldLastLookedUp)
{
    struct Case {
        const char* name;
        const char* field;
        // An empty string means nothing is typed there first, so the waybill field stays empty in
        // that case.
        const char* waybill; // typed first into the waybill field
        const char* refused;
        const char* scanned;
        QString firstname;
        QStringList reads;
    };
    // The second case leaves "12" in the waybill field and refuses an IMEI through its search
    // button, so the Return after the scan must look up the IMEI field, reading the dhl node, and
    // ignore the waybill.
    const Case cases[] = {
        {"the waybill, refused on Return", "trackingNumberField", "", "12a", "3873267230", QStringLiteral("Léa"),
         {"/fonaro/dhl/3873267230.json", "/fonaro/users/uLea.json"}},
        {"the IMEI, refused on its button, the waybill holding text", "imeiLookupField", "12", "3533a", "352094087654320",
         QStringLiteral("Joris"), {"/fonaro/dhl.json", "/fonaro/users/uJoris.json"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.navigator()->replace(new MenuPage(analyst, auth, 2));
        page = qobject_cast<DHLPage*>(static_cast<MenuPage*>(window.navigator()->current())->page());
        openDialog();
        if (*c.waybill)
            type("trackingNumberField", QString::fromUtf8(c.waybill));
        type(c.field, QString::fromUtf8(c.refused));
        // The waybill refusal comes from Return and the IMEI refusal from the search button,
        // covering both ways a look-up starts.
        if (QString::fromUtf8(c.field) == QStringLiteral("trackingNumberField"))
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        else
            QTest::mouseClick(searchButton("imeiLookupSearchButton"), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return messages() == QStringList{kInvalidCode}; }, 5000));
        // The refused text is selected as soon as the message opens, which is what lets the next
        // scan replace it.
        EXPECT_EQ(field(c.field)->selectedText(), QString::fromUtf8(c.refused));
        // Reads from the refused attempt, none here, are dropped so only the scan's look-up is
        // compared.
        standin->clearLog();
        // One key per character, 5 ms apart, each sent to the focused widget while the message is
        // still open; toLatin1 is enough since the codes are digits.
        for (QChar ch : QString::fromUtf8(c.scanned)) {
            QTest::keyClick(QApplication::focusWidget(), ch.toLatin1());
            QTest::qWait(5);
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // The message stays open until the form takes the route.
        ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<ReprisePage*>(window.navigator()->current()) != nullptr; }, 5000))
            << messages().join(" / ").toStdString();
        auto* form = qobject_cast<ReprisePage*>(window.navigator()->current());
        EXPECT_EQ(form->customer().firstname, c.firstname);
        EXPECT_EQ(databaseReads(), c.reads);
    }
}

// A blank field holds no code: Enter with only blanks typed closes the dialog and reads nothing.
TEST_F(DhlPageTest, BlanksAreNoCodeForTheDialogsEnter)
{
    // Only blanks typed: after dropping them the field holds no code, so Enter acts as on an empty
    // dialog.
    openDialog();
    type("trackingNumberField", QStringLiteral("   "));
    QTest::keyClick(field("trackingNumberField"), Qt::Key_Return);
    // The dialog closes with no message and no request, the same as Enter on empty fields.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page->addDialog(); }, 2000));
    QTest::qWait(20);
    EXPECT_TRUE(messages().isEmpty());
    EXPECT_TRUE(databaseReads().isEmpty());
}

TEST_F(DhlPageTest, EnterPrefersTheWaybillAndClosesTheDialogWhenBothFieldsAreEmpty)
{
    openDialog();
    type("imeiLookupField", QStringLiteral("352094087654320"));
    type("trackingNumberField", QStringLiteral("3873267230"));
    // Focus is moved to the IMEI field so Return comes from there; the waybill is still looked up
    // because it is not empty.
    QTest::mouseClick(field("imeiLookupField"), Qt::LeftButton);
    QTest::keyClick(field("imeiLookupField"), Qt::Key_Return);
    ReprisePage* form = settle();
    ASSERT_TRUE(form);
    // Léa comes from the waybill 3873267230; looking up the IMEI 352094087654320 would have
    // reached another customer.
    EXPECT_EQ(form->customer().firstname, QStringLiteral("Léa"));
    EXPECT_EQ(databaseReads(), (QStringList{"/fonaro/dhl/3873267230.json", "/fonaro/users/uLea.json"}));

    // A fresh page, so its dialog opens with both fields empty for the second half.
    window.navigator()->replace(new MenuPage(analyst, auth, 2));
    page = qobject_cast<DHLPage*>(static_cast<MenuPage*>(window.navigator()->current())->page());
    standin->clearLog();
    openDialog();
    // Return with both fields empty closes the dialog, leaving no overlay and reading nothing.
    QTest::keyClick(field("trackingNumberField"), Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page->addDialog(); }, 2000));
    EXPECT_TRUE(window.navigator()->overlays().isEmpty());
    EXPECT_TRUE(databaseReads().isEmpty());
}

TEST_F(DhlPageTest, QuickEntersAndClicksStartOneLookUpUntilItEnds)
{
    // Slowing the customer read keeps the first look-up running while the extra presses arrive.
    delayAnswers("/fonaro/users", 200);
    openDialog();
    type("trackingNumberField", QStringLiteral("7700112233"));
    // Two Enters and a click on the search button within one turn of the event loop, before
    // the spinner shows.
    QTest::keyClick(field("trackingNumberField"), Qt::Key_Return);
    QTest::keyClick(field("trackingNumberField"), Qt::Key_Return);
    QTest::mouseClick(searchButton("trackingNumberSearchButton"), Qt::LeftButton);
    QTest::qWait(1);
    // All three presses are in, and one look-up is running.
    EXPECT_TRUE(page->isLookingUp());
    ASSERT_FALSE(settle());
    EXPECT_FALSE(page->isLookingUp());
    // A single failure message means the second Enter and the button click started no look-up of
    // their own.
    EXPECT_EQ(messages(), QStringList{kReadFailure}); // one message
    // One entry read and one customer read; a second look-up would have added another pair.
    EXPECT_EQ(databaseReads(), (QStringList{"/fonaro/dhl/7700112233.json", "/fonaro/users/uNobody.json"}));
}

TEST_F(DhlPageTest, ReopeningTheDialogShowsTheTextsAndSearchButtonsOfBefore)
{
    openDialog();
    // Both search buttons stay hidden while their fields are empty.
    EXPECT_FALSE(searchButton("trackingNumberSearchButton")->isVisible());
    EXPECT_FALSE(searchButton("imeiLookupSearchButton")->isVisible());
    type("imeiLookupField", QStringLiteral("3533"));
    EXPECT_TRUE(searchButton("imeiLookupSearchButton")->isVisible());
    // The dialog makes room for it.
    QTest::qWait(20);
    QWidget* shown = searchButton("imeiLookupSearchButton");
    EXPECT_GE(shown->width(), 40);
    // The shown button must lie whole inside the dialog's content, not be clipped by it.
    EXPECT_TRUE(page->addDialog()->content()->rect().contains(
        QRect(shown->mapTo(page->addDialog()->content(), QPoint(0, 0)), shown->size())));
    EXPECT_FALSE(searchButton("trackingNumberSearchButton")->isVisible());
    // A press outside closes it.
    QTest::mouseClick(page->addDialog(), Qt::LeftButton, {}, QPoint(3, 3));
    QTest::qWait(1);
    ASSERT_FALSE(page->addDialog());

    openDialog();
    // Reopening shows the IMEI text typed before and its visible search button; the waybill field
    // and its button stay as they were.
    EXPECT_EQ(field("imeiLookupField")->text(), QStringLiteral("3533"));
    EXPECT_TRUE(field("trackingNumberField")->text().isEmpty());
    EXPECT_TRUE(searchButton("imeiLookupSearchButton")->isVisible());
    EXPECT_FALSE(searchButton("trackingNumberSearchButton")->isVisible());
    field("imeiLookupField")->clear();
    // Clearing the text hides the button again while the dialog is open.
    EXPECT_FALSE(searchButton("imeiLookupSearchButton")->isVisible());
    QTest::mouseClick(dialogButton(page->addDialog(), QStringLiteral("Annuler")), Qt::LeftButton);
    QTest::qWait(1);
    EXPECT_FALSE(page->addDialog());
    // Neither closing the dialog nor reopening it reads anything.
    EXPECT_TRUE(databaseReads().isEmpty());
}

TEST_F(DhlPageTest, ASlowLookUpShowsTheConnectionMessageThenStillOpensTheForm)
{
    // The look-up times out after 100 ms, while the entry's answer comes after 300 ms, so the
    // message appears before the answer arrives.
    DHLPage::setLookupTimeout(100ms);
    delayAnswers("/fonaro/dhl", 300);
    openDialog();
    type("trackingNumberField", QStringLiteral("3873267230"));
    QTest::keyClick(field("trackingNumberField"), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return messages().contains(kTimedOut); }, 3000));
    // The timeout only shows the message; the look-up keeps running and its spinner stays.
    EXPECT_TRUE(spinning()); // the look-up runs on
    // settle() goes on past the message because the spinner is still showing, and returns once the
    // late answer opens the form.
    ReprisePage* form = settle();
    ASSERT_TRUE(form);
    EXPECT_EQ(messages(), QStringList{kTimedOut}); // it stays until the operator closes it
    EXPECT_FALSE(spinning());
}

TEST_F(DhlPageTest, AReferralCodeThatCouldNotBeReadFailsTheCustomersReadButOneAbsentOrNoRecordDoesNot)
{
    // One entry, 4400000001, names uCode, whose record holds an own code and a used code; only the
    // used code has a record under sponsorship_codes.
    setDatabase(R"({"fonaro":{
      "dhl":{"4400000001":"uCode | 352094087654321 | Apple iPhone 13"},
      "users":{"uCode":{"userID":"uCode","firstname":"Nora","timeline":[],
                        "sponsorship_code_parent":"code-own","sponsorship_code_child":"code-used"}},
      "sponsorship":{"sponsorship_codes":{"code-used":{"sponsorshipCodeID":"code-used","code":"USEDCD","amount_children":5}}}}})");
    const QString used = QStringLiteral("/fonaro/sponsorship/sponsorship_codes/code-used");
    struct Case {
        const char* name;
        std::optional<standin::Fault> fault;
        const char* usedCode; // the stored value of the used code; nullptr: as above
        bool opens;           // the form opens; else the read-failure message
        bool ownCode;         // then: the customer holds an own code (an empty one: not stored)
        bool usedCodeRead;    // and the used code
    };
    // An error status or a dropped connection on the used code's read fails the customer's read.
    // Both codes read give the form both, with the used code's text USEDCD. A used code stored as
    // a plain string still opens the form, keeping the own code but not the used one.
    const Case cases[] = {
        {"the used code's read answered 500", standin::Fault{.pathPrefix = used, .status = 500}, nullptr, false, false, false},
        {"the used code's connection dropped", standin::Fault{.pathPrefix = used, .drop = true}, nullptr, false, false, false},
        {"codes read", std::nullopt, nullptr, true, true, true},
        {"the used code is no record", std::nullopt, R"("not a record")", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standin->clearFaults();
        if (c.fault)
            standin->addFault(*c.fault);
        if (c.usedCode)
            standin->section("database").as_object()["fonaro"].as_object()["sponsorship"].as_object()["sponsorship_codes"]
                .as_object()["code-used"] = json::parse(std::string_view(c.usedCode));
        // A new page per case, so every case opens an empty dialog and leaves nothing behind from
        // the case before.
        window.navigator()->replace(new MenuPage(analyst, auth, 2));
        page = qobject_cast<DHLPage*>(static_cast<MenuPage*>(window.navigator()->current())->page());
        ASSERT_TRUE(page);
        openDialog();
        type("trackingNumberField", QStringLiteral("4400000001"));
        // The look-up's console output is captured and discarded so failure prints do not clutter
        // the test log.
        testing::internal::CaptureStdout();
        QTest::keyClick(field("trackingNumberField"), Qt::Key_Return);
        ReprisePage* form = settle();
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(form != nullptr, c.opens) << messages().join(" / ").toStdString();
        if (!form) {
            EXPECT_EQ(messages(), QStringList{kReadFailure});
            EXPECT_FALSE(spinning());
            continue;
        }
        EXPECT_EQ(form->customer().firstname, QStringLiteral("Nora"));
        // code-own has no record under sponsorship_codes, yet the own code is still present
        // whenever the form opens.
        EXPECT_EQ(form->customer().sponsorship_code_parent.has_value(), c.ownCode);
        EXPECT_EQ(form->customer().sponsorship_code_child.has_value(), c.usedCodeRead);
        if (c.usedCodeRead) {
            EXPECT_EQ(form->customer().sponsorship_code_child->code, QStringLiteral("USEDCD"));
        }
    }
}

TEST_F(DhlPageTest, AFailedReadIsPrintedAndShownAsTheReadFailure)
{
    // The entry's read and the customer's read fail the same way.
    for (const char* failingPath : {"/fonaro/dhl", "/fonaro/users"}) {
        SCOPED_TRACE(failingPath);
        standin->clearFaults();
        standin::Fault failing;
        failing.pathPrefix = QString::fromUtf8(failingPath);
        failing.status = 500;
        standin->addFault(failing);
        openDialog();
        // The dialog reopens with the previous iteration's text, so it is cleared before typing
        // again.
        field("trackingNumberField")->clear();
        type("trackingNumberField", QStringLiteral("3873267230"));
        testing::internal::CaptureStdout();
        QTest::keyClick(field("trackingNumberField"), Qt::Key_Return);
        ASSERT_FALSE(settle());
        const std::string console = testing::internal::GetCapturedStdout();
        EXPECT_EQ(console, "ERROR : Base de données : erreur 500 : Injected failure\n");
        EXPECT_EQ(messages(), QStringList{kReadFailure});
        EXPECT_FALSE(spinning());
        // Every overlay, the dialog included, is closed so the next iteration starts from the
        // page.
        for (Overlay* o : window.navigator()->overlays())
            o->close();
        QTest::qWait(1);
    }
}

// Scanners are often set to end a code with the keypad's Enter: the dialog takes it as Return,
// from a person and from a scanner alike.
TEST_F(DhlPageTest, TheKeypadsEnterLooksTheFieldUpAsReturnDoes)
{
    struct Case {
        const char* name;
        const char* typed;
        StampedKeys::Pace pace;
        const char* opens; // the form of; nullptr: the invalid-code message
    };
    // A person's pace for the refused code and a scanner's pace for the waybill; both end with the
    // keypad's Enter.
    const Case cases[] = {
        {"a refused code typed by hand", "12a", StampedKeys::kPerson, nullptr},
        {"a waybill scanned", "3873267230", StampedKeys::kScanner, "Léa"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.navigator()->replace(new MenuPage(analyst, auth, 2));
        page = qobject_cast<DHLPage*>(static_cast<MenuPage*>(window.navigator()->current())->page());
        openDialog();
        // The keys below go to whatever has focus, so this checks they will land in the waybill
        // field.
        ASSERT_EQ(QApplication::focusWidget(), field("trackingNumberField"));
        keys.type(QString::fromUtf8(c.typed), c.pace);
        // Qt::Key_Enter is the keypad key, as opposed to Qt::Key_Return used elsewhere.
        keys.end(c.pace, Qt::Key_Enter);
        ReprisePage* opened = settle();
        if (!c.opens) {
            EXPECT_FALSE(opened);
            EXPECT_EQ(messages(), QStringList{kInvalidCode});
            continue;
        }
        ASSERT_TRUE(opened) << messages().join(" / ").toStdString();
        EXPECT_EQ(opened->customer().firstname, QString::fromUtf8(c.opens));
    }
}

// The dialog's fields take scans themselves: a scanner set slower than a person's fastest typing
// still types its code there whole, in place of a fragment typed by hand before.
TEST_F(DhlPageTest, ASlowScannersCodeReplacesAFragmentTypedInTheDialogsField)
{
    struct Case {
        const char* name;
        const char* field;
        const char* code;
        int gapMs;
    };
    // The gaps of 80 and 100 ms are wider than a scanner's usual pace; the IMEI 353322114455661
    // leads to Léa through entry 3873267230.
    const Case cases[] = {
        {"a waybill at 80 ms", "trackingNumberField", "3873267230", 80},
        {"an IMEI at 100 ms", "imeiLookupField", "353322114455661", 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.navigator()->replace(new MenuPage(analyst, auth, 2));
        page = qobject_cast<DHLPage*>(static_cast<MenuPage*>(window.navigator()->current())->page());
        openDialog();
        QTest::mouseClick(field(c.field), Qt::LeftButton);
        // The hand-typed fragment, then a 500 ms pause, separate it from the scan that follows.
        keys.type(QStringLiteral("12a"), StampedKeys::kPerson);
        keys.pause(500);
        const StampedKeys::Pace pace{c.gapMs, c.gapMs};
        // Each key is released 1 ms after its press, at the slow scanner's gap.
        keys.type(QString::fromUtf8(c.code), pace, {.releaseAfterMs = 1});
        keys.end(pace);
        ReprisePage* opened = settle();
        ASSERT_TRUE(opened) << messages().join(" / ").toStdString();
        // Léa's form opens, so the field held the code alone, not the fragment followed by the
        // code.
        EXPECT_EQ(opened->customer().firstname, QStringLiteral("Léa"));
    }
}

// Space on a focused button of the dialog presses it: the search button looks its field up,
// "Annuler" closes the dialog.
TEST_F(DhlPageTest, SpaceOnAFocusedButtonOfTheDialogPressesIt)
{
    openDialog();
    keys.type(QStringLiteral("3873267230"), StampedKeys::kPerson);
    // Tab moves focus from the waybill field to its search button, which shows once the field has
    // text.
    keys.press(Qt::Key_Tab, StampedKeys::kPerson);
    ASSERT_EQ(QApplication::focusWidget(), searchButton("trackingNumberSearchButton"));
    // A space typed on the focused search button starts the look-up of the waybill field.
    keys.type(QStringLiteral(" "), StampedKeys::kPerson);
    ReprisePage* opened = settle();
    ASSERT_TRUE(opened) << messages().join(" / ").toStdString();
    EXPECT_EQ(opened->customer().firstname, QStringLiteral("Léa"));

    window.navigator()->replace(new MenuPage(analyst, auth, 2));
    page = qobject_cast<DHLPage*>(static_cast<MenuPage*>(window.navigator()->current())->page());
    standin->clearLog();
    openDialog();
    QPushButton* cancel = dialogButton(page->addDialog(), QStringLiteral("Annuler"));
    // The cancel button gets focus as if by Tab, so the following space presses it.
    cancel->setFocus(Qt::TabFocusReason);
    keys.type(QStringLiteral(" "), StampedKeys::kPerson);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page->addDialog(); }, 2000));
    // Cancelling this way reads nothing.
    EXPECT_TRUE(databaseReads().isEmpty());
}

// A code scanned while a look-up runs is held, never dropped: looked up once that look-up ends
// without a form (after its refusal is read and closed), else named on the form that opens.
TEST_F(DhlPageTest, ACodeScannedDuringALookUpIsLookedUpAfterItOrNamedOnTheFormThatOpens)
{
    struct Case {
        const char* name;
        const char* first; // looked up slowly
        const char* second; // scanned during its look-up
        const char* opens;
        QStringList messages;
        QStringList reads;
        QString refusal = {}; // shown for the first code, the second waiting until it is closed
    };
    const QString notLookedUp =
        QStringLiteral("Le code 5502143398, scanné pendant la recherche, n'a pas été recherché : scannez-le à nouveau");
    // First case: the first code opens its form, and the held code is named in a message over it.
    // Second: the first code finds no customer, and the held one is looked up once the refusal is
    // closed, adding its two reads. Third: the same waybill scanned again with blanks adds no read
    // and no message.
    const Case cases[] = {
        {"the first opens its form", "3873267230", "5502143398", "Léa", {notLookedUp},
         {"/fonaro/dhl/3873267230.json", "/fonaro/users/uLea.json"}},
        {"the first finds no customer", "7700112233", "5502143398", "Joris", {},
         {"/fonaro/dhl/7700112233.json", "/fonaro/users/uNobody.json", "/fonaro/dhl/5502143398.json", "/fonaro/users/uJoris.json"},
         QStringLiteral("Une erreur s'est produite lors de la récupération des données du client.")},
        {"the same code scanned again", "3873267230", "38 7326 7230", "Léa", {},
         {"/fonaro/dhl/3873267230.json", "/fonaro/users/uLea.json"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standin->clearFaults();
        // Only the first code's entry is slowed by 1.5 s, so the second code, if looked up,
        // answers at once.
        delayAnswers((std::string("/fonaro/dhl/") + c.first).c_str(), 1500);
        window.navigator()->replace(new MenuPage(analyst, auth, 2));
        page = qobject_cast<DHLPage*>(static_cast<MenuPage*>(window.navigator()->current())->page());
        standin->clearLog();
        openDialog();
        keys.type(QString::fromUtf8(c.first), StampedKeys::kScanner);
        keys.end(StampedKeys::kScanner);
        // The second scan must start while the first look-up's spinner shows.
        ASSERT_TRUE(QTest::qWaitFor([&] { return spinning(); }, 2000));
        keys.pause(500);
        keys.type(QString::fromUtf8(c.second), StampedKeys::kScanner);
        keys.end(StampedKeys::kScanner);
        if (!c.refusal.isEmpty()) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !messages().isEmpty(); }, 8000));
            QTest::qWait(500);
            EXPECT_EQ(messages(), QStringList{c.refusal});
            // Until the refusal is closed, only the first code's entry and customer have been
            // read.
            EXPECT_EQ(databaseReads().size(), 2) << "the second code waits for the refusal to be read";
            // A person-paced end key closes the refusal, which lets the held code be looked up.
            keys.end(StampedKeys::kPerson);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return form() != nullptr; }, 8000)) << messages().join(" / ").toStdString();
        // The short wait lets any message raised as the form opens show before the list is
        // compared.
        QTest::qWait(50);
        EXPECT_EQ(form()->customer().firstname, QString::fromUtf8(c.opens));
        EXPECT_EQ(messages(), c.messages);
        EXPECT_EQ(databaseReads(), c.reads);
    }
}


// A scanner types a code at 10 ms a key while a waybill's look-up is held by the network, a
// second or four seconds after the waybill's Return: the code is held, the waybill field keeps
// showing the waybill being searched, and the code is named on the form that opens or, when the
// waybill finds no customer, looked up in the field last looked up once the refusal is closed.
TEST_F(DhlPageTest, ACodeScannedIntoAHeldLookUpIsNeverLostAndTheFieldShowsWhatIsSearched)
{
    struct Case {
        const char* name;
        const char* waybill; // its entry's answer held
        const char* scanned;
        int afterMs;         // the scan's first key, after the waybill's Return
        const char* opens;
        bool refused;        // the waybill finds no customer: the code is looked up after it
    };
    const Case cases[] = {
        {"an IMEI 1 s in, the waybill opens its form", "3873267230", "352094087654320", 1000, "Léa", false},
        {"an IMEI 4 s in, the waybill opens its form", "3873267230", "352094087654320", 4000, "Léa", false},
        {"a waybill 1 s in, the first finds no customer", "7700112233", "5502143398", 1000, "Joris", true},
        {"a waybill 4 s in, the first finds no customer", "7700112233", "5502143398", 4000, "Joris", true},
    };
    // A scanner pace of 10 ms between keys, as described above the test.
    const StampedKeys::Pace scanner{10, 10};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString scanned = QString::fromUtf8(c.scanned);
        standin->clearFaults();
        standin::Fault held;
        // Held answers are not sent until releaseHeldAnswers(), so the look-up waits as long as
        // the test needs.
        held.pathPrefix = QStringLiteral("/fonaro/dhl/") + QString::fromUtf8(c.waybill);
        held.hold = true;
        standin->addFault(held);
        window.navigator()->replace(new MenuPage(analyst, auth, 2));
        page = qobject_cast<DHLPage*>(static_cast<MenuPage*>(window.navigator()->current())->page());
        standin->clearLog();
        openDialog();
        keys.type(QString::fromUtf8(c.waybill), scanner);
        keys.end(scanner);
        // The wait needs both the spinner and the entry request itself, so the scan below comes
        // during a look-up that has started.
        ASSERT_TRUE(QTest::qWaitFor([&] { return spinning() && !standin->requestsTo("/fonaro/dhl").empty(); }, 2000));
        // Moves the key clock 1 s or 4 s on, so the scan's keys look that late after the waybill's
        // Return without the test waiting.
        keys.setClock(keys.clock() + quint32(c.afterMs));
        keys.type(scanned, scanner);
        keys.end(scanner);
        QTest::qWait(200);
        ASSERT_TRUE(page->addDialog());
        // The scan did not overwrite the field: it still shows the waybill being searched.
        EXPECT_EQ(field("trackingNumberField")->text(), QString::fromUtf8(c.waybill)) << "the field shows what is searched";
        standin->releaseHeldAnswers();
        if (c.refused) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !messages().isEmpty(); }, 5000));
            EXPECT_EQ(messages(), QStringList{kReadFailure});
            // The scanned waybill's entry is held as well, so its own look-up can be watched while
            // it runs.
            held.pathPrefix = QStringLiteral("/fonaro/dhl/") + scanned;
            standin->addFault(held);
            // Closing the refusal with a person-paced end key starts the held code's look-up, in
            // the waybill field last looked up.
            keys.end(StampedKeys::kPerson);
            // The code's own look-up: the field shows it while it runs.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !standin->requestsTo(held.pathPrefix).empty(); }, 5000));
            ASSERT_TRUE(page->addDialog());
            // While the held code's look-up runs, the field shows that code in place of the
            // refused waybill.
            EXPECT_EQ(field("trackingNumberField")->text(), scanned);
            standin->releaseHeldAnswers();
        }
        ReprisePage* opened = settle();
        ASSERT_TRUE(opened) << messages().join(" / ").toStdString();
        QTest::qWait(50);
        EXPECT_EQ(opened->customer().firstname, QString::fromUtf8(c.opens));
        // When the first waybill opens the form, the held code is named in the message built by
        // dhl::notLookedUpMessage; when it was refused, the code was looked up, so no message
        // remains.
        EXPECT_EQ(messages(), c.refused ? QStringList() : QStringList{dhl::notLookedUpMessage({scanned})});
    }
}

} // namespace
