// A seeded walk over sequences of presses on the operations page: codes scanned and removed,
// the type, person or task corrected, "Valider" pressed with or without a fault on its write
// (refused, applied then answered 502, lost before it applied, kept on its way until a later
// step releases it), the page left or kept when it asks. Once faults are cleared, copies on
// their way have landed and "Valider" has said saved, what is stored must be what each press
// was told: one movement per list, holding what was on screen at the press reported saved.
//
// A fixed set of seeds runs every time. ZNT_OPERATIONS_WALKS=<count> runs that many longer
// walks from fresh seeds, ZNT_OPERATIONS_WALK_SEED=<seed> replays one; a walk that breaks what
// must hold prints its seed and steps.

#include "support/gui_helpers.h"
#include "support/local_zone.h"
#include "support/standin_fixture.h"

#include "auth/auth.h"
#include "auth/page_access.h"
#include "gui/menu/lateral_menu_page.h"
#include "gui/menu/menu_page.h"
#include "gui/menu/onglet.h"
#include "gui/pages/stock/operations_in_out/operations_in_out_page.h"
#include "gui/pages/stock/operations_in_out/scanned_devices_grid.h"
#include "gui/tools/dialogs.h"
#include "gui/tools/main_window.h"
#include "gui/tools/navigator.h"
#include "gui/tools/toast.h"
#include "json/json_value.h"
#include "json/json_writer.h"
#include "stock/stock_writes.h"
#include "util/global_values.h"

#include <gtest/gtest.h>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <map>
#include <random>
#include <set>

namespace {

using namespace znt;
using namespace znt::gui;
namespace bj = boost::json;

constexpr const char* kHistory = R"({"zntools":{"stock":{"in_out_operations":{
  "op-1":{"operationID":"op-1","type":"IN","user":"tom","task":"tri","creation_date":"2024-03-01 08:00:00.000Z",
          "devices":{"d-1":{"deviceID":"d-1","imei":"490154203237518","brand":"Apple","model":"iPhone X"}}}}}}})";

constexpr const char* kNsys = R"({"devices":{
  "490154203237518":{"Manufacturer":"Apple","Model":"iPhone X"},
  "357805023984942":{"Manufacturer":"Google","Model":"Pixel 4"},
  "351756051523999":{"Manufacturer":"Xiaomi","Model":"Mi 9"},
  "359225052155930":{"Manufacturer":"Nokia","Model":"3310"},
  "352099001761481":{"Manufacturer":"Sony","Model":"Xperia"},
  "F2LX1234ABCD":{"Manufacturer":"Apple","Model":"iPad"}},
  "special":{}})";

const QStringList kCodes{"490154203237518", "357805023984942", "351756051523999", "359225052155930", "352099001761481",
                         "F2LX1234ABCD"};
const QStringList kTypes{"IN", "OUT"};
const QStringList kPersons{"ines", "karim"};
const QStringList kTasks{"tri", "vente"};

const QString kMovements = QStringLiteral("/zntools/stock/in_out_operations/");
const QString kSaved = QStringLiteral("Opération ajoutée !");

// What the operator sees of the movement being made.
struct Screen {
    QString type;
    QString person;
    QString task;
    QStringList codes;
    bool operator==(const Screen&) const = default;
};

QString textOf(const Screen& s)
{
    return QStringLiteral("%1/%2/%3 [%4]").arg(s.type, s.person, s.task, s.codes.join(QLatin1Char(' ')));
}

QString oneLine(QString message) { return message.replace(QStringLiteral("\n\n"), QStringLiteral(" / ")); }

// The fault on the write of one press of "Valider".
enum class WriteFault { None, Refused, AppliedThen502, LostBeforeApplied, KeptOnItsWay };

const char* nameOf(WriteFault f)
{
    switch (f) {
    case WriteFault::None: return "";
    case WriteFault::Refused: return " (refused, 403)";
    case WriteFault::AppliedThen502: return " (applied, answered 502)";
    case WriteFault::LostBeforeApplied: return " (lost before it applied)";
    case WriteFault::KeptOnItsWay: return " (kept on its way)";
    }
    return "";
}

// One press of "Valider" and what the page said of it.
struct Press {
    Screen screen;
    QString operationID; // the movement it read or wrote, empty when it sent nothing
    QString message;     // the toast of a saved movement, else the dialog's message
    bool saved = false;
};

// The movement made by one page, from its opening to its save or until it was left.
struct List {
    std::set<QString> operationIDs; // every id its presses read or wrote
    std::optional<Press> saved;
    bool leftUnsettled = false; // left with a sending unsettled, as the question warned
};

class OperationsWalk : public testing_support::StandinTest {
protected:
    void SetUp() override
    {
        StandinTest::SetUp();
        globals().connectivityStatus = Connectivity::Wifi;
        globals().screenWidth = 1300;
        globals().screenHeight = 850;
        OperationsInOutPage::lookupPollMs = 20;
        useRequestTimeout(250); // a copy lost or kept on its way fails its press quickly
        auth = std::make_shared<Auth>(cloud->settings().webApiKey);
        user.username = QStringLiteral("ines");
        user.type = QStringLiteral("Réparateur");
        user.state = 0;
        window.resize(1300, 850);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override
    {
        standin->clearFaults();
        standin->releaseKeptRequests();
        OperationsInOutPage::lookupPollMs = 500;
        globals().connectivityStatus.reset();
        globals().screenWidth.reset();
        globals().screenHeight.reset();
        StandinTest::TearDown();
    }

    Navigator* nav() { return window.navigator(); }
    OperationsInOutPage* page() const
    {
        auto* menu = qobject_cast<MenuPage*>(window.navigator()->current());
        return menu ? qobject_cast<OperationsInOutPage*>(menu->page()) : nullptr;
    }
    Screen screen() const
    {
        Screen s{page()->typeField()->text().trimmed(), page()->personField()->text().trimmed(),
                 page()->taskField()->text().trimmed(), {}};
        for (const InOutDevicePtr& d : page()->scannedDevices())
            s.codes << d->imei.value_or(QString());
        return s;
    }
    QString dialogText() const { return testing_support::dialogLabel(testing_support::topDialog(nav()), "dialogMessage"); }
    const Navigator* nav() const { return window.navigator(); }
    // Every window over the page closed, as the operator closes a message before going on.
    void closeWindows()
    {
        for (Overlay* o : nav()->overlays())
            if (o->isOpen())
                o->close();
        for (Toast* t : nav()->findChildren<Toast*>())
            t->close();
        QCoreApplication::processEvents();
    }
    // A fresh page, shown and loaded, with a form filled from `draw`.
    bool openList(const std::function<int(int)>& draw)
    {
        if (!QTest::qWaitFor([&] { return page() && page()->historyTable() != nullptr; }, 10000))
            return false;
        closeWindows();
        page()->typeField()->setText(kTypes[draw(2)]);
        page()->personField()->setText(kPersons[draw(2)]);
        page()->taskField()->setText(kTasks[draw(2)]);
        lists.emplace_back();
        return true;
    }
    bool settled()
    {
        return QTest::qWaitFor([&] { return page()->lookupsInFlight() == 0; }, 10000);
    }
    void scan(const QString& code)
    {
        Navigator::submitScan(nav()->pageScannerInput(), code);
        settled();
        closeWindows();
    }
    void removeAt(int index)
    {
        ScannedDeviceCell* cell = page()->grid()->cells()[index];
        QTest::mouseMove(cell, cell->rect().center());
        QTest::mouseClick(cell->positionBox(), Qt::LeftButton);
        QTest::mouseMove(page()->countLabel(), page()->countLabel()->rect().center()); // off the cells
    }
    // Presses "Valider" with `fault` on its write and waits until the page says how it went.
    Press validate(WriteFault fault)
    {
        standin::Fault f{.method = "PUT", .pathPrefix = kMovements, .remaining = 1};
        switch (fault) {
        case WriteFault::None: break;
        case WriteFault::Refused: f.status = 403; break;
        case WriteFault::AppliedThen502: f.status = 502; f.applied = true; break;
        case WriteFault::LostBeforeApplied: f.drop = true; break;
        case WriteFault::KeptOnItsWay: f.keepUntilReleased = true; break;
        }
        if (fault != WriteFault::None)
            standin->addFault(f);
        auto* menu = nav()->current();
        const qsizetype logged = standin->log().size();
        Press press;
        press.screen = screen();
        QTest::mouseClick(page()->validateButton(), Qt::LeftButton);
        const bool answered = QTest::qWaitFor([&] { return nav()->current() != menu || !dialogText().isEmpty(); }, 10000);
        standin->clearFaults();
        if (!answered) {
            press.message = QStringLiteral("(no answer)");
            return press;
        }
        for (qsizetype i = logged; i < standin->log().size(); ++i) {
            const QString& path = standin->log()[i].path;
            if (path.startsWith(kMovements) && path.endsWith(QLatin1String(".json")))
                press.operationID = path.mid(kMovements.size()).chopped(5);
        }
        press.saved = nav()->current() != menu;
        press.message = press.saved ? testing_support::shownToast(nav()).value_or(QString()) : dialogText();
        if (!press.operationID.isEmpty())
            lists.back().operationIDs.insert(press.operationID);
        if (press.saved)
            lists.back().saved = press;
        presses.push_back(press);
        return press;
    }

    // One walk from `seed` over `steps` steps; the steps taken, one a line.
    QStringList walk(unsigned seed, int steps)
    {
        std::mt19937 rng(seed);
        auto draw = [&](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng)); };
        lists.clear();
        presses.clear();
        correctedAfterUnsettled = false;
        setDatabase(kHistory);
        standin->section("nsys") = json::parse(std::string_view(kNsys));
        standin->clearFaults();
        standin->clearLog();
        nav()->replace(new MenuPage(user, auth, pages::OperationsInOut));
        QStringList taken;
        if (!openList(draw))
            return {QStringLiteral("the page did not load")};
        bool unsettledCorrected = false; // in this list, a value corrected while a sending is unsettled
        for (int i = 0; i < steps; ++i) {
            const int kind = draw(20);
            const bool unsettled = page()->unsettledSending().has_value();
            if (kind < 7) {
                const QString code = kCodes[draw(int(kCodes.size()))];
                scan(code);
                taken << QStringLiteral("scan %1").arg(code);
            } else if (kind < 9) {
                if (page()->scannedDevices().empty())
                    continue;
                const int index = draw(int(page()->scannedDevices().size()));
                removeAt(index);
                taken << QStringLiteral("remove the code at %1").arg(index + 1);
            } else if (kind < 12) {
                QLineEdit* fields[] = {page()->typeField(), page()->personField(), page()->taskField()};
                const QStringList* values[] = {&kTypes, &kPersons, &kTasks};
                const int which = draw(3);
                const QString value = (*values[which])[draw(2)];
                if (unsettled && fields[which]->text() != value)
                    unsettledCorrected = true;
                fields[which]->setText(value);
                taken << QStringLiteral("set %1 to %2").arg(fields[which]->objectName(), value);
            } else if (kind < 17) {
                const WriteFault fault = WriteFault(draw(5));
                const Press press = validate(fault);
                taken << QStringLiteral("Valider%1 on %2: %3")
                             .arg(QString::fromLatin1(nameOf(fault)), textOf(press.screen), oneLine(press.message));
                if (press.message == QLatin1String("(no answer)"))
                    return taken;
                if (press.saved) {
                    correctedAfterUnsettled = correctedAfterUnsettled || unsettledCorrected;
                    unsettledCorrected = false;
                    if (!openList(draw))
                        return taken << QStringLiteral("the fresh page did not load");
                }
                closeWindows();
            } else if (kind < 18) {
                taken << QStringLiteral("release the copies on their way (%1)").arg(standin->keptRequests());
                standin->releaseKeptRequests();
            } else {
                const bool stay = draw(2) == 0;
                auto* menu = nav()->current();
                QTest::mouseClick(testing_support::openDrawer(qobject_cast<MenuPage*>(menu))->findChild<Onglet*>(QStringLiteral("onglet3")),
                                  Qt::LeftButton);
                QCoreApplication::processEvents();
                Overlay* question = nav()->topModalOverlay();
                QPushButton* leave = question ? dialogButton(question, QStringLiteral("Quitter")) : nullptr;
                if (leave) {
                    QTest::mouseClick(dialogButton(question, stay ? QStringLiteral("Annuler") : QStringLiteral("Quitter")), Qt::LeftButton);
                    taken << QStringLiteral("leave the page, asked: %1").arg(stay ? "stay" : "leave");
                } else {
                    taken << QStringLiteral("leave the page");
                }
                if (!QTest::qWaitFor([&] { return (leave && stay) || nav()->current() != menu; }, 2000))
                    return taken << QStringLiteral("the page was not left");
                if (nav()->current() != menu) {
                    lists.back().leftUnsettled = leave != nullptr;
                    unsettledCorrected = false;
                    if (!openList(draw))
                        return taken << QStringLiteral("the fresh page did not load");
                }
                closeWindows();
            }
        }
        // The end: the faults gone, the copies on their way landed, "Valider" until saved.
        standin->clearFaults();
        taken << QStringLiteral("release the copies on their way (%1)").arg(standin->keptRequests());
        standin->releaseKeptRequests();
        for (int round = 0; round < 4 && lists.back().saved == std::nullopt; ++round) {
            // Every code may be refused for the type on screen (each moved that way last): then
            // the other type takes them.
            for (int t = 0; t < 2 && page()->scannedDevices().empty(); ++t) {
                if (t == 1) {
                    const QString other = kTypes[kTypes.indexOf(page()->typeField()->text().trimmed()) == 0 ? 1 : 0];
                    page()->typeField()->setText(other);
                    taken << QStringLiteral("set typeField to %1").arg(other);
                }
                for (int c = 0; page()->scannedDevices().empty() && c < int(kCodes.size()); ++c) {
                    scan(kCodes[c]);
                    taken << QStringLiteral("scan %1").arg(kCodes[c]);
                }
            }
            const Press press = validate(WriteFault::None);
            taken << QStringLiteral("Valider on %1: %2").arg(textOf(press.screen), oneLine(press.message));
            if (press.saved)
                correctedAfterUnsettled = correctedAfterUnsettled || unsettledCorrected;
            closeWindows();
        }
        return taken;
    }

    // What must hold once the walk has ended; a text per fault found.
    QStringList broken()
    {
        QStringList faults;
        const bj::object& stored = standin->section("database").at("zntools").at("stock").at("in_out_operations").as_object();
        auto movementOf = [&](const QString& id) -> const bj::value* {
            const QByteArray key = id.toUtf8();
            return stored.if_contains(std::string_view(key.constData(), std::size_t(key.size())));
        };
        auto shownOf = [](const bj::value& m) {
            Screen s{json::toQString(m.at("type").as_string()), json::toQString(m.at("user").as_string()),
                     json::toQString(m.at("task").as_string()), {}};
            if (const bj::object* devices = m.as_object().if_contains("devices") ? &m.at("devices").as_object() : nullptr)
                for (const auto& d : *devices)
                    s.codes << json::toQString(d.value().at("imei").as_string());
            return s;
        };
        std::map<QString, int> listOf;
        for (int l = 0; l < int(lists.size()); ++l)
            for (const QString& id : lists[std::size_t(l)].operationIDs)
                listOf[id] = l;
        std::vector<int> movementsOfList(lists.size(), 0);
        for (const auto& m : stored) {
            const QString id = json::toQString(m.key());
            if (id == QLatin1String("op-1"))
                continue;
            const auto it = listOf.find(id);
            if (it == listOf.end()) {
                faults << QStringLiteral("movement %1 was sent by no list").arg(id);
                continue;
            }
            ++movementsOfList[std::size_t(it->second)];
        }
        for (std::size_t l = 0; l < lists.size(); ++l) {
            const List& list = lists[l];
            const int count = movementsOfList[l];
            if (count > 1)
                faults << QStringLiteral("list %1 made %2 movements").arg(l + 1).arg(count);
            if (list.saved) {
                const bj::value* m = movementOf(list.saved->operationID);
                if (!m)
                    faults << QStringLiteral("list %1 was said saved, but %2 is not stored").arg(l + 1).arg(list.saved->operationID);
                else if (shownOf(*m) != list.saved->screen)
                    faults << QStringLiteral("list %1 was said saved as %2, but is stored as %3")
                                  .arg(l + 1)
                                  .arg(textOf(list.saved->screen), textOf(shownOf(*m)));
            } else if (count > 0 && !list.leftUnsettled) {
                faults << QStringLiteral("list %1, never saved nor left unsettled, made a movement").arg(l + 1);
            }
        }
        if (!lists.back().saved)
            faults << QStringLiteral("the last list was never saved");
        // Every message again, now that every copy has landed.
        const QString note = stock::unsettledOperationMessage();
        for (const Press& p : presses) {
            if (p.saved) {
                if (p.message != kSaved)
                    faults << QStringLiteral("a saved press said \"%1\"").arg(p.message);
            } else if (!p.message.contains(note) && !p.operationID.isEmpty() && movementOf(p.operationID)) {
                faults << QStringLiteral("a press said \"%1\" with no word that it may be recorded, but %2 is stored")
                              .arg(p.message, p.operationID);
            }
        }
        return faults;
    }

    // Runs the walk of each seed and reports each one that breaks what must hold.
    void walkEach(const std::vector<unsigned>& seeds, int steps)
    {
        for (unsigned seed : seeds) {
            const QStringList taken = walk(seed, steps);
            const QStringList faults = broken();
            if (!faults.isEmpty())
                ADD_FAILURE() << "walk of seed " << seed << " broke:\n  " << faults.join(QStringLiteral("\n  ")).toStdString()
                              << "\nits steps:\n  " << taken.join(QStringLiteral("\n  ")).toStdString();
            walksCorrectingAfterUnsettled += correctedAfterUnsettled;
        }
    }

    testing_support::LocalZone zone;
    MainWindow window;
    std::shared_ptr<Auth> auth;
    User user;
    std::vector<List> lists;
    std::vector<Press> presses;
    bool correctedAfterUnsettled = false; // the walk saved a list corrected after an unsettled sending
    int walksCorrectingAfterUnsettled = 0;
};

TEST_F(OperationsWalk, EveryPressIsStoredAsItWasToldWhateverTheSequence)
{
    if (const QByteArray seed = qgetenv("ZNT_OPERATIONS_WALK_SEED"); !seed.isEmpty()) {
        walkEach({seed.toUInt()}, qEnvironmentVariableIntValue("ZNT_OPERATIONS_WALK_STEPS") > 0
                                      ? qEnvironmentVariableIntValue("ZNT_OPERATIONS_WALK_STEPS")
                                      : 24);
        return;
    }
    if (const int walks = qEnvironmentVariableIntValue("ZNT_OPERATIONS_WALKS"); walks > 0) {
        std::random_device fresh;
        std::vector<unsigned> seeds;
        for (int i = 0; i < walks; ++i)
            seeds.push_back(fresh());
        walkEach(seeds, 60);
        return;
    }
    walkEach({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 24);
    EXPECT_GT(walksCorrectingAfterUnsettled, 0) << "no walk corrected a value after an unsettled sending, then saved";
}

} // namespace
