#include "support/gui_helpers.h"
#include "support/key_stamps.h"
#include "support/local_zone.h"
#include "support/printers.h"
#include "support/standin_fixture.h"
#include "support/stock_helpers.h"

#include "auth/auth.h"
#include "auth/page_access.h"
#include "gui/menu/lateral_menu_page.h"
#include "gui/menu/menu_page.h"
#include "gui/menu/onglet.h"
#include "gui/pages/stock/operations_in_out/operations_in_out_page.h"
#include "gui/pages/stock/operations_in_out/scanned_devices_grid.h"
#include "gui/tools/app_exit.h"
#include "gui/tools/connectivity_wrapper.h"
#include "gui/tools/dialogs.h"
#include "gui/tools/main_window.h"
#include "gui/tools/navigator.h"
#include "gui/tools/spinner.h"
#include "gui/tools/toast.h"
#include "json/json_value.h"
#include "stock/stock_writes.h"
#include "json/json_writer.h"
#include "util/global_values.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace {

using namespace znt;
using namespace znt::gui;
namespace bj = boost::json;
using testing_support::StampedKeys;
using testing_support::tableIn;

// A small history: device ...518 went in (unmatched), ...809 went in and out (balanced),
// ...858 went out (unmatched); "tom" and "Tom" are two persons.
constexpr const char* kHistory = R"({"zntools":{"stock":{"in_out_operations":{
  "op-1":{"operationID":"op-1","type":"IN","user":"tom","task":"tri","creation_date":"2024-03-01 08:00:00.000Z",
          "devices":{"d-1":{"deviceID":"d-1","imei":"490154203237518","brand":"Apple","model":"iPhone X"},
                     "d-2":{"deviceID":"d-2","imei":"356938035643809","brand":"Samsung","model":"S9"}}},
  "op-2":{"operationID":"op-2","type":"OUT","user":"Tom","task":"vente","creation_date":"2024-03-02 08:00:00.000Z",
          "devices":{"d-3":{"deviceID":"d-3","imei":"356938035643809","brand":"Samsung","model":"S9"},
                     "d-4":{"deviceID":"d-4","imei":"353918058394858","brand":"Apple","model":"iPhone 8"}}}}}}})";

constexpr const char* kNsys = R"({"devices":{
  "490154203237518":{"Manufacturer":"Apple","Model":"iPhone X"},
  "356938035643809":{"Manufacturer":"Samsung","Model":"Galaxy S9"},
  "353918058394858":{"Manufacturer":"Apple","Model":"iPhone 8"},
  "357805023984942":{"Manufacturer":"Google","Model":"Pixel 4"},
  "351756051523999":{"Manufacturer":"Xiaomi","Model":"Mi 9"},
  "359225052155930":{"Manufacturer":"Nokia","Model":"3310"},
  "352099001761481":{"Manufacturer":"Sony","Model":"Xperia"},
  "013977000272744":{"Manufacturer":"OnePlus","Model":"7T"},
  "F2LX1234ABCD":{"Manufacturer":"Apple","Model":"iPad"},
  "490154203237519":{"Manufacturer":"Odd","Model":"Serial"}},
  "special":{}})";

class OperationsPage : public testing_support::StandinTest {
protected:
    void SetUp() override
    {
        StandinTest::SetUp();
        globals().connectivityStatus = Connectivity::Wifi;
        globals().screenWidth = 1300; // three grid columns
        globals().screenHeight = 850;
        OperationsInOutPage::lookupPollMs = 50;
        auth = std::make_shared<Auth>(cloud->settings().webApiKey);
        user.username = QStringLiteral("ines");
        user.type = QStringLiteral("Réparateur");
        user.state = 0;
        setDatabase(kHistory);
        standin->section("nsys") = json::parse(std::string_view(kNsys));
        window.resize(1300, 850);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override
    {
        OperationsInOutPage::lookupPollMs = 500;
        globals().connectivityStatus.reset();
        globals().screenWidth.reset();
        globals().screenHeight.reset();
        StandinTest::TearDown();
    }
    // The page inside its menu, as the application shows it.
    void start()
    {
        menu = new MenuPage(user, auth, pages::OperationsInOut);
        page = qobject_cast<OperationsInOutPage*>(menu->page());
        ASSERT_TRUE(page);
        window.navigator()->replace(menu);
    }
    void open()
    {
        start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->historyTable() != nullptr; }, 10000));
    }
    bool left() const { return window.navigator()->current() != menu; }
    void type(QLineEdit* field, const QString& text)
    {
        field->setFocus();
        bool ascii = true;
        for (QChar c : text)
            ascii = ascii && c.unicode() < 0x80;
        if (ascii)
            QTest::keyClicks(field, text);
        else
            field->insert(text); // the key helpers know ASCII only
    }
    void fillForm(const QString& kind)
    {
        type(page->typeField(), kind);
        type(page->personField(), QStringLiteral(" ines "));
        type(page->taskField(), QStringLiteral("contrôle"));
    }
    // Types as a person does, a key every 150 ms, into the field.
    void typeByHand(QLineEdit* field, const QString& text)
    {
        field->setFocus();
        keys.type(text, StampedKeys::kPerson);
    }
    // Types the code into the IMEI field and presses Enter.
    void submit(const QString& code)
    {
        type(page->imeiField(), code);
        QTest::keyClick(page->imeiField(), Qt::Key_Return);
    }
    bool settled() { return QTest::qWaitFor([&] { return page->lookupsInFlight() == 0; }, 10000); }
    // The codes listed, in grid order.
    QStringList listed() const
    {
        QStringList out;
        for (const InOutDevicePtr& d : page->scannedDevices())
            out << d->imei.value_or(QStringLiteral("~")) + QLatin1Char('|') + d->brand.value_or(QString()) + QLatin1Char('|') +
                       d->model.value_or(QString());
        return out;
    }
    std::optional<QString> toast() const { return testing_support::shownToast(window.navigator()); }
    void clearToast()
    {
        for (Toast* t : window.navigator()->findChildren<Toast*>())
            t->close();
    }
    Overlay* topDialog() const
    {
        Overlay* top = nullptr;
        for (Overlay* o : window.navigator()->overlays())
            if (o->isOpen())
                top = o;
        return top;
    }
    QString dialogText() const
    {
        Overlay* o = topDialog();
        auto* l = o ? o->findChild<QLabel*>(QStringLiteral("dialogMessage")) : nullptr;
        return l ? l->text() : QString();
    }
    void closeDialogs()
    {
        for (Overlay* o : window.navigator()->overlays())
            if (o->isOpen())
                o->close();
        QTest::qWait(10);
    }
    QList<standin::LoggedRequest> lookups() const { return standin->requestsTo(QStringLiteral("/ClientApi")); }
    // The writes of stock records (a movement is put whole, only under the tag just read).
    QList<standin::LoggedRequest> stockWrites() const
    {
        QList<standin::LoggedRequest> out;
        for (const auto& r : standin->requestsTo(QStringLiteral("/zntools/stock")))
            if (r.method != "GET")
                out << r;
        return out;
    }
    // The movements stored besides the two of the history.
    bj::object newMovements() const
    {
        bj::object operations = standin->section("database").at("zntools").at("stock").at("in_out_operations").as_object();
        operations.erase("op-1");
        operations.erase("op-2");
        return operations;
    }
    static QStringList imeisOf(const bj::value& movement)
    {
        QStringList imeis;
        for (const auto& d : movement.at("devices").as_object())
            imeis << json::toQString(d.value().at("imei").as_string());
        return imeis;
    }
    void setSpecial(const char* code, const char* behaviour)
    {
        standin->section("nsys").as_object()["special"].as_object()[code] = json::parse(std::string_view(behaviour));
    }
    // As a scanner does: each character, then the ending key, into whatever has the keyboard.
    static void scanAt(const QString& code, int msPerKey, Qt::Key end = Qt::Key_Return, Qt::KeyboardModifiers modifiers = {})
    {
        for (QChar c : code) {
            QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
            QTest::qWait(msPerKey);
        }
        QTest::keyClick(QApplication::focusWidget(), end, modifiers);
    }
    Overlay* sameTypeDialog() const
    {
        Overlay* o = topDialog();
        return o && o->findChild<QLabel*>(QStringLiteral("sameTypeMessage")) ? o : nullptr;
    }

    // Submits the code whose newest unmatched row is an IN (with the type IN: the same-type
    // dialog, opened by itself) and waits for the dialog.
    void openSameTypeDialog()
    {
        submit(QStringLiteral("490154203237518"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return sameTypeDialog() != nullptr; }, 10000));
        ASSERT_TRUE(settled());
    }

    testing_support::LocalZone zone;
    StampedKeys keys;
    MainWindow window;
    std::shared_ptr<Auth> auth;
    User user;
    MenuPage* menu = nullptr;
    OperationsInOutPage* page = nullptr;
};

TEST_F(OperationsPage, ShowsTheHistoryNewestFirstAndTheMissingBalancesLargestFirst)
{
    open();
    CustomTable<InOutOperation>* history = page->historyTable();
    EXPECT_EQ(testing_support::sortArrow(history), "4:up");
    EXPECT_EQ(testing_support::columnTexts(history, 4), (QStringList{"02/03/2024 à 09:00", "01/03/2024 à 09:00"}));
    EXPECT_EQ(testing_support::columnTexts(history, 5), (QStringList{"2 appareils", "2 appareils"}));
    CustomTable<stock::PersonBalance>* balances = page->balancesTable();
    EXPECT_EQ(testing_support::sortArrow(balances), "2:down");
    EXPECT_EQ(testing_support::columnTexts(balances, 1), (QStringList{"Tom", "tom"}));

    // "Appareils" opens the movement's devices; another cell copies its text.
    testing_support::clickCell(history, 0, 5);
    QTest::qWait(20);
    auto* devices = tableIn<InOutDevice>(topDialog(), QStringLiteral("deviceTable"));
    ASSERT_TRUE(devices);
    EXPECT_EQ(testing_support::columnTexts(devices, 1), (QStringList{"356938035643809", "353918058394858"}));
    closeDialogs();
    testing_support::clickCell(history, 0, 2);
    QTest::qWait(20);
    EXPECT_EQ(toast(), QStringLiteral("Copié dans le presse papier :\nTom"));
    // A person's row opens that person's unmatched rows, without a title.
    testing_support::clickCell(balances, 1, 2);
    QTest::qWait(20);
    auto* rows = tableIn<DeviceOperation>(topDialog(), QStringLiteral("deviceOperationTable"));
    ASSERT_TRUE(rows);
    EXPECT_EQ(testing_support::columnTexts(rows, 5), QStringList{"490154203237518"});
    EXPECT_FALSE(topDialog()->findChild<QLabel*>(QStringLiteral("sectionTitle")));
}

TEST_F(OperationsPage, DecidesEachScannedCodeAfterItsLookUp)
{
    open();
    fillForm(QStringLiteral("IN"));
    struct Step {
        QString code;
        QStringList listedAfter; // the last codes listed
        std::optional<QString> toast;
        bool sameTypeDialog = false;
    };
    const QString nsysError = QStringLiteral("Erreur lors de la récupération des informations de l'appareil sur NSYS");
    const Step steps[] = {
        {QStringLiteral("4901 5420 3237 518"), {}, std::nullopt, true}, // its newest unmatched row is an IN
        {QStringLiteral("3569 3803 5643 809"), {"356938035643809|Samsung|Galaxy S9"}, std::nullopt}, // balanced
        {QStringLiteral("356938035643809"), {"356938035643809|Samsung|Galaxy S9"}, QStringLiteral("Cet IMEI a déjà été scanné !")},
        {QStringLiteral("490154203237519"), {"490154203237519|Odd|Serial"}, std::nullopt}, // 15 digits, no IMEI
        {QStringLiteral("12345"), {"490154203237519|Odd|Serial"}, QStringLiteral("L'IMEI indiqué est invalide !")},
        {QStringLiteral("F2LX1234ABCD"), {"F2LX1234ABCD|Apple|iPad"}, std::nullopt},
        {QString(), {"F2LX1234ABCD|Apple|iPad"}, std::nullopt}, // an empty code is none: nothing looked up
    };
    for (const Step& s : steps) {
        clearToast();
        submit(s.code);
        EXPECT_TRUE(page->imeiField()->text().isEmpty()) << s.code.toStdString();
        EXPECT_TRUE(page->imeiField()->hasFocus());
        ASSERT_TRUE(settled());
        QTest::qWait(10);
        const QStringList all = listed();
        EXPECT_EQ(all.mid(std::max<qsizetype>(0, all.size() - s.listedAfter.size())), s.listedAfter) << s.code.toStdString();
        if (s.toast) {
            EXPECT_EQ(toast(), s.toast) << s.code.toStdString();
        }
        Overlay* dialog = topDialog();
        EXPECT_EQ(dialog && dialog->findChild<QLabel*>(QStringLiteral("sameTypeMessage")), s.sameTypeDialog) << s.code.toStdString();
        closeDialogs();
    }
    EXPECT_EQ(page->countLabel()->text(), QStringLiteral("3"));
    const QList<standin::LoggedRequest> sent = lookups();
    ASSERT_EQ(sent.size(), 6);
    EXPECT_EQ(sent[0].body, "Imei=490154203237518&getAgInfo=False");
    EXPECT_EQ(sent[3].body, "SerialNumber=490154203237519&getAgInfo=False");
    EXPECT_EQ(sent[4].body, "SerialNumber=12345&getAgInfo=False"); // looked up before it is refused

    // With the type OUT the same device is accepted.
    page->typeField()->clear();
    type(page->typeField(), QStringLiteral("OUT"));
    submit(QStringLiteral("490154203237518"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(listed().last(), QStringLiteral("490154203237518|Apple|iPhone X"));

    // NSYS unreachable: the notice, and the device listed without brand and model.
    clearToast();
    standin->addFault({.pathPrefix = QStringLiteral("/ClientApi"), .drop = true});
    submit(QStringLiteral("357805023984942"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(toast(), nsysError);
    EXPECT_EQ(listed().last(), QStringLiteral("357805023984942||"));
    EXPECT_FALSE(page->lookupIndicator()->isVisible());
}

// A scanner types a code and Return into whatever has the keyboard: the type field when the
// page opens, each field in turn, and after every dialog the field the operator was in.
TEST_F(OperationsPage, EveryCodeTypedGoesWhereTheKeyboardIsAndNoDialogLosesIt)
{
    open();
    auto typeAndReturn = [](const QString& text) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus);
        QTest::keyClicks(focus, text);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    };
    auto closeWith = [&](Qt::Key key) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return topDialog() != nullptr; }, 10000));
        QTest::keyClick(QApplication::focusWidget(), key);
        ASSERT_TRUE(QTest::qWaitFor([&] { return topDialog() == nullptr; }, 2000));
    };
    EXPECT_EQ(QApplication::focusWidget(), page->typeField());
    // A check message, closed with Enter.
    QTest::mouseClick(page->validateButton(), Qt::LeftButton);
    EXPECT_EQ(dialogText(), QStringLiteral("Le type d'opération ne peut pas être vide."));
    closeWith(Qt::Key_Return);
    typeAndReturn(QStringLiteral("IN"));
    typeAndReturn(QStringLiteral("ines"));
    typeAndReturn(QStringLiteral("tri"));
    EXPECT_EQ(QApplication::focusWidget(), page->imeiField());

    // The newest unmatched row of this device is an IN: the same-type dialog, closed with Enter.
    typeAndReturn(QStringLiteral("490154203237518"));
    ASSERT_TRUE(settled());
    ASSERT_TRUE(topDialog() && topDialog()->findChild<QLabel*>(QStringLiteral("sameTypeMessage")));
    closeWith(Qt::Key_Return);
    typeAndReturn(QStringLiteral("357805023984942"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(listed(), QStringList{"357805023984942|Google|Pixel 4"});

    // Clicks on parts of the page that take no keyboard leave it in the field, and so does a
    // movement's device list, closed with Escape.
    QTest::mouseClick(page->grid()->cells()[0], Qt::LeftButton);
    QTest::mouseClick(page->countLabel(), Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), page->imeiField());
    testing_support::clickCell(page->historyTable(), 0, 5);
    closeWith(Qt::Key_Escape);
    typeAndReturn(QStringLiteral("351756051523999"));
    ASSERT_TRUE(settled());

    // A refused write, its message closed with Enter.
    standin->addFault({.method = "PUT", .pathPrefix = QStringLiteral("/zntools/stock"), .status = 403, .remaining = 1});
    QTest::mouseClick(page->validateButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogText().startsWith(QStringLiteral("L'erreur suivante")); }, 10000));
    closeWith(Qt::Key_Return);
    typeAndReturn(QStringLiteral("359225052155930"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(listed(), (QStringList{"357805023984942|Google|Pixel 4", "351756051523999|Xiaomi|Mi 9", "359225052155930|Nokia|3310"}));
    EXPECT_EQ(QApplication::focusWidget(), page->imeiField());
}

// A window that opens by itself while a code is being scanned leaves what is typed to the IMEI
// field: a Return that ends typed characters submits them there, a Return alone closes the window.
TEST_F(OperationsPage, ACodeScannedWhileAWindowOpensByItselfReachesTheImeiFieldWhole)
{
    open();
    fillForm(QStringLiteral("IN"));
    // As a scanner does: each character, then Return, into whatever has the keyboard.
    auto scan = [](const QString& code, int msPerKey) {
        for (QChar c : code) {
            QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
            QTest::qWait(msPerKey);
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    };
    auto sameTypeDialog = [&] { return topDialog() && topDialog()->findChild<QLabel*>(QStringLiteral("sameTypeMessage")); };

    // The look-up of the first code answers while the next one is being scanned.
    setSpecial("490154203237518", R"({"delay_ms":300})");
    submit(QStringLiteral("490154203237518"));
    scan(QStringLiteral("357805023984942"), 40);
    ASSERT_TRUE(settled());
    QTest::qWait(20);
    EXPECT_TRUE(sameTypeDialog()); // it stays until closed
    EXPECT_EQ(listed(), QStringList{"357805023984942|Google|Pixel 4"});
    EXPECT_TRUE(page->imeiField()->text().isEmpty());
    // A Return alone closes it and submits nothing.
    const qsizetype sent = lookups().size();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !topDialog(); }, 2000));
    QTest::qWait(50);
    EXPECT_EQ(lookups().size(), sent);
    EXPECT_EQ(page->lookupsInFlight(), 0);
    EXPECT_EQ(QApplication::focusWidget(), page->imeiField());
    scan(QStringLiteral("351756051523999"), 0);
    ASSERT_TRUE(settled());
    EXPECT_EQ(listed(), (QStringList{"357805023984942|Google|Pixel 4", "351756051523999|Xiaomi|Mi 9"}));

    // A code scanned while the write-error box shows is listed; the box stays until closed.
    standin->addFault({.method = "PUT", .pathPrefix = QStringLiteral("/zntools/stock"), .status = 403, .remaining = 1});
    QTest::mouseClick(page->validateButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogText().startsWith(QStringLiteral("L'erreur suivante")); }, 10000));
    scan(QStringLiteral("359225052155930"), 5);
    ASSERT_TRUE(settled());
    QTest::qWait(20);
    EXPECT_EQ(listed().last(), QStringLiteral("359225052155930|Nokia|3310"));
    EXPECT_TRUE(dialogText().startsWith(QStringLiteral("L'erreur suivante")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !topDialog(); }, 2000));
    EXPECT_EQ(listed().size(), 3);
    EXPECT_EQ(QApplication::focusWidget(), page->imeiField());

    // The dialog opens between a code's last character and its Return: the Return ends the code.
    setSpecial("490154203237518", R"({"delay_ms":150})");
    submit(QStringLiteral("490154203237518"));
    for (QChar c : QStringLiteral("352099001761481"))
        QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
    ASSERT_TRUE(QTest::qWaitFor([&] { return sameTypeDialog(); }, 2000));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(settled());
    QTest::qWait(20);
    EXPECT_EQ(listed().last(), QStringLiteral("352099001761481|Sony|Xperia"));
    EXPECT_TRUE(sameTypeDialog());
}

// Typing in another field as a window opens by itself: the keyboard stays in that field, what is
// typed there stays there whole, whatever its pauses, and its Return does what it does in that field.
TEST_F(OperationsPage, TypingInAnotherFieldStaysThereWholeWhenAWindowOpensByItself)
{
    struct Case {
        const char* name;
        const char* lookUp; // of the code whose same-type dialog opens by itself
        bool scannedMidName = false; // the code scanned between two letters of the name
    };
    const Case cases[] = {
        {"the window opens as the name is typed", R"({"delay_ms":150})"},
        {"the window opens in a pause of 1.2 s after it", R"({"delay_ms":1500})"},
        {"the code scanned while the name is typed", R"({"delay_ms":150})", true},
    };
    open();
    fillForm(QStringLiteral("IN"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        closeDialogs();
        setSpecial("490154203237518", c.lookUp);
        const qsizetype sent = lookups().size();
        page->personField()->clear();
        if (c.scannedMidName) {
            typeByHand(page->personField(), QStringLiteral("no"));
            keys.type(QStringLiteral("490154203237518"), StampedKeys::kScanner);
            keys.end(StampedKeys::kScanner);
            keys.type(QStringLiteral("r"), StampedKeys::kPerson);
        } else {
            submit(QStringLiteral("490154203237518"));
            typeByHand(page->personField(), QStringLiteral("nor"));
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return sameTypeDialog() != nullptr; }, 10000));
        keys.type(QStringLiteral("a"), StampedKeys::kPerson);
        keys.end(StampedKeys::kPerson);
        ASSERT_TRUE(settled());
        QTest::qWait(50);
        EXPECT_EQ(page->personField()->text(), QStringLiteral("nora"));
        EXPECT_TRUE(page->imeiField()->text().isEmpty());
        EXPECT_EQ(QApplication::focusWidget(), page->taskField());
        EXPECT_TRUE(listed().isEmpty());
        EXPECT_EQ(lookups().size(), sent + 1);
        EXPECT_TRUE(sameTypeDialog());
    }
}

// Another field keeps the keyboard from a window that opens by itself only while the person types
// there: once a scan comes, or their pause reaches 2 s, the window takes the keyboard (as it opens,
// or then if it opened before), and the person's first Return closes it; the field keeps what was
// typed, and the keyboard again.
TEST_F(OperationsPage, AWindowThatOpensByItselfTakesTheKeyboardOnceThePersonHasStoppedTyping)
{
    struct Case {
        const char* name;
        bool task;           // typed in "Tâche", else in "Personne"
        const char* typed;
        bool scanAfter;      // a code scanned over the field after it, which opens the window
        const char* lookUp;  // of the code whose same-type dialog opens by itself
        bool keptAsItOpens;  // the field keeps the keyboard as the window opens
    };
    const Case cases[] = {
        {"a scan after a task typed", true, "Retour client", true, R"({"delay_ms":150})", false},
        {"the window opening after a pause of 2 s", false, "ines", false, R"({"delay_ms":3500})", false},
        {"the pause reaching 2 s once the window is open", false, "ines", false, R"({"delay_ms":1200})", true},
    };
    open();
    fillForm(QStringLiteral("IN"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        closeDialogs();
        setSpecial("490154203237518", c.lookUp);
        QLineEdit* field = c.task ? page->taskField() : page->personField();
        field->clear();
        const qsizetype sent = lookups().size() + 1; // the code's look-up alone
        if (!c.scanAfter)
            submit(QStringLiteral("490154203237518"));
        typeByHand(field, QString::fromLatin1(c.typed));
        QElapsedTimer sinceTyped;
        sinceTyped.start();
        if (c.scanAfter) {
            keys.pause(300);
            keys.type(QStringLiteral("490154203237518"), StampedKeys::kScanner);
            keys.end(StampedKeys::kScanner);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return sameTypeDialog() != nullptr; }, 10000));
        if (c.keptAsItOpens) {
            EXPECT_EQ(QApplication::focusWidget(), field);
        }
        (void)QTest::qWaitFor([&] { return sinceTyped.elapsed() > 2200; }, 3000);
        EXPECT_EQ(QApplication::focusWidget(), page->imeiField());
        keys.pause(100);
        keys.end(StampedKeys::kPerson);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sameTypeDialog() == nullptr; }, 2000));
        ASSERT_TRUE(settled());
        QTest::qWait(50);
        EXPECT_EQ(field->text(), QString::fromLatin1(c.typed));
        EXPECT_EQ(QApplication::focusWidget(), field);
        EXPECT_TRUE(page->imeiField()->text().isEmpty());
        EXPECT_TRUE(listed().isEmpty());
        EXPECT_EQ(lookups().size(), sent);
    }
}

// A fragment typed by hand into the IMEI field before a window opened by itself is no part of the
// code scanned over that window: the scan replaces it.
TEST_F(OperationsPage, AScanOverAWindowThatOpenedByItselfReplacesAFragmentTypedBefore)
{
    open();
    fillForm(QStringLiteral("IN"));
    setSpecial("490154203237518", R"({"delay_ms":1100})");
    submit(QStringLiteral("490154203237518"));
    typeByHand(page->imeiField(), QStringLiteral("R58M"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sameTypeDialog() != nullptr; }, 10000));
    ASSERT_TRUE(settled());
    keys.pause(500);
    keys.type(QStringLiteral("356938035643809"), {10, 10});
    keys.end({10, 10});
    ASSERT_TRUE(settled());
    QTest::qWait(50);
    EXPECT_EQ(listed(), QStringList{"356938035643809|Samsung|Galaxy S9"});
    EXPECT_TRUE(page->imeiField()->text().isEmpty());
    EXPECT_TRUE(sameTypeDialog()); // the window stays
}

// Space on a focused button presses it: "Valider", reached by Tab from the IMEI field where a code
// was being typed by hand, saves the movement.
TEST_F(OperationsPage, SpaceOnAFocusedButtonPressesIt)
{
    open();
    fillForm(QStringLiteral("OUT"));
    submit(QStringLiteral("357805023984942"));
    ASSERT_TRUE(settled());
    typeByHand(page->imeiField(), QStringLiteral("351756051523999"));
    keys.press(Qt::Key_Tab, StampedKeys::kPerson);
    ASSERT_EQ(QApplication::focusWidget(), page->validateButton());
    keys.type(QStringLiteral(" "), StampedKeys::kPerson);
    ASSERT_TRUE(QTest::qWaitFor([&] { return left(); }, 10000));
    EXPECT_EQ(toast(), QStringLiteral("Opération ajoutée !"));
    ASSERT_EQ(stockWrites().size(), 1);
    EXPECT_EQ(json::parse(stockWrites()[0].body).at("devices").as_object().size(), 1u);
}

// A Return into the IMEI field under a window that opened by itself ends a code only when its
// characters were typed since the window opened, or the last of them just before; otherwise it
// closes the window (and so does Escape) and submits nothing, and the characters stay until the
// next scan replaces them.
TEST_F(OperationsPage, AReturnLongAfterAFragmentClosesTheWindowThatOpenedByItselfAndSubmitsNothing)
{
    struct Case {
        const char* name;
        const char* before; // typed by hand as the window opens
        const char* after;  // typed once it is open
        Qt::Key key;
        bool submitted;     // else closed
        const char* next;   // then scanned
    };
    const Case cases[] = {
        {"a fragment, a late Return", "R58M", "", Qt::Key_Return, false, "357805023984942"},
        {"digits, a late Return", "3578", "", Qt::Key_Return, false, "351756051523999"},
        {"a fragment, Escape", "R58M", "", Qt::Key_Escape, false, "359225052155930"},
        {"typed once open, a late Return", "", "352099001761481", Qt::Key_Return, true, nullptr},
    };
    open();
    fillForm(QStringLiteral("IN"));
    setSpecial("490154203237518", R"({"delay_ms":150})");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearToast();
        submit(QStringLiteral("490154203237518"));
        keys.type(QString::fromLatin1(c.before), StampedKeys::kPerson);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sameTypeDialog() != nullptr; }, 10000));
        ASSERT_TRUE(settled());
        QTest::keyClicks(QApplication::focusWidget(), QString::fromLatin1(c.after));
        const qsizetype sent = lookups().size();
        const QStringList before = listed();
        QTest::qWait(1500);
        QTest::keyClick(QApplication::focusWidget(), c.key);
        ASSERT_TRUE(settled());
        QTest::qWait(50);
        if (c.submitted) {
            EXPECT_EQ(listed().last(), QStringLiteral("352099001761481|Sony|Xperia"));
            EXPECT_TRUE(sameTypeDialog());
            closeDialogs();
            continue;
        }
        EXPECT_FALSE(topDialog());
        EXPECT_EQ(lookups().size(), sent);
        EXPECT_EQ(listed(), before);
        EXPECT_FALSE(toast());
        EXPECT_EQ(page->imeiField()->text(), QString::fromLatin1(c.before));
        EXPECT_EQ(QApplication::focusWidget(), page->imeiField());
        scanAt(QString::fromLatin1(c.next), 5);
        ASSERT_TRUE(settled());
        EXPECT_EQ(listed().value(before.size()).section(QLatin1Char('|'), 0, 0), QString::fromLatin1(c.next));
        EXPECT_TRUE(page->imeiField()->text().isEmpty());
    }
}

// Whatever has the keyboard but a text input (a window opened by itself or by hand, clicked or
// not, a button), a code scanned reaches the IMEI field, replacing what it held from long before,
// and its Return submits it there; the window stays open.
TEST_F(OperationsPage, ACodeScannedOverAnyWindowOrButtonReachesTheImeiField)
{
    open();
    fillForm(QStringLiteral("IN"));
    struct Case {
        const char* name;
        std::function<void()> place; // puts the keyboard where the scan arrives
        bool window;                 // a window stays open
        const char* code;
        const char* listedAs;
    };
    auto deviceList = [&] {
        testing_support::clickCell(page->historyTable(), 0, 5);
        ASSERT_TRUE(QTest::qWaitFor([&] { return topDialog() != nullptr; }, 2000));
    };
    const Case cases[] = {
        {"the same-type dialog, a cell clicked", [&] {
             openSameTypeDialog();
             testing_support::clickCell(tableIn<DeviceOperation>(sameTypeDialog(), QStringLiteral("deviceOperationTable")), 0, 2);
         }, true, "F2LX1234ABCD", "F2LX1234ABCD|Apple|iPad"},
        {"the same-type dialog, its empty area clicked", [&] {
             openSameTypeDialog();
             QTest::mouseClick(sameTypeDialog()->content(), Qt::LeftButton, {}, QPoint(4, 4));
         }, true, "357805023984942", "357805023984942|Google|Pixel 4"},
        {"the device list opened by hand", deviceList, true, "351756051523999", "351756051523999|Xiaomi|Mi 9"},
        {"the device list, the field holding a fragment typed long before", [&] {
             typeByHand(page->imeiField(), QStringLiteral("R58M"));
             QTest::qWait(400);
             deviceList();
         }, true, "359225052155930", "359225052155930|Nokia|3310"},
        {"Valider reached by Tab", [&] {
             page->taskField()->setFocus();
             QTest::keyClick(page->taskField(), Qt::Key_Tab);
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
             ASSERT_EQ(QApplication::focusWidget(), page->validateButton());
         }, false, "352099001761481", "352099001761481|Sony|Xperia"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.place();
        QWidget* focus = QApplication::focusWidget();
        scanAt(QString::fromLatin1(c.code), 5);
        ASSERT_TRUE(settled());
        QTest::qWait(50);
        EXPECT_EQ(listed().value(listed().size() - 1), QString::fromLatin1(c.listedAs));
        EXPECT_TRUE(page->imeiField()->text().isEmpty());
        EXPECT_EQ(topDialog() != nullptr, c.window);
        // A window keeps the keyboard; on the page the IMEI field takes it back, as after any code.
        EXPECT_EQ(QApplication::focusWidget(), c.window ? focus : page->imeiField());
        closeDialogs();
    }
    EXPECT_TRUE(stockWrites().isEmpty());
}

// A code scanned while "Valider" saves joins neither the movement nor the look-ups it waits for.
// The save refused, the code is looked up and listed on the page as usual; the save done, the
// fresh page names the codes to scan again.
TEST_F(OperationsPage, ACodeScannedWhileTheMovementSavesIsHeldApartAndNeverLost)
{
    setSpecial("351756051523999", R"({"delay_ms":700})");
    for (const bool refused : {true, false}) {
        SCOPED_TRACE(refused ? "refused" : "saved");
        open();
        standin->clearLog();
        fillForm(QStringLiteral("OUT"));
        submit(QStringLiteral("357805023984942"));
        ASSERT_TRUE(settled());
        submit(QStringLiteral("351756051523999")); // still looked up when the save starts
        standin->addFault({.method = "PUT", .pathPrefix = QStringLiteral("/zntools/stock"), .status = refused ? 500 : 0,
                           .delayMs = 1500, .remaining = 1});
        QTest::mouseClick(page->validateButton(), Qt::LeftButton);
        QTest::qWait(300);
        scanAt(QStringLiteral("359225052155930"), 5); // while the save waits for the look-up
        ASSERT_TRUE(QTest::qWaitFor([&] { return !stockWrites().isEmpty(); }, 5000));
        scanAt(QStringLiteral("352099001761481"), 5); // while the write runs
        ASSERT_TRUE(QTest::qWaitFor([&] { return left() || !dialogText().isEmpty(); }, 10000));
        ASSERT_EQ(stockWrites().size(), 1);
        const bj::value body = json::parse(stockWrites()[0].body);
        QStringList stored;
        for (const auto& d : body.at("devices").as_object())
            stored << json::toQString(d.value().at("imei").as_string());
        EXPECT_EQ(stored, (QStringList{"357805023984942", "351756051523999"}));
        if (refused) {
            EXPECT_FALSE(left());
            ASSERT_TRUE(settled());
            QTest::qWait(20);
            QStringList all = listed();
            ASSERT_EQ(all.size(), 4);
            EXPECT_EQ(all.mid(0, 2), (QStringList{"357805023984942|Google|Pixel 4", "351756051523999|Xiaomi|Mi 9"}));
            QStringList held = all.mid(2); // in the order their look-ups ended
            held.sort();
            EXPECT_EQ(held, (QStringList{"352099001761481|Sony|Xperia", "359225052155930|Nokia|3310"}));
            closeDialogs();
            continue;
        }
        ASSERT_TRUE(left());
        EXPECT_EQ(lookups().size(), 2); // the held codes were not looked up
        auto* fresh = qobject_cast<OperationsInOutPage*>(qobject_cast<MenuPage*>(window.navigator()->current())->page());
        ASSERT_TRUE(fresh);
        EXPECT_TRUE(fresh->scannedDevices().empty());
        EXPECT_EQ(dialogText(), QStringLiteral("Ces codes, scannés pendant l'enregistrement, n'ont pas été ajoutés à "
                                               "l'opération :\n\n359225052155930\n352099001761481\n\nScannez-les à nouveau."));
    }
}

// A code is trimmed before it is looked up; a blank one is never submitted, whether by the
// field's own Return, the "+" button or over a window; the keypad's Enter is a Return there.
TEST_F(OperationsPage, ACodeIsTrimmedABlankIsNoCodeAndTheKeypadEnterIsAReturn)
{
    open();
    fillForm(QStringLiteral("IN"));
    struct Case {
        const char* name;
        bool window;       // over the same-type dialog (else on the page)
        bool clickWindow;  // the dialog's empty area clicked first
        const char* typed;
        Qt::Key key;       // Key_unknown: the "+" button
        const char* listedAs; // nullptr: nothing submitted
        bool windowStays;
    };
    const Case cases[] = {
        {"blanks, the field's own Return", false, false, "   ", Qt::Key_Return, nullptr, false},
        {"blanks, the + button", false, false, "  ", Qt::Key_unknown, nullptr, false},
        {"a serial between blanks", false, false, "  F2LX1234ABCD ", Qt::Key_Return, "F2LX1234ABCD|Apple|iPad", false},
        {"Space then Return at the same-type dialog", true, false, " ", Qt::Key_Return, nullptr, false},
        {"the keypad's Enter alone at the clicked same-type dialog", true, true, "", Qt::Key_Enter, nullptr, false},
        {"a scan ended by the keypad's Enter at the same-type dialog", true, false, "351756051523999", Qt::Key_Enter,
         "351756051523999|Xiaomi|Mi 9", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.window) {
            openSameTypeDialog();
            if (c.clickWindow)
                QTest::mouseClick(sameTypeDialog()->content(), Qt::LeftButton, {}, QPoint(4, 4));
        } else {
            page->imeiField()->clear();
            page->imeiField()->setFocus();
        }
        const qsizetype sent = lookups().size();
        const QStringList before = listed();
        if (c.key == Qt::Key_unknown) {
            QTest::keyClicks(QApplication::focusWidget(), QString::fromLatin1(c.typed));
            QTest::mouseClick(page->addButton(), Qt::LeftButton);
        } else {
            scanAt(QString::fromLatin1(c.typed), 5, c.key, c.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        }
        ASSERT_TRUE(settled());
        QTest::qWait(50);
        if (c.listedAs) {
            EXPECT_EQ(listed().value(before.size()), QString::fromLatin1(c.listedAs));
        } else {
            EXPECT_EQ(lookups().size(), sent);
            EXPECT_EQ(listed(), before);
        }
        EXPECT_EQ(topDialog() != nullptr, c.windowStays);
        closeDialogs();
    }
}

// Offline, the cover over the page keeps the IMEI field: a scanned code is looked up and listed
// as any other, and a Return that ends nothing submits nothing.
TEST_F(OperationsPage, UnderTheOfflineCoverAScannedCodeReachesTheImeiField)
{
    globals().connectivityStatus = Connectivity::None;
    open();
    ASSERT_TRUE(page->connectivity()->interactionBlocked());
    EXPECT_FALSE(page->typeField()->isEnabled());
    EXPECT_FALSE(page->validateButton()->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), page->imeiField());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTest::qWait(50);
    EXPECT_TRUE(lookups().isEmpty());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("357805023984942"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(settled());
    EXPECT_EQ(listed(), QStringList{"357805023984942|Google|Pixel 4"});
    EXPECT_EQ(lookups().size(), 1);
    EXPECT_EQ(QApplication::focusWidget(), page->imeiField());
}

TEST_F(OperationsPage, CodesTypedFastAreAllListedOnceWhateverOrderTheirAnswersCome)
{
    open();
    fillForm(QStringLiteral("OUT"));
    const char* codes[] = {"357805023984942", "351756051523999", "359225052155930", "352099001761481", "013977000272744"};
    int delay = 1000;
    for (const char* c : codes) {
        setSpecial(c, QStringLiteral(R"({"delay_ms":%1})").arg(delay).toUtf8().constData());
        delay -= 200;
    }
    for (const char* c : codes)
        submit(QString::fromLatin1(c));
    EXPECT_TRUE(page->lookupIndicator()->isVisible());
    type(page->imeiField(), QStringLiteral("3538")); // the next code, still being typed
    ASSERT_TRUE(settled());
    QTest::qWait(20);
    EXPECT_EQ(page->scannedDevices().size(), 5u);
    QStringList imeis;
    for (const InOutDevicePtr& d : page->scannedDevices())
        imeis << *d->imei;
    imeis.sort();
    EXPECT_EQ(imeis, (QStringList{"013977000272744", "351756051523999", "352099001761481", "357805023984942", "359225052155930"}));
    EXPECT_EQ(page->imeiField()->text(), QStringLiteral("3538"));
    EXPECT_FALSE(page->lookupIndicator()->isVisible());
}

// A click ends what was being typed: the check message "Valider" opens takes a person's Return,
// even right after a field was typed in.
TEST_F(OperationsPage, AMessageOpenedByAClickClosesOnAPersonsReturnRightAfterTyping)
{
    open();
    typeByHand(page->typeField(), QStringLiteral("IN"));
    QTest::mouseClick(page->validateButton(), Qt::LeftButton);
    ASSERT_EQ(dialogText(), QStringLiteral("Le nom de l'utilisateur ne peut pas être vide."));
    keys.end(StampedKeys::kPerson);
    EXPECT_TRUE(QTest::qWaitFor([&] { return topDialog() == nullptr; }, 2000));
    EXPECT_EQ(page->typeField()->text(), QStringLiteral("IN"));
    EXPECT_EQ(QApplication::focusWidget(), page->typeField()); // back where it was
}

TEST_F(OperationsPage, TheFormIsCheckedInOrderBeforeAnythingIsWritten)
{
    open();
    struct Step {
        QLineEdit* field;
        QString text;
        QString message;
    };
    const Step steps[] = {
        {nullptr, {}, QStringLiteral("Le type d'opération ne peut pas être vide.")},
        {page->typeField(), QStringLiteral("   "), QStringLiteral("Le type d'opération ne peut pas être vide.")},
        {page->typeField(), QStringLiteral("IN"), QStringLiteral("Le nom de l'utilisateur ne peut pas être vide.")},
        {page->personField(), QStringLiteral("ines"), QStringLiteral("La tâche/but de l'opération ne peut pas être vide.")},
        {page->taskField(), QStringLiteral("tri"), QStringLiteral("La liste d'IMEIs ne peut pas être vide.")},
    };
    for (const Step& s : steps) {
        if (s.field)
            type(s.field, s.text);
        QTest::mouseClick(page->validateButton(), Qt::LeftButton);
        QTest::qWait(10);
        EXPECT_EQ(dialogText(), s.message);
        closeDialogs();
    }
    EXPECT_TRUE(stockWrites().isEmpty());
}

TEST_F(OperationsPage, ValiderWaitsForEveryLookUpInFlight)
{
    open();
    fillForm(QStringLiteral("OUT"));
    setSpecial("357805023984942", R"({"delay_ms":300})");
    setSpecial("351756051523999", R"({"delay_ms":900})");
    submit(QStringLiteral("351756051523999"));
    submit(QStringLiteral("357805023984942"));
    QTest::mouseClick(page->validateButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return left(); }, 10000));
    ASSERT_EQ(stockWrites().size(), 1);
    const bj::value body = json::parse(stockWrites()[0].body);
    QStringList stored;
    for (const auto& d : body.at("devices").as_object())
        stored << json::toQString(d.value().at("imei").as_string());
    EXPECT_EQ(stored, (QStringList{"357805023984942", "351756051523999"})); // in the order their look-ups ended
}

TEST_F(OperationsPage, ARefusedWriteKeepsEverythingAndTheNextTryIsANewMovement)
{
    open();
    fillForm(QStringLiteral("OUT"));
    submit(QStringLiteral("357805023984942"));
    ASSERT_TRUE(settled());
    standin->addFault({.method = "PUT", .pathPrefix = QStringLiteral("/zntools/stock"), .status = 403, .remaining = 1});
    QTest::mouseClick(page->validateButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogText().isEmpty(); }, 10000));
    EXPECT_EQ(dialogText(), QStringLiteral("L'erreur suivante est survenue :\n\nBase de données : erreur 403 : Injected failure"));
    EXPECT_NE(toast(), QStringLiteral("Opération ajoutée !"));
    EXPECT_FALSE(left());
    EXPECT_EQ(page->typeField()->text(), QStringLiteral("OUT"));
    EXPECT_EQ(page->scannedDevices().size(), 1u);
    closeDialogs();

    // "validate" scanned saves like the button; the field keeps the command's text.
    submit(QStringLiteral("validate"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return left(); }, 10000));
    const QList<standin::LoggedRequest> sent = stockWrites();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_NE(sent[0].path, sent[1].path);
    EXPECT_EQ(json::parse(sent[0].body).at("devices"), json::parse(sent[1].body).at("devices"));
}

// A sending whose answer is lost (applied, its answer later than the time-out) or that lands
// only after the next one: "Valider" again, with the list changed meanwhile or not, records one
// movement holding exactly the list and the person on screen (corrected with a changed list),
// with the id and date of the first sending, whatever order the copies land in.
TEST_F(OperationsPage, AMovementWhoseAnswerIsLostIsRecordedOnceWithTheListOnScreen)
{
    useRequestTimeout(1000);
    const QString first = QStringLiteral("357805023984942");
    const QString second = QStringLiteral("351756051523999");
    enum Change { Unchanged, CodeAdded, DeviceRemoved };
    struct Case {
        const char* name;
        Change change;
        bool landsAfterResend; // else applied at once, its answer too late
        QStringList stored;
    };
    const Case cases[] = {
        {"unchanged, landed", Unchanged, false, {first}},
        {"unchanged, landing after the resend", Unchanged, true, {first}},
        {"a code scanned during the save, landed", CodeAdded, false, {first, second}},
        {"a code scanned during the save, landing after the resend", CodeAdded, true, {first, second}},
        {"a device removed, landed", DeviceRemoved, false, {first}},
        {"a device removed, landing after the resend", DeviceRemoved, true, {first}},
    };
    constexpr int kLateMs = 2500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setDatabase(kHistory);
        open();
        standin->clearLog();
        fillForm(QStringLiteral("OUT"));
        submit(first);
        if (c.change == DeviceRemoved)
            submit(second);
        ASSERT_TRUE(settled());
        standin->addFault(testing_support::lateWrite("PUT", QStringLiteral("/zntools/stock"), c.landsAfterResend, kLateMs));
        QElapsedTimer sinceFirst;
        sinceFirst.start();
        QTest::mouseClick(page->validateButton(), Qt::LeftButton);
        if (c.change == CodeAdded) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !stockWrites().isEmpty(); }, 5000));
            scanAt(second, 5); // held while the movement saves
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogText().isEmpty(); }, 5000));
        EXPECT_TRUE(dialogText().startsWith(QStringLiteral("L'erreur suivante est survenue :\n\nDélai dépassé"))) << dialogText().toStdString();
        closeDialogs();
        if (c.change == CodeAdded) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return settled() && listed().size() == 2; }, 5000));
        }
        if (c.change == DeviceRemoved) {
            ScannedDeviceCell* cell = page->grid()->cells()[1];
            QTest::mouseMove(cell, cell->rect().center());
            QTest::qWait(20);
            QTest::mouseClick(cell->positionBox(), Qt::LeftButton);
            QTest::mouseMove(page->countLabel(), page->countLabel()->rect().center()); // off the cells
            ASSERT_EQ(page->scannedDevices().size(), 1u);
        }
        // With the list changed, the person too: the resend writes them as on screen.
        if (c.change != Unchanged) {
            page->personField()->clear();
            type(page->personField(), QStringLiteral("karim"));
        }
        ASSERT_LT(sinceFirst.elapsed(), kLateMs) << "the resend comes before the late copy";
        QTest::mouseClick(page->validateButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return left(); }, 5000));
        EXPECT_EQ(toast(), QStringLiteral("Opération ajoutée !"));
        QTest::qWait(int(std::max<qint64>(0, kLateMs + 500 - sinceFirst.elapsed()))); // the late copy has come

        const QList<standin::LoggedRequest> puts = stockWrites();
        ASSERT_FALSE(puts.isEmpty());
        const bj::object sent = json::parse(puts[0].body).as_object();
        for (const standin::LoggedRequest& r : puts) {
            EXPECT_EQ(r.method, "PUT");
            EXPECT_EQ(r.path, puts[0].path);
        }
        // Found stored as on screen, the movement is recorded without a second write.
        EXPECT_EQ(puts.size(), c.change == Unchanged && !c.landsAfterResend ? 1 : 2);
        const bj::object operations = newMovements();
        ASSERT_EQ(operations.size(), 1u) << json::toJson(operations);
        const bj::object& stored = operations.begin()->value().as_object();
        EXPECT_EQ(stored.at("operationID"), sent.at("operationID"));
        EXPECT_EQ(stored.at("creation_date"), sent.at("creation_date"));
        EXPECT_EQ(stored.at("user"), bj::value(c.change == Unchanged ? "ines" : "karim"));
        EXPECT_EQ(imeisOf(stored), c.stored);
    }
}

// An answer came, yet the outcome is unknown: a gateway's 502 after the write was applied, or
// the first copy landed, its connection closed, the network layer's resend met it (412) and the
// reading after that failed. The message says the movement may be recorded and what settles it;
// "Valider" again, with a code added meanwhile or not, records one movement holding the list on
// screen.
TEST_F(OperationsPage, AnUnknownOutcomeIsSettledByTheNextPressAsOneMovement)
{
    const QString first = QStringLiteral("357805023984942");
    const QString second = QStringLiteral("351756051523999");
    const QString movements = QStringLiteral("/zntools/stock/in_out_operations/");
    const std::vector<standin::Fault> gateway{
        {.method = "PUT", .pathPrefix = movements, .status = 502, .applied = true, .message = "Bad Gateway", .remaining = 1}};
    const std::vector<standin::Fault> readingAfter412Failed{
        {.method = "PUT", .pathPrefix = movements, .remaining = 1, .dropAnswer = true},
        {.method = "GET", .pathPrefix = movements, .status = 503, .skip = 1, .remaining = 1}};
    struct Case {
        const char* name;
        const std::vector<standin::Fault>& faults;
        const char* error;
        bool codeAdded;
    };
    const Case cases[] = {
        {"a 502 after the write was applied", gateway, "Base de données : erreur 502 : Bad Gateway", false},
        {"a 502 after the write was applied, a code added", gateway, "Base de données : erreur 502 : Bad Gateway", true},
        {"the reading after a 412 failed", readingAfter412Failed, "Base de données : erreur 503 : Injected failure", false},
        {"the reading after a 412 failed, a code added", readingAfter412Failed, "Base de données : erreur 503 : Injected failure", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setDatabase(kHistory);
        standin->clearFaults();
        open();
        fillForm(QStringLiteral("OUT"));
        submit(first);
        ASSERT_TRUE(settled());
        for (const standin::Fault& f : c.faults)
            standin->addFault(f);
        QTest::mouseClick(page->validateButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogText().isEmpty(); }, 5000));
        EXPECT_EQ(dialogText(), QStringLiteral("L'erreur suivante est survenue :\n\n") + QString::fromUtf8(c.error) +
                                    QStringLiteral("\n\n") + stock::unsettledOperationMessage());
        EXPECT_FALSE(left());
        closeDialogs();
        QStringList expected{first};
        if (c.codeAdded) {
            submit(second);
            ASSERT_TRUE(settled());
            expected << second;
        }
        QTest::mouseClick(page->validateButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return left(); }, 5000)) << dialogText().toStdString();
        EXPECT_EQ(toast(), QStringLiteral("Opération ajoutée !"));

        const bj::object operations = newMovements();
        ASSERT_EQ(operations.size(), 1u) << json::toJson(operations);
        EXPECT_EQ(imeisOf(operations.begin()->value()), expected);
    }
}

// A press carries from an unsettled sending only its movement's id and date: the type, person
// and task corrected before pressing again are stored as on screen, whether the first write
// landed before its 502 or not.
TEST_F(OperationsPage, APressAfterAnUnsettledSendingStoresTheValuesOnScreen)
{
    const QString code = QStringLiteral("357805023984942");
    struct Case {
        const char* name;
        bool applied;
        std::function<void()> correct;
        const char* type;
        const char* user;
        const char* task;
    };
    auto retype = [&](QLineEdit* field, const char* text) {
        field->clear();
        type(field, QString::fromUtf8(text));
    };
    const Case cases[] = {
        {"task and person corrected, not applied", false,
         [&] {
             retype(page->taskField(), "Retour client");
             retype(page->personField(), "karim");
         }, "OUT", "karim", "Retour client"},
        {"task and person corrected, applied", true,
         [&] {
             retype(page->taskField(), "Retour client");
             retype(page->personField(), "karim");
         }, "OUT", "karim", "Retour client"},
        {"type corrected, not applied", false, [&] { retype(page->typeField(), "IN"); }, "IN", "ines", "contrôle"},
        {"type corrected, applied", true, [&] { retype(page->typeField(), "IN"); }, "IN", "ines", "contrôle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setDatabase(kHistory);
        standin->clearFaults();
        open();
        standin->clearLog();
        fillForm(QStringLiteral("OUT"));
        submit(code);
        ASSERT_TRUE(settled());
        standin->addFault({.method = "PUT", .pathPrefix = QStringLiteral("/zntools/stock/in_out_operations/"), .status = 502,
                           .applied = c.applied, .message = "Bad Gateway", .remaining = 1});
        QTest::mouseClick(page->validateButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogText().isEmpty(); }, 5000));
        closeDialogs();
        c.correct();
        QTest::mouseClick(page->validateButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return left(); }, 5000)) << dialogText().toStdString();
        EXPECT_EQ(toast(), QStringLiteral("Opération ajoutée !"));

        const bj::object operations = newMovements();
        ASSERT_EQ(operations.size(), 1u) << json::toJson(operations);
        const bj::object& stored = operations.begin()->value().as_object();
        const bj::object first = json::parse(stockWrites().first().body).as_object();
        EXPECT_EQ(stored.at("operationID"), first.at("operationID"));
        EXPECT_EQ(stored.at("creation_date"), first.at("creation_date"));
        EXPECT_EQ(stored.at("type"), bj::value(c.type));
        EXPECT_EQ(stored.at("user"), bj::value(c.user));
        EXPECT_EQ(stored.at("task"), bj::value(c.task));
        EXPECT_EQ(imeisOf(stored), QStringList{code});
    }
}

// A copy held on its way never lands after a press was told its movement is saved: the first
// sending lands, its answer late; a code is added and the second sending's copy is held past
// the time-out; the code removed, the third press finds the list stored as on screen, written
// by the first sending, while the second's copy is still on its way under the tag it read.
TEST_F(OperationsPage, ACopyHeldOnItsWayNeverLandsAfterTheMovementWasSaidSaved)
{
    useRequestTimeout(1000);
    constexpr int kHeldMs = 3000;
    const QString first = QStringLiteral("357805023984942");
    const QString second = QStringLiteral("351756051523999");
    open();
    standin->clearLog();
    fillForm(QStringLiteral("OUT"));
    submit(first);
    ASSERT_TRUE(settled());
    const QString movements = QStringLiteral("/zntools/stock/in_out_operations/");
    standin->addFault({.method = "PUT", .pathPrefix = movements, .delayMs = 2500, .remaining = 1});
    standin->addFault({.method = "PUT", .pathPrefix = movements, .skip = 1, .remaining = 1, .applyAfterMs = kHeldMs});
    auto pressFailing = [&] {
        QTest::mouseClick(page->validateButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogText().isEmpty(); }, 5000));
        EXPECT_TRUE(dialogText().startsWith(QStringLiteral("L'erreur suivante est survenue :\n\nDélai dépassé"))) << dialogText().toStdString();
        closeDialogs();
    };
    pressFailing();
    submit(second);
    ASSERT_TRUE(settled());
    pressFailing();
    QElapsedTimer sinceHeld;
    sinceHeld.start();
    ScannedDeviceCell* cell = page->grid()->cells()[1];
    QTest::mouseMove(cell, cell->rect().center());
    QTest::qWait(20);
    QTest::mouseClick(cell->positionBox(), Qt::LeftButton);
    QTest::mouseMove(page->countLabel(), page->countLabel()->rect().center()); // off the cells
    ASSERT_EQ(listed(), QStringList{first + QStringLiteral("|Google|Pixel 4")});
    QTest::mouseClick(page->validateButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return left(); }, 5000)) << dialogText().toStdString();
    EXPECT_EQ(toast(), QStringLiteral("Opération ajoutée !"));
    ASSERT_LT(sinceHeld.elapsed(), kHeldMs) << "the held copy comes after the movement was said saved";
    QTest::qWait(int(kHeldMs + 500 - sinceHeld.elapsed())); // the held copy has come

    const bj::object operations = newMovements();
    ASSERT_EQ(operations.size(), 1u) << json::toJson(operations);
    EXPECT_EQ(imeisOf(operations.begin()->value()), QStringList{first});
    // The third press wrote it again, with its own mark, which the held copy's tag no longer matches.
    const QList<standin::LoggedRequest> puts = stockWrites();
    ASSERT_EQ(puts.size(), 3);
    EXPECT_EQ(operations.begin()->value(), json::parse(puts.back().body));
}

// Leaving the page while a sending's outcome is unknown would forget it, and the list scanned
// again would be a second movement: a tab of the drawer, signing out and closing the
// application (its window, or the back request) ask first, saying so; "Annuler" keeps the page
// and its sending.
TEST_F(OperationsPage, LeavingWithASendingUnsettledAsksFirst)
{
    int closeRequests = 0;
    setAppCloseHandler([&] { ++closeRequests; });
    open();
    fillForm(QStringLiteral("IN"));
    submit(QStringLiteral("357805023984942"));
    ASSERT_TRUE(settled());
    auto questionOf = [&](Overlay* o) {
        auto* l = o ? o->findChild<QLabel*>(QStringLiteral("dialogMessage")) : nullptr;
        return l ? l->text() : QString();
    };
    // Nothing unsettled: the back request closes the application at once.
    QTest::keyClick(page->typeField(), Qt::Key_Back);
    EXPECT_EQ(closeRequests, 1);
    EXPECT_FALSE(topDialog());

    auto sendUnsettled = [&] {
        standin->addFault({.method = "PUT", .pathPrefix = QStringLiteral("/zntools/stock/in_out_operations/"), .status = 502,
                           .applied = true, .remaining = 1});
        QTest::mouseClick(page->validateButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogText().isEmpty(); }, 5000));
        closeDialogs();
    };
    sendUnsettled();
    const QString words = stock::unsettledOperationLeaveMessage();
    struct Way {
        const char* name;
        std::function<void()> ask;
        const char* title;
        QString question;
    };
    const Way ways[] = {
        {"a tab of the drawer",
         [&] { QTest::mouseClick(testing_support::openDrawer(menu)->findChild<Onglet*>(QStringLiteral("onglet3")), Qt::LeftButton); },
         "Quitter la page ?", words + QStringLiteral("\n\nVoulez-vous vraiment quitter la page ?")},
        {"closing the window", [&] { EXPECT_FALSE(window.close()); }, "Quitter l'application ?",
         words + QStringLiteral("\n\nVoulez-vous vraiment quitter l'application ?")},
        {"the back request, which closes the application",
         [&] {
             setAppCloseHandler(nullptr);
             QTest::keyClick(page->typeField(), Qt::Key_Back);
             setAppCloseHandler([&] { ++closeRequests; });
         },
         "Quitter l'application ?", words + QStringLiteral("\n\nVoulez-vous vraiment quitter l'application ?")},
        {"signing out",
         [&] { testing_support::openDrawer(menu)->findChild<QToolButton*>(QStringLiteral("signOutButton"))->click(); },
         "Se déconnecter ?", words + QStringLiteral("\n\nVoulez-vous vraiment vous déconnecter ?")},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        way.ask();
        QTest::qWait(20);
        Overlay* question = window.navigator()->topModalOverlay();
        ASSERT_TRUE(question);
        EXPECT_EQ(question->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(), QString::fromUtf8(way.title));
        EXPECT_EQ(questionOf(question), way.question);
        QTest::mouseClick(dialogButton(question, QStringLiteral("Annuler")), Qt::LeftButton);
        closeDialogs(); // the drawer
        EXPECT_FALSE(left());
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(closeRequests, 1);
    }

    // The tab's "Quitter" leaves.
    QTest::mouseClick(testing_support::openDrawer(menu)->findChild<Onglet*>(QStringLiteral("onglet3")), Qt::LeftButton);
    QTest::qWait(20);
    ASSERT_TRUE(window.navigator()->topModalOverlay());
    QTest::mouseClick(dialogButton(window.navigator()->topModalOverlay(), QStringLiteral("Quitter")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return left(); }, 2000));
    setAppCloseHandler(nullptr);

    // So does the window's, asked once however often it is closed meanwhile.
    open();
    fillForm(QStringLiteral("OUT")); // the device went in with the movement that may be recorded
    submit(QStringLiteral("357805023984942"));
    ASSERT_TRUE(settled());
    sendUnsettled();
    EXPECT_FALSE(window.close());
    EXPECT_FALSE(window.close());
    QTest::qWait(20);
    int questions = 0;
    for (Overlay* o : window.navigator()->overlays())
        questions += o->isOpen() && dialogButton(o, QStringLiteral("Quitter"));
    EXPECT_EQ(questions, 1);
    QTest::mouseClick(dialogButton(window.navigator()->topModalOverlay(), QStringLiteral("Quitter")), Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(OperationsPage, SavesTheMovementInGridOrderThenOpensAFreshPage)
{
    open();
    standin->setClockFixed(qint64(1709626542517)); // 2024-03-05 08:15:42.517 UTC
    fillForm(QStringLiteral("IN"));
    for (const char* c : {"357805023984942", "351756051523999", "359225052155930"}) {
        submit(QString::fromLatin1(c));
        ASSERT_TRUE(settled());
    }
    ScannedDevicesGrid* grid = page->grid();
    ASSERT_EQ(grid->cells().size(), 3);
    // Dropped off the cells, a dragged cell goes back to its place and nothing moves.
    ScannedDeviceCell* first = grid->cells()[0];
    const QPoint off = first->mapFromGlobal(page->countLabel()->mapToGlobal(page->countLabel()->rect().center()));
    QTest::mousePress(first, Qt::LeftButton, {}, first->rect().center() + QPoint(first->width() / 4, 0));
    QTest::qWait(ScannedDeviceCell::kDragDelayMs + 200);
    QTest::mouseMove(first, off);
    QTest::mouseRelease(first, Qt::LeftButton, {}, first->mapFromGlobal(page->countLabel()->mapToGlobal(page->countLabel()->rect().center())));
    EXPECT_EQ(first->geometry(), first->place());
    EXPECT_EQ(*page->scannedDevices()[0]->imei, QStringLiteral("357805023984942"));

    // The third cell held for a second, then dropped on the first: 3, 1, 2.
    ScannedDeviceCell* third = grid->cells()[2];
    const QPoint start = third->rect().center() + QPoint(third->width() / 4, 0);
    QTest::mousePress(third, Qt::LeftButton, {}, start);
    QTest::qWait(ScannedDeviceCell::kDragDelayMs + 200);
    ASSERT_TRUE(third->isDragging());
    const QPoint firstCentre = grid->cells()[0]->mapToGlobal(grid->cells()[0]->rect().center());
    QTest::mouseMove(third, third->mapFromGlobal(firstCentre));
    // The dragged cell follows the pointer: it now covers the first cell's place.
    EXPECT_TRUE(third->geometry().intersects(grid->cells()[0]->place()));
    QTest::mouseRelease(third, Qt::LeftButton, {}, third->mapFromGlobal(firstCentre));
    QTest::qWait(10);
    ASSERT_EQ(page->scannedDevices().size(), 3u);
    EXPECT_EQ(*page->scannedDevices()[0]->imei, QStringLiteral("359225052155930"));
    EXPECT_EQ(grid->cells()[0]->positionBox()->text(), QStringLiteral("1"));
    std::vector<QString> ids;
    for (const InOutDevicePtr& d : page->scannedDevices())
        ids.push_back(*d->deviceID);

    QTest::mouseClick(page->validateButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return left(); }, 10000));
    EXPECT_EQ(toast(), QStringLiteral("Opération ajoutée !"));
    const QList<standin::LoggedRequest> sent = stockWrites();
    ASSERT_EQ(sent.size(), 1);
    const bj::object body = json::parse(sent[0].body).as_object();
    const std::string id = std::string(body.at("operationID").as_string());
    // The stand-in's clock, in UTC (the time service's answer carries its own transit time).
    const std::optional<DateTime> stamp = DateTime::parse(json::toQString(body.at("creation_date").as_string()));
    ASSERT_TRUE(stamp && stamp->isUtc());
    EXPECT_LT(std::abs(stamp->toEpochMilliseconds() - 1709626542517), 2000);
    QByteArray sentBody = sent[0].body;
    sentBody.replace(QByteArray(body.at("creation_date").as_string().c_str()), "2024-03-05 08:15:42.517Z");
    EXPECT_EQ(sent[0].path.toStdString(), "/zntools/stock/in_out_operations/" + id + ".json");
    std::string expected = R"({"operationID":")" + id + R"(","type":"IN","user":"ines","task":"contrôle",)"
                           R"("creation_date":"2024-03-05 08:15:42.517Z","devices":{)";
    const char* imeis[] = {"359225052155930", "357805023984942", "351756051523999"};
    const char* facts[][2] = {{"Nokia", "3310"}, {"Google", "Pixel 4"}, {"Xiaomi", "Mi 9"}};
    for (int i = 0; i < 3; ++i)
        expected += std::string(i ? "," : "") + "\"" + ids[i].toStdString() + R"(":{"deviceID":")" + ids[i].toStdString() +
                    R"(","imei":")" + imeis[i] + R"(","brand":")" + facts[i][0] + R"(","model":")" + facts[i][1] + "\"}";
    // Last, the mark of the sending that wrote it (a time-based UUID of its own).
    const std::string sending = std::string(body.at("sendingID").as_string());
    EXPECT_EQ(sending.size(), 36u);
    EXPECT_NE(sending, id);
    EXPECT_EQ(sentBody.toStdString(), expected + R"(},"sendingID":")" + sending + "\"}");

    // A fresh page on the same index, its history loaded again with the new movement.
    auto* menu = qobject_cast<MenuPage*>(window.navigator()->current());
    ASSERT_TRUE(menu);
    auto* fresh = qobject_cast<OperationsInOutPage*>(menu->page());
    ASSERT_TRUE(fresh);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fresh->historyTable() != nullptr; }, 10000));
    EXPECT_TRUE(fresh->scannedDevices().empty());
    EXPECT_EQ(fresh->history().inOutOperations.size(), 3u);
    EXPECT_EQ(testing_support::columnTexts(fresh->historyTable(), 5).first(), QStringLiteral("3 appareils"));
}

TEST_F(OperationsPage, TheDeleteBoxRemovesADeviceAndRenumbers)
{
    open();
    fillForm(QStringLiteral("IN"));
    for (const char* c : {"357805023984942", "351756051523999", "359225052155930"}) {
        submit(QString::fromLatin1(c));
        ASSERT_TRUE(settled());
    }
    ScannedDeviceCell* second = page->grid()->cells()[1];
    QTest::mouseMove(second, second->rect().center());
    QTest::qWait(20);
    EXPECT_TRUE(second->isHovered());
    EXPECT_TRUE(second->positionBox()->text().isEmpty()); // the delete icon in place of the number
    QTest::mouseClick(second->positionBox(), Qt::LeftButton);
    QTest::qWait(10);
    EXPECT_EQ(page->countLabel()->text(), QStringLiteral("2"));
    EXPECT_EQ(listed(), (QStringList{"357805023984942|Google|Pixel 4", "359225052155930|Nokia|3310"}));
    QTest::mouseMove(page->countLabel(), page->countLabel()->rect().center()); // off the cells
    QTest::qWait(20);
    EXPECT_EQ(page->grid()->cells()[1]->positionBox()->text(), QStringLiteral("2"));
}

TEST_F(OperationsPage, EachScannedImeiShowsWholeInItsCell)
{
    // As at 1280 pixels, where three columns leave each code little room.
    globals().screenWidth = 1280;
    window.resize(1280, 800);
    open();
    fillForm(QStringLiteral("IN"));
    for (const char* c : {"357805023984942", "351756051523999", "013977000272744", "F2LX1234ABCD"}) {
        submit(QString::fromLatin1(c));
        ASSERT_TRUE(settled());
    }
    QTest::qWait(20);
    auto shownWhole = [](QLabel* imei, const QString& code) {
        const QFontMetrics m(imei->font());
        EXPECT_EQ(imei->text(), code);
        EXPECT_LE(m.horizontalAdvance(imei->text()), imei->contentsRect().width()) << code.toStdString();
        EXPECT_GE(imei->font().pixelSize(), 11) << code.toStdString();
        EXPECT_LE(imei->font().pixelSize(), 15) << code.toStdString();
    };
    const QList<ScannedDeviceCell*> cells = page->grid()->cells();
    ASSERT_EQ(cells.size(), 4);
    for (int i = 0; i < cells.size(); ++i)
        shownWhole(cells[i]->findChild<QLabel*>(QStringLiteral("cellImei")), page->scannedDevices()[std::size_t(i)]->imei.value());

    // A cell too narrow even for 11 pixels: the code is cut at the right, never at both ends.
    ScannedDeviceCell* cell = cells[0];
    cell->resize(110, cell->height());
    QTest::qWait(20);
    QLabel* imei = cell->findChild<QLabel*>(QStringLiteral("cellImei"));
    EXPECT_EQ(imei->font().pixelSize(), 11);
    EXPECT_TRUE(imei->text().endsWith(QChar(0x2026))) << imei->text().toStdString();
    EXPECT_TRUE(QStringLiteral("357805023984942").startsWith(imei->text().chopped(1))) << imei->text().toStdString();
    EXPECT_LE(QFontMetrics(imei->font()).horizontalAdvance(imei->text()), imei->contentsRect().width());
}

TEST_F(OperationsPage, APageLeftDuringALookUpShowsNothingAfterward)
{
    open();
    setSpecial("357805023984942", R"({"delay_ms":1000})");
    submit(QStringLiteral("357805023984942"));
    QTest::qWait(100);
    window.navigator()->replace(new QWidget);
    QTest::qWait(1500);
    EXPECT_FALSE(toast());
    EXPECT_TRUE(stockWrites().isEmpty());
}

TEST_F(OperationsPage, AFailedLoadKeepsTheSpinnersAndScanningWorks)
{
    standin->addFault({.method = "GET", .pathPrefix = QStringLiteral("/zntools/stock"), .status = 500});
    testing::internal::CaptureStdout();
    start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !standin->requestsTo(QStringLiteral("/zntools/stock")).isEmpty(); }, 10000));
    QTest::qWait(200);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_NE(console.find("ERROR : Base de données : erreur 500"), std::string::npos) << console;
    EXPECT_FALSE(page->historyTable());
    EXPECT_TRUE(page->history().isLoading);
    fillForm(QStringLiteral("IN"));
    submit(QStringLiteral("490154203237518")); // no history: no same-type guard
    ASSERT_TRUE(settled());
    EXPECT_EQ(page->scannedDevices().size(), 1u);
}

} // namespace
