/*
 * Drives ContratsPage in a real MainWindow against the standin server. The fixture points HOME at
 * a temporary directory, loads kTree as the database with "{base}" turned into the server's
 * address, serves two PDFs under "downloads" and shows the window. openPage then builds the page,
 * hands it to the navigator and waits for its table; the helpers read rows, cells, the search
 * field, toasts and dialogs from there. Tests check what the page requested through the server's
 * log and what it printed through captured stdout. ContratsOdooTest adds an Odoo database and
 * opens the page in its own SetUp, so its tests capture only the import's output.
 */
#include "auth/auth.h"
#include "gui/pages/pivra/contrats/contrats_page.h"
#include "gui/tools/app_fonts.h"
#include "gui/tools/dialogs.h"
#include "gui/tools/main_window.h"
#include "gui/tools/spinner.h"
#include "gui/tools/table/custom_table.h"
#include "gui/tools/table/labelled_scroll_bar.h"
#include "gui/tools/table/search_bar.h"
#include "gui/tools/table/table_delegate.h"
#include "gui/tools/table/table_header.h"
#include "gui/tools/table/table_model.h"
#include "gui/tools/table/title_cell.h"
#include "json/json_value.h"
#include "json/json_writer.h"
#include "standin/odoo_service.h"
#include "support/gui_helpers.h"
#include "support/standin_fixture.h"
#include "support/table_cells.h"
#include "util/global_values.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QDirIterator>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <QToolTip>
#include <QToolButton>
#include <QUrlQuery>

namespace {

using namespace znt;
using namespace znt::gui;
namespace bj = boost::json;
using testing_support::run;

// Two sales points and one without contracts; u1 has two contracts (same IMEI), u2 one.
constexpr const char* kTree = R"({
 "ravelin":{"pdv":{
  "0000-dhl":{"name":"DHL","contracts":{
    "S-202402-0012":{"contractID":"S-202402-0012","customerID":"u1","fileURL":"{base}downloads/S-202402-0012.pdf",
                     "creation_date":"2024-02-12 10:15:00.000"},
    "S-202403-0001":{"contractID":"S-202403-0001","customerID":"u1","fileURL":"{base}downloads/missing.pdf"}},
   "contracts_expired":{"S-202401-0009":{"contractID":"S-202401-0009","customerID":"u1"}}},
  "pdv-namur":{"name":"Namur","contracts":{}},
  "pdv-liege":{"name":"Fixmundo Liège","contracts":{
    "SD-202403-0002":{"contractID":"SD-202403-0002","customerID":"u2","fileURL":"{base}downloads/SD-202403-0002.pdf"},
    "weird":{"contractID":"../../x","customerID":"u3","fileURL":"{base}downloads/SD-202403-0002.pdf"},
    "S-202403-0003":{"contractID":"S-202403-0003","customerID":"u3"},
    "S-202403-0004":{"contractID":"S-202403-0004","customerID":"nobody","fileURL":"http://files.example.com/S-202403-0004.pdf"}}}}},
 "fonaro":{"users":{
  "u1":{"userID":"u1","imei":"356938035643809","lastname":"dupont","firstname":"Jean","email":"jean@example.com",
        "device_info":{"type":"ios","infos":{"diskSpaceInt":"128"}},"contractID":"S-202403-0001"},
  "u2":{"userID":"u2","imei":"490154203237518","lastname":"Martin","device_info":{"type":"ios","infos":{"diskSpaceInt":"64"}},
        "contractID":"SD-202403-0002"},
  "u3":{"userID":"u3","imei":"353918058394858","lastname":"Zoé","device_info":{"type":"ios","infos":{"diskSpaceInt":"32"}},
        "contractID":"S-202403-0003"},
  "u9":{"userID":"u9","imei":"357805023984942","lastname":"Sans contrat"}}}})";

// SetUp leaves HOME redirected, the database loaded and the window exposed, but no page. Each test
// calls openPage itself, after any change to the database it needs, since the page only loads its
// data once openPage has built it.
class ContratsPageTest : public testing_support::StandinTest {
protected:
    void SetUp() override
    {
        StandinTest::SetUp();
        // Marks the connection as Wifi for the whole test; TearDown resets it so the next test
        // does not inherit it.
        globals().connectivityStatus = Connectivity::Wifi;
        // The Downloads folder inside a temporary home.
        savedHome_ = qgetenv("HOME");
        // Kept as read: a null QByteArray means the variable was unset, which TearDown restores by
        // unsetting rather than by writing an empty value.
        savedConfig_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", home.path().toUtf8());
        // With XDG_CONFIG_HOME gone, Qt's per-user locations derive from the temporary HOME, so
        // downloads land in home/Downloads, the folder downloads() names.
        qunsetenv("XDG_CONFIG_HOME");
        QString tree = QString::fromUtf8(kTree);
        // Every fileURL written as "{base}downloads/NAME.pdf" becomes the server's address plus
        // "downloads/NAME.pdf"; the http address of S-202403-0004 has no marker and stays outside
        // the server.
        tree.replace(QStringLiteral("{base}"), standin->baseUrl());
        setDatabase(tree.toUtf8().constData());
        // Only these two files exist: S-202403-0001's missing.pdf is absent, which gives the 404
        // case of DownloadOutcomes, and "../../x" points at SD-202403-0002's file.
        standin->section("downloads") = bj::object{{"S-202402-0012.pdf", "%PDF-1.4 contrat S-202402-0012\n%%EOF\n"},
                                                   {"SD-202403-0002.pdf", "%PDF-1.4 contrat SD\n%%EOF\n"}};
        // One Auth shared by every page a test opens, built from the cloud settings' web API key.
        auth = std::make_shared<Auth>(cloud->settings().webApiKey);
        // The account the page is opened for: an administrator, with state 0.
        admin.username = "claire";
        admin.type = "Administrateur";
        admin.state = 0;
        // 1500 px wide: column widths are fractions of the window width, so tests that measure
        // them start from this value or resize from it.
        window.resize(1500, 800);
        window.show();
        // Sizes and mouse positions are only meaningful once the window is on screen, so every
        // test waits for that here.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override
    {
        // Environment and globals are restored before the base TearDown, the reverse of SetUp's
        // order.
        qputenv("HOME", savedHome_);
        if (savedConfig_.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", savedConfig_);
        globals().connectivityStatus.reset();
        StandinTest::TearDown();
    }

    // Creates a new page on each call and replaces the navigator's current page with it. With
    // waitForTable false it returns at once, so a test can observe the loading state; otherwise it
    // waits up to 10 s for the table. EXPECT rather than ASSERT, because gtest's ASSERT needs a
    // void function.
    ContratsPage* openPage(bool waitForTable = true)
    {
        page = new ContratsPage(admin, auth);
        window.navigator()->replace(page);
        if (waitForTable) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return page->table() != nullptr; }, 10000));
        }
        return page;
    }
    // Null until the page's load has finished.
    CustomTable<MyContract>* table() const { return page->table(); }
    // IDs of the rows the table shows now, in shown order after filters and sorts; a row without
    // contractID gives an empty string.
    QStringList shownIds() const
    {
        QStringList out;
        for (const auto& r : table()->shownRows())
            out << r->contractID.value_or(QString());
        return out;
    }
    // Text columns count from 1: column c is model column TableModel::FirstTextColumn + c − 1, as
    // the hover and width tests compute. Returns one string per model row.
    QStringList shownColumn(int column) const
    {
        QStringList out;
        for (int r = 0; r < table()->model()->rowCount(); ++r)
            out << table()->model()->cellText(r, column);
        return out;
    }
    QLineEdit* searchField() const { return table()->searchBar()->field(); }
    // Clears first so the typed text replaces the field's, then presses Return; the short wait
    // lets the page handle the submit and show its toast.
    void submit(const QString& text)
    {
        searchField()->clear();
        QTest::keyClicks(searchField(), text);
        QTest::keyClick(searchField(), Qt::Key_Return);
        QTest::qWait(20);
    }
    std::optional<QString> toast() const { return testing_support::shownToast(window.navigator()); }
    Overlay* dialog() const { return testing_support::topDialog(window.navigator()); }
    // True while any open overlay holds a Spinner, the sign of an operation still shown as
    // running.
    bool spinnerOverlayOpen() const
    {
        for (Overlay* o : window.navigator()->overlays())
            if (o->isOpen() && o->findChild<Spinner*>())
                return true;
        return false;
    }
    // Looks in page->contracts(), every loaded row whether shown or not. On a miss it records a
    // failure and returns the first row so the caller still gets a reference; that needs at least
    // one loaded contract.
    const MyContract& row(const char* id) const
    {
        for (const auto& r : page->contracts())
            if (r->contractID == QString::fromUtf8(id))
                return *r;
        ADD_FAILURE() << "no row " << id;
        return *page->contracts().front();
    }
    // The folder the page is expected to write downloads into.
    QString downloads() const { return home.filePath(QStringLiteral("Downloads")); }

    // Deleted with its contents when the fixture is destroyed, so each test starts with an empty
    // Downloads.
    QTemporaryDir home;
    MainWindow window;
    std::shared_ptr<Auth> auth;
    User admin;
    ContratsPage* page = nullptr;

private:
    QByteArray savedHome_;
    QByteArray savedConfig_;
};

// Just after openPage the page is loading, has no table and shows "contractsLoading"; after the
// wait the table replaces it. IDs descend as text: "SD-" comes first because 'D' follows '-', and
// "../../x" comes last because '.' precedes 'S'.
TEST_F(ContratsPageTest, LoadsAfterTheFirstFrameNewestIdFirst)
{
    openPage(false);
    EXPECT_TRUE(page->isLoading());
    EXPECT_FALSE(page->table());
    EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("contractsLoading"))->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->table() != nullptr; }, 10000));
    EXPECT_FALSE(page->isLoading());
    EXPECT_TRUE(table()->isVisible());

    QList<standin::LoggedRequest> log = standin->log();
    // Keeps only the database reads; other requests to the server are not counted.
    log.removeIf([](const standin::LoggedRequest& r) { return !r.path.endsWith(QStringLiteral(".json")); });
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0].path, QStringLiteral("/ravelin/pdv.json"));
    EXPECT_EQ(log[1].path, QStringLiteral("/fonaro/users.json"));
    // The users read is narrowed by the server: ordered by contractID and starting at "S", both
    // sent as JSON strings with their quotes.
    const QUrlQuery query(QUrl::fromEncoded(log[1].target).query());
    EXPECT_EQ(query.queryItemValue("orderBy", QUrl::FullyDecoded), QStringLiteral("\"contractID\""));
    EXPECT_EQ(query.queryItemValue("startAt", QUrl::FullyDecoded), QStringLiteral("\"S\""));

    // No expired contract, none of the empty sales point; "../../x" sorts below every "S".
    EXPECT_EQ(shownIds(), (QStringList{"SD-202403-0002", "S-202403-0004", "S-202403-0003", "S-202403-0001",
                                       "S-202402-0012", "../../x"}));
    // 6 = 2 current contracts at DHL + 4 at Liège; Namur has none and contracts_expired is not
    // shown.
    EXPECT_EQ(table()->countText(), QStringLiteral("6 résultats"));
    EXPECT_EQ(table()->config().sortColumn, 1);
    EXPECT_TRUE(table()->config().sortAscending);
    EXPECT_EQ(table()->searchBar()->field()->placeholderText(), QStringLiteral("Rechercher un IMEI, un email, un nom ou un prénom"));
    EXPECT_TRUE(page->importOdooButton()->isEnabled());
}

// A 500 on every /ravelin path: the page prints an "ERROR : " line, stays loading with its
// spinner, opens no dialog and never asks for users.
TEST_F(ContratsPageTest, AFailedLoadKeepsTheSpinnerWithoutAMessage)
{
    standin->addFault({.pathPrefix = "/ravelin", .status = 500, .message = "Database down"});
    testing::internal::CaptureStdout();
    openPage(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !standin->requestsTo("/ravelin").isEmpty(); }, 5000));
    // Gives the failed response time to be handled and printed before the stdout capture ends.
    QTest::qWait(200);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_NE(console.find("ERROR : "), std::string::npos) << console;
    EXPECT_TRUE(page->isLoading());
    EXPECT_FALSE(page->table());
    EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("contractsLoading"))->isVisible());
    EXPECT_FALSE(dialog());
    // The users read follows the sales points read, so with that one failed it never starts.
    EXPECT_TRUE(standin->requestsTo("/fonaro").isEmpty());
    // The title bar stays usable: the drawer opens, the import starts.
    page->scaffold()->openDrawer();
    EXPECT_TRUE(page->scaffold()->drawer());
    page->scaffold()->drawer()->close();
    QTest::mouseClick(page->importOdooButton(), Qt::LeftButton);
    // Pressing import reaches the Odoo login even though the table never loaded.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !standin->requestsTo("/web/session").isEmpty(); }, 5000));
}

// Title cell i sorts text column i + 1: cell 6 is column 7, the capacity. Values compare as text,
// so descending gives "64" > "32" > "128" > "", the empty one being the row of customer "nobody",
// who has no user.
TEST_F(ContratsPageTest, TitleTapsSortAndTickingBringsThePageOrderBack)
{
    openPage();
    // The table starts ascending: the first tap sorts descending.
    QTest::mouseClick(table()->header()->titleCells()[6], Qt::LeftButton);
    EXPECT_EQ(shownColumn(7), (QStringList{"64", "32", "32", "128", "128", ""}));
    QTest::mouseClick(table()->header()->titleCells()[6], Qt::LeftButton);
    EXPECT_EQ(shownColumn(7), (QStringList{"", "128", "128", "32", "32", "64"}));
    EXPECT_EQ(table()->config().sortColumn, 7);

    // The columns are fractions of the window's width and follow it; the sort stays.
    ASSERT_TRUE(table()->config().titleSizes);
    // The fourth title size is 0.09 of the window width: 135 px at 1500, 108 px after the resize
    // to 1200.
    EXPECT_DOUBLE_EQ(table()->config().titleSizes->at(3), 0.09 * window.width());
    window.resize(1200, 800);
    QTest::qWait(20);
    EXPECT_DOUBLE_EQ(table()->config().titleSizes->at(3), 0.09 * 1200);
    EXPECT_EQ(table()->config().sortColumn, 7);
    EXPECT_EQ(shownColumn(7), (QStringList{"", "128", "128", "32", "32", "64"}));

    // A tick rebuilds the page's table: the sort settings are the page's again.
    table()->toggleRow(0);
    ASSERT_EQ(page->selectedContracts().size(), 1u);
    EXPECT_EQ(table()->config().sortColumn, 1);
    EXPECT_TRUE(table()->config().sortAscending);
    EXPECT_EQ(table()->countText(), QStringLiteral("1 élément sélectionné"));
}

// Typing filters the rows at once; submitting looks for the one row whose IMEI equals the whole
// text.
TEST_F(ContratsPageTest, SearchAndSubmit)
{
    openPage();
    // Matching ignores case: "DUPONT" finds u1's lower-case last name, giving its two current
    // contracts.
    QTest::keyClicks(searchField(), QStringLiteral("DUPONT"));
    EXPECT_EQ(shownIds(), (QStringList{"S-202403-0001", "S-202402-0012"}));

    // u1's IMEI is on two rows, so submit selects nothing and keeps the text in the field.
    submit(QStringLiteral("356938035643809")); // shown twice
    EXPECT_EQ(toast(), QStringLiteral("Plusieurs correspondances ont été trouvées"));
    EXPECT_EQ(searchField()->text(), QStringLiteral("356938035643809"));
    EXPECT_TRUE(page->selectedContracts().empty());

    // A prefix of an IMEI selects nothing, though the live filter still shows the one row
    // containing it.
    submit(QStringLiteral("49015420323751")); // part of an IMEI
    EXPECT_EQ(toast(), QStringLiteral("Aucune correspondance n'a été trouvée"));
    EXPECT_EQ(shownIds(), QStringList{"SD-202403-0002"});

    // A sort applied before a successful submit is dropped: the field clears and keeps focus,
    // every row returns in load order and the match becomes the one selection.
    QTest::mouseClick(table()->header()->titleCells()[1], Qt::LeftButton); // sorted before the submit
    submit(QStringLiteral("490154203237518"));
    EXPECT_TRUE(searchField()->text().isEmpty());
    EXPECT_TRUE(searchField()->hasFocus());
    EXPECT_EQ(shownIds(), (QStringList{"SD-202403-0002", "S-202403-0004", "S-202403-0003", "S-202403-0001",
                                       "S-202402-0012", "../../x"}))
        << "every row again, in load order";
    ASSERT_EQ(page->selectedContracts().size(), 1u);
    EXPECT_EQ(page->selectedContracts()[0]->contractID, QStringLiteral("SD-202403-0002"));
    EXPECT_TRUE(table()->isSelected(page->selectedContracts()[0].get()));
    EXPECT_EQ(table()->countText(), QStringLiteral("1 élément sélectionné"));

    // Submitting an already selected IMEI does not add a second entry.
    submit(QStringLiteral("490154203237518")); // again: still one entry
    EXPECT_EQ(page->selectedContracts().size(), 1u);
}

// Row 4 in load order is S-202402-0012, whose file is served. Hovering one of its text cells
// places a download button in the row's leading column; clicking it writes the served bytes to
// Downloads and shows a toast with the folder's native path.
TEST_F(ContratsPageTest, TheHoveredRowOffersItsDownload)
{
    openPage();
    QTableView* view = table()->view();
    const QPoint cell = view->visualRect(table()->model()->index(4, TableModel::FirstTextColumn + 1)).center();
    QTest::mouseMove(view->viewport(), cell);
    QTest::qWait(20);
    auto* button = qobject_cast<QToolButton*>(view->indexWidget(table()->model()->index(4, TableModel::LeadingColumn)));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->objectName(), QStringLiteral("downloadContractButton"));
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return toast().has_value(); }, 10000));
    EXPECT_EQ(toast(), QStringLiteral("Fichier téléchargé dans ") + QDir::toNativeSeparators(downloads()) + QStringLiteral(" !"));
    QFile file(downloads() + QStringLiteral("/S-202402-0012.pdf"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "%PDF-1.4 contrat S-202402-0012\n%%EOF\n");
}

// One download per case, each against an emptied Downloads, log and fault list. Success leaves
// exactly the named file and a toast; failure leaves no file, one dialog and its reason on stdout.
// "../../x" is written inside Downloads as "_.._x.pdf"; S-202403-0004's outside address is refused
// before any request; the portal case receives a non-JSON page where the PDF should be.
TEST_F(ContratsPageTest, DownloadOutcomes)
{
    openPage();
    struct Case {
        const char* id;
        const char* file;   // the file the download leaves in Downloads; nullptr: none
        bool requested;     // a request reached the stand-in's files
        const char* printed; // a line of the console
        bool portal = false; // a captive portal answers the download with its page
    } cases[] = {
        {"SD-202403-0002", "SD-202403-0002.pdf", true, nullptr},
        {"../../x", "_.._x.pdf", true, nullptr},
        {"S-202403-0001", nullptr, true, "erreur 404"},
        {"S-202403-0003", nullptr, false, "n'a pas de fichier"},
        {"S-202403-0004", nullptr, false, "Téléchargement refusé : http://files.example.com/S-202403-0004.pdf"},
        {"SD-202403-0002", nullptr, true, "n'est pas le fichier attendu", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        QDir(downloads()).removeRecursively();
        standin->clearLog();
        standin->clearFaults();
        if (c.portal)
            standin->addFault({.pathPrefix = QStringLiteral("/downloads/"), .nonJson = true});
        testing::internal::CaptureStdout();
        const MyContract contract = row(c.id);
        run(page->downloadContract(contract));
        const QString console = QString::fromStdString(testing::internal::GetCapturedStdout());
        // No spinner may stay open once the download is over, whether it succeeded or failed.
        EXPECT_FALSE(spinnerOverlayOpen());
        EXPECT_EQ(!standin->requestsTo("/downloads").isEmpty(), c.requested);
        QStringList written;
        // Walks the whole temporary home, hidden files and subfolders included, so a file written
        // anywhere outside Downloads, such as by an ID that reads as a path, also fails the case.
        for (QDirIterator it(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
            written << QDir(home.path()).relativeFilePath(it.next());
        if (c.file) {
            EXPECT_EQ(written, QStringList{QStringLiteral("Downloads/") + QString::fromUtf8(c.file)});
            EXPECT_EQ(toast(), QStringLiteral("Fichier téléchargé dans ") + QDir::toNativeSeparators(downloads()) + QStringLiteral(" !"));
            EXPECT_FALSE(dialog());
        } else {
            EXPECT_TRUE(written.isEmpty()) << written.join(", ").toStdString();
            ASSERT_TRUE(dialog());
            EXPECT_EQ(testing_support::dialogLabel(dialog(), "dialogMessage"), QStringLiteral("Le contrat n'a pas pu être téléchargé."));
            // Each failure has its own console wording while the dialog text stays the same.
            EXPECT_TRUE(console.contains(QString::fromUtf8(c.printed))) << console.toStdString();
            // Closed so the next case's dialog() finds only its own dialog.
            dialog()->close();
            QTest::qWait(10);
        }
    }
}

// An address carrying its file's token is fetched from "/v0/" with no Authorization header; the
// same file addressed with "alt=media" only goes to "/storage/v1/" with a Bearer token. Both write
// the stored bytes under the contract's ID.
TEST_F(ContratsPageTest, AContractStoredWithOrWithoutItsFilesTokenIsDownloaded)
{
    openPage();
    const QByteArray pdf = "%PDF-1.4 contrat de Namur\n%%EOF\n";
    const QString address = testing_support::storeFile(*standin, QStringLiteral("contracts/pdv-namur/S-1.pdf"), pdf, "application/pdf");
    QUrl old(address);
    // setQuery replaces the whole query, the token included.
    old.setQuery(QStringLiteral("alt=media")); // stored before addresses carried their file's token
    struct Case { const char* what; QString address; const char* path; bool authorised; };
    const Case cases[] = {
        {"with its token", address, "/v0/", false},
        {"without", old.toString(), "/storage/v1/", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(downloads()).removeRecursively();
        standin->clearLog();
        MyContract contract = row("SD-202403-0002");
        // Only the copy's address changes; the page's own row keeps its file.
        contract.fileURL = c.address;
        run(page->downloadContract(contract));
        QFile file(downloads() + QStringLiteral("/SD-202403-0002.pdf"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), pdf);
        const auto sent = standin->requestsTo(QString::fromLatin1(c.path));
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent[0].header("Authorization").startsWith("Bearer "), c.authorised);
        EXPECT_FALSE(dialog());
    }
}

// Eleven attribute values sit in the Odoo database; the import prints the count 9 and nine
// records, from id 16 to id 281, leaving out ids 3 and 300.
class ContratsOdooTest : public ContratsPageTest {
protected:
    void SetUp() override
    {
        ContratsPageTest::SetUp();
        bj::array records;
        // "sequence" equals the id; printed records leave it out, as the expected text of id 16
        // shows.
        for (int id : {3, 16, 194, 254, 270, 271, 272, 277, 279, 281, 300})
            records.push_back(bj::object{{"id", id}, {"display_name", "Valeur " + std::to_string(id)},
                                         {"attribute_id", bj::array{2, "Capacité"}}, {"sequence", id}});
        // Record 277 prints as exactly 1,700 characters.
        bj::object& long_ = records[7].as_object();
        long_["display_name"] = "";
        // Length of the printed record without padding: id, empty display_name and attribute_id,
        // no sequence, counted in UTF-16 units as QString sizes are, so "é" counts one. Padding
        // with 1700 − base x's then makes the record 800 + 800 + 100 characters once wrapped.
        const qsizetype base = QString::fromUtf8(json::toJsonBytes(bj::object{{"id", 277}, {"display_name", ""},
                                                                              {"attribute_id", bj::array{2, "Capacité"}}}))
                                   .size();
        long_["display_name"] = std::string(std::size_t(1700 - base), 'x');
        // One Odoo user with its password and uid 7; ARefusedLoginOpensTheDialogAndReadsNothing
        // changes this password in place.
        bj::object db{{"users", bj::object{{"import@example.com", bj::object{{"password", "odoo-secret"}, {"uid", 7}}}}},
                      {"models", bj::object{{"product.attribute.value", std::move(records)}}}};
        standin->section("odoo") = bj::object{{"databases", bj::object{{"vvnf-hltdplx-mgsy", std::move(db)}}}};
        // Opened here so the page's own load is over before importLines captures stdout.
        openPage(); // its load done, so that only the import prints
    }
    // Runs one import, captures what it prints and returns it line by line, without the empty
    // piece after the final newline.
    QStringList importLines()
    {
        testing::internal::CaptureStdout();
        run(page->getOdooImport());
        const QString out = QString::fromStdString(testing::internal::GetCapturedStdout());
        QStringList lines = out.split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.back().isEmpty())
            lines.removeLast();
        return lines;
    }
    // The Cookie headers of every read, joined; with one read, the text after '=' is the session
    // value.
    QByteArray sessionIds() const
    {
        QByteArray out;
        for (const auto& r : standin->requestsTo("/web/dataset"))
            out += r.header("Cookie");
        return out;
    }
};

TEST_F(ContratsOdooTest, ImportPrintsTheCountThenEachRecordWrapped)
{
    const QStringList lines = importLines();
    // The count line, eight one-line records and record 277 over three lines: 1 + 9 + 2 = 12.
    ASSERT_EQ(lines.size(), 1 + 9 + 2) << lines.join("\n").toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("9"));
    EXPECT_EQ(lines[1], QStringLiteral(R"({"id":16,"display_name":"Valeur 16","attribute_id":[2,"Capacité"]})"));
    EXPECT_EQ(lines[7].size(), 800);
    EXPECT_EQ(lines[8].size(), 800);
    EXPECT_EQ(lines[9].size(), 100);
    EXPECT_TRUE(lines[7].startsWith(QStringLiteral(R"({"id":277,"display_name":"xxx)")));
    EXPECT_TRUE(lines[9].endsWith(QStringLiteral(R"("attribute_id":[2,"Capacité"]})")));
    EXPECT_EQ(lines[11], QStringLiteral(R"({"id":281,"display_name":"Valeur 281","attribute_id":[2,"Capacité"]})"));
    EXPECT_FALSE(dialog());
    const QString all = lines.join(QLatin1Char('\n'));
    // Neither the login password nor the session value may appear in what the import prints.
    EXPECT_FALSE(all.contains(QStringLiteral("odoo-secret")));
    const QByteArray cookie = sessionIds();
    ASSERT_FALSE(cookie.isEmpty());
    EXPECT_FALSE(all.toUtf8().contains(cookie.mid(cookie.indexOf('=') + 1)));
}

// A wrong password makes Odoo answer "Access Denied": the page shows it in a dialog and never
// reads records.
TEST_F(ContratsOdooTest, ARefusedLoginOpensTheDialogAndReadsNothing)
{
    standin->section("odoo").at_pointer("/databases/vvnf-hltdplx-mgsy/users/import@example.com/password") = "changed";
    const QStringList lines = importLines();
    ASSERT_TRUE(dialog());
    EXPECT_EQ(testing_support::dialogLabel(dialog(), "dialogTitle"), QStringLiteral("Problème..."));
    EXPECT_EQ(testing_support::dialogLabel(dialog(), "dialogMessage"),
              QStringLiteral("Erreur lors de la connexion avec Odoo :\n\nAccess Denied"));
    EXPECT_TRUE(standin->requestsTo("/web/dataset").isEmpty());
    EXPECT_FALSE(lines.join("\n").contains(QStringLiteral("odoo-secret")));
    QTest::mouseClick(dialogButton(dialog(), QStringLiteral("OK")), Qt::LeftButton);
    QTest::qWait(10);
    EXPECT_FALSE(dialog());

    // Makes the login answer with a false uid, a second refusal, shown as "Authentication failed".
    standin->odoo().control(json::parse(std::string_view(R"({"login_answer":"uid_false"})")).as_object());
    importLines();
    ASSERT_TRUE(dialog());
    EXPECT_EQ(testing_support::dialogLabel(dialog(), "dialogMessage"),
              QStringLiteral("Erreur lors de la connexion avec Odoo :\n\nAuthentication failed"));
}

// Dropped connections and a non-JSON read, unlike a refused login, give exactly one "ERROR : "
// line and no dialog.
TEST_F(ContratsOdooTest, OtherFailuresPrintOneErrorLine)
{
    struct Case {
        const char* name;
        standin::Fault fault;
    } cases[] = {
        {"login dropped", {.pathPrefix = "/web/session", .drop = true}},
        {"read dropped", {.pathPrefix = "/web/dataset", .drop = true}},
        {"read not JSON", {.pathPrefix = "/web/dataset", .nonJson = true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standin->clearFaults();
        standin->addFault(c.fault);
        QStringList lines = importLines();
        lines.removeIf([](const QString& l) { return !l.startsWith(QStringLiteral("ERROR : ")); });
        EXPECT_EQ(lines.size(), 1);
        EXPECT_FALSE(dialog());
    }
}

// Two quick presses: each logs in on its own and reads with its own session cookie, and no spinner
// stays open after both reads.
TEST_F(ContratsOdooTest, EveryPressIsAnImportOfItsOwn)
{
    QTest::mouseClick(page->importOdooButton(), Qt::LeftButton);
    QTest::mouseClick(page->importOdooButton(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return standin->requestsTo("/web/dataset").size() == 2; }, 10000));
    EXPECT_EQ(standin->requestsTo("/web/session").size(), 2);
    EXPECT_FALSE(spinnerOverlayOpen());
    const auto reads = standin->requestsTo("/web/dataset");
    EXPECT_NE(reads[0].header("Cookie"), reads[1].header("Cookie"));
}

// A long e-mail address in a 1280 px window makes at least the e-mail cell cut its text.
TEST_F(ContratsPageTest, OnASmallScreenACutCellShowsItsWholeTextInATooltip)
{
    const QString email = QStringLiteral("jean-baptiste.vandenberghe-dupont@example.com");
    QString tree = QString::fromUtf8(kTree);
    tree.replace(QStringLiteral("{base}"), standin->baseUrl()).replace(QStringLiteral("jean@example.com"), email);
    setDatabase(tree.toUtf8().constData());
    window.resize(1280, 800);
    openPage();
    QTest::qWait(20);
    QTableView* view = table()->view();
    // Column 11 holds the e-mail, so its row is found by that text.
    const int r = int(shownColumn(11).indexOf(email));
    ASSERT_GE(r, 0);
    // Each cell of that row: a tooltip with its whole text exactly when the cell cuts it (the
    // cells cut last: a tooltip takes a while to go).
    auto isCut = [&](int column) { return testing_support::shownCell(table(), r, column).cut; };
    QList<int> columns{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 11};
    std::stable_partition(columns.begin(), columns.end(), [&](int column) { return !isCut(column); });
    EXPECT_TRUE(isCut(11)) << "the e-mail address";
    for (int column : columns) {
        const QString text = shownColumn(column).at(r);
        const bool cut = isCut(column);
        const QPoint at = view->visualRect(table()->model()->index(r, TableModel::FirstTextColumn + column - 1)).center();
        QTest::mouseMove(view->viewport(), at);
        // Sent directly so the tooltip appears now, without the hover delay.
        QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &help);
        // A cut cell's tooltip is its whole text; an uncut cell shows none.
        EXPECT_EQ(QToolTip::isVisible() ? QToolTip::text() : QString(), cut ? text : QString()) << column;
    }
}

// The table at the widths of common screens, its texts in the application's font: each column
// as wide as its fraction of the window, and a code, a number, an amount or an IBAN on one line,
// smaller down to 11 pixels when it does not fit, else cut at its right; a date broken only at
// its spaces, "à" going with the time, smaller in the same way.
TEST_F(ContratsPageTest, CodesNumbersAmountsAndIbansNeverBreakInsideThemselves)
{
    QString tree = QString::fromUtf8(kTree);
    // Gives u1 and u2 a phone_value and an IBAN, so amounts (230 and 1234.5) and IBANs are
    // measured too.
    tree.replace(QStringLiteral("{base}"), standin->baseUrl())
        .replace(QStringLiteral("\"email\":\"jean@example.com\""),
                 QStringLiteral("\"email\":\"jean@example.com\",\"phone_value\":230,\"iban\":\"BE62510007547061\""))
        .replace(QStringLiteral("\"lastname\":\"Martin\""),
                 QStringLiteral("\"lastname\":\"Martin\",\"phone_value\":1234.5,\"iban\":\"BE71096123456769\""));
    setDatabase(tree.toUtf8().constData());
    // Restores the application font when the test leaves, even through a failed ASSERT.
    struct KeptFont {
        QFont font = QApplication::font();
        ~KeptFont() { QApplication::setFont(font); }
    } kept;
    // The widths below are measured in Lato at 14 points, set as the application's font.
    ASSERT_TRUE(loadAppFonts(QStringLiteral("Lato")));
    QFont font(QStringLiteral("Lato"));
    font.setPointSize(14);
    QApplication::setFont(font);
    openPage();
    const QList<double> fractions = contractTitleSizes();
    // The table's own pixel size must exceed 11, so shrinking down to 11 can be observed.
    const int cellSize = QFontInfo(table()->view()->font()).pixelSize();
    ASSERT_GT(cellSize, 11);
    // `line` as a cell of `inner` pixels shows `text` in `font`: whole, else cut at 11 pixels,
    // too wide even then.
    auto expectWholeOrCut = [&](const QString& line, const QString& text, const QFont& font, int inner) {
        const int size = QFontInfo(font).pixelSize();
        EXPECT_GE(size, 11);
        EXPECT_LE(size, cellSize);
        EXPECT_LE(QFontMetrics(font).horizontalAdvance(line), inner) << line.toStdString();
        if (line == text)
            return;
        EXPECT_EQ(size, 11) << line.toStdString() << " cut before the smallest size";
        // A line cut at 11 px is only right when the whole text is wider than the cell at that
        // size.
        EXPECT_GT(QFontMetricsF(font).horizontalAdvance(text), inner) << text.toStdString() << " cut though it fits";
        if (line.isEmpty()) { // not even "…" fits
            EXPECT_LE(inner, QFontMetrics(font).horizontalAdvance(QChar(0x2026)));
            return;
        }
        EXPECT_TRUE(line.endsWith(QChar(0x2026)) && text.startsWith(line.chopped(1)))
            << line.toStdString() << " is not " << text.toStdString() << " cut at its right";
    };
    for (int width : {1600, 1200, 1000}) {
        SCOPED_TRACE("at " + std::to_string(width));
        window.resize(width, 800);
        QTest::qWait(20);
        QTableView* view = table()->view();
        for (int column = 1; column <= fractions.size(); ++column) {
            const int modelColumn = TableModel::FirstTextColumn + column - 1;
            // Expected width = lround(fraction × window width − 100 / number of fractions). With
            // 12 fractions, a 0.09 column at 1000 px gets lround(90 − 8.33) = 82.
            EXPECT_EQ(view->columnWidth(modelColumn), std::lround(fractions[column - 1] * width - 100.0 / fractions.size()));
            // 20 px of each column are left for padding; text must fit in the rest.
            const int inner = view->columnWidth(modelColumn) - 20;
            for (int r = 0; r < table()->model()->rowCount(); ++r) {
                const QString text = table()->model()->cellText(r, column);
                const TableDelegate::ShownText shown = testing_support::shownCell(table(), r, column);
                SCOPED_TRACE(text.toStdString() + " shown as " + shown.lines.join(QLatin1Char('|')).toStdString());
                if (text.isEmpty())
                    continue;
                // On two lines the break is at " à ": the date before it, "à" and the time after
                // it, each measured alone.
                if (column == 4) { // the date, then "à" and the time
                    const qsizetype at = text.indexOf(QStringLiteral(" à "));
                    ASSERT_GT(at, 0);
                    ASSERT_FALSE(shown.lines.isEmpty());
                    if (shown.lines.size() == 1) {
                        expectWholeOrCut(shown.lines[0], text, shown.font, inner);
                    } else {
                        ASSERT_EQ(shown.lines.size(), 2);
                        expectWholeOrCut(shown.lines[0], text.left(at), shown.font, inner);
                        expectWholeOrCut(shown.lines[1], text.mid(at + 1), shown.font, inner);
                    }
                } else if (QList<int>{1, 2, 3, 5, 7, 12}.contains(column)) { // ID, number, amount, IMEI, capacity, IBAN
                    ASSERT_EQ(shown.lines.size(), 1);
                    expectWholeOrCut(shown.lines[0], text, shown.font, inner);
                }
            }
        }
        // No cell under the labelled scrollbar.
        const int last = TableModel::FirstTextColumn + int(fractions.size()) - 1;
        const QRect cells(view->viewport()->mapTo(table(), QPoint(view->columnViewportPosition(last), 0)),
                          QSize(view->columnWidth(last), view->viewport()->height()));
        const QRect bar(table()->scrollBar()->mapTo(table(), QPoint(0, 0)), table()->scrollBar()->size());
        EXPECT_FALSE(cells.intersects(bar));
    }
}

} // namespace
