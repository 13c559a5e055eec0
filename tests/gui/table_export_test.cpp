#include "gui/tools/table/custom_table.h"
#include "gui/tools/main_window.h"
#include "gui/tools/navigator.h"
#include "gui/tools/overlay.h"
#include "gui/tools/table/search_bar.h"
#include "gui/tools/table/table_export.h"
#include "gui/tools/table/table_header.h"
#include "gui/tools/table/table_model.h"
#include "gui/tools/table/title_cell.h"
#include "gui/tools/toast.h"
#include "support/standin_fixture.h"
#include "support/xlsx_sheet.h"
#include "util/spreadsheet_export.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <csignal>
#include <sys/resource.h>

static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using namespace znt::gui;

struct Phone {
    QString name;
    int price;
    QString colour;
};
using PhonePtr = std::shared_ptr<Phone>;

using testing_support::sheetLines;
using testing_support::unzip;

// The font of the cell at `ref` ("A2"): size, bold and colour, from its style in styles.xml.
struct CellFont {
    QString size;
    bool bold = false;
    QString colour; // the colour element as written, e.g. rgb="FF000000"
    bool operator==(const CellFont&) const = default;
};
void PrintTo(const CellFont& f, std::ostream* os)
{
    *os << "{" << f.size.toStdString() << (f.bold ? ", bold, " : ", ") << f.colour.toStdString() << "}";
}

CellFont cellFont(const QByteArray& sheetXml, const QByteArray& stylesXml, const QString& ref)
{
    const QString sheet = QString::fromUtf8(sheetXml), styles = QString::fromUtf8(stylesXml);
    const auto style = QRegularExpression(QStringLiteral("<c r=\"%1\"[^>]* s=\"(\\d+)\"").arg(ref)).match(sheet);
    if (!style.hasMatch())
        return {};
    const QString xfs = QRegularExpression(QStringLiteral("<cellXfs[^>]*>(.*?)</cellXfs>")).match(styles).captured(1);
    QStringList fontIds;
    static const QRegularExpression xf(QStringLiteral("<xf [^>]*fontId=\"(\\d+)\""));
    for (auto m = xf.globalMatch(xfs); m.hasNext();)
        fontIds << m.next().captured(1);
    const int index = style.captured(1).toInt();
    if (index >= fontIds.size())
        return {};
    const QString fonts = QRegularExpression(QStringLiteral("<fonts[^>]*>(.*?)</fonts>")).match(styles).captured(1);
    QStringList fontList;
    static const QRegularExpression font(QStringLiteral("<font>(.*?)</font>"));
    for (auto m = font.globalMatch(fonts); m.hasNext();)
        fontList << m.next().captured(1);
    const int fontId = fontIds[index].toInt();
    if (fontId >= fontList.size())
        return {};
    const QString f = fontList[fontId];
    return {QRegularExpression(QStringLiteral("<sz val=\"([^\"]*)\"")).match(f).captured(1), f.contains("<b/>"),
            QRegularExpression(QStringLiteral("<color ([^/]*)/>")).match(f).captured(1)};
}

class TableExport : public testing_support::StandinTest {
protected:
    void SetUp() override
    {
        StandinTest::SetUp();
        // 7 May 2023, 09:03:08 local time on the network clock.
        standin->setClockFixed(znt::DateTime::local(2023, 5, 7, 9, 3, 8, 250000).toEpochMilliseconds());
        items = {std::make_shared<Phone>(Phone{"Pixel", 300, "noir"}), std::make_shared<Phone>(Phone{"Galaxy", 500, "bleu"}),
                 std::make_shared<Phone>(Phone{"iPhone", 700, ""}), std::make_shared<Phone>(Phone{"Nokia", 100, "rouge"}),
                 std::make_shared<Phone>(Phone{"Fairphone", 400, "vert & co"})};
        CustomTableConfig<Phone> c;
        c.sortFunctions = [](bool ascending) {
            const int s = ascending ? 1 : -1;
            return std::vector<CustomTableConfig<Phone>::Comparator>{
                [s](const Phone& a, const Phone& b) { return s * QString::compare(a.name, b.name); },
                [s](const Phone& a, const Phone& b) { return s * (a.price - b.price); },
                [s](const Phone& a, const Phone& b) { return s * QString::compare(a.colour, b.colour); }};
        };
        c.items = items;
        c.cellTexts = [](const Phone& p) {
            QStringList t{p.name, QString::number(p.price)};
            if (!p.colour.isEmpty())
                t << p.colour;
            return t;
        };
        c.sortAscending = true;
        c.sortColumn = 1;
        c.titles = {"Modèle", "Prix", "Couleur"};
        c.exportable = true;
        c.searchBarFilter = [](const Phone& p, const QString& t) { return p.name.contains(t, Qt::CaseInsensitive); };
        c.onSelected = [](const std::vector<PhonePtr>&) {};
        window.resize(900, 600);
        table = new CustomTable<Phone>(std::move(c));
        window.navigator()->replace(table);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override
    {
        setSaveFileDialog({});
        StandinTest::TearDown();
    }
    // Answers the save dialog with `path` (nothing: cancelled) and records what it was asked.
    void answerDialog(std::optional<QString> path, std::function<void()> before = {})
    {
        setSaveFileDialog([this, path, before](QWidget*, const QString& title, const QString& proposed) {
            dialogTitle = title;
            proposedName = proposed;
            spinnerDuringDialog = window.navigator()->topModalOverlay() != nullptr;
            if (before)
                before();
            return path;
        });
    }
    QString shownToast() const
    {
        for (Toast* t : window.navigator()->findChildren<Toast*>())
            if (t->isVisible())
                return t->text();
        return {};
    }
    QString errorDialogText() const
    {
        for (Overlay* o : window.navigator()->overlays())
            if (auto* l = o->findChild<QLabel*>(QStringLiteral("dialogMessage")))
                return l->text();
        return {};
    }

    MainWindow window;
    CustomTable<Phone>* table = nullptr;
    std::vector<PhonePtr> items;
    QString dialogTitle, proposedName;
    bool spinnerDuringDialog = false;
};

TEST(SpreadsheetNames, FromTheTimeOfTheExport)
{
    const auto t = znt::DateTime::local(2023, 5, 7, 9, 3, 8);
    EXPECT_EQ(znt::exportSheetName(t), QString("2023_5_7_9_3_8"));
    EXPECT_EQ(znt::exportFileName(t), QString("Export Tools - 20230507_090308.xlsx"));
    const auto late = znt::DateTime::local(2024, 12, 31, 23, 59, 59);
    EXPECT_EQ(znt::exportSheetName(late), QString("2024_12_31_23_59_59"));
    EXPECT_EQ(znt::exportFileName(late), QString("Export Tools - 20241231_235959.xlsx"));
}

TEST_F(TableExport, WritesTheShownRowsInTheShownOrderOnOneDatedSheet)
{
    QTest::keyClicks(table->searchBar()->field(), "o"); // iPhone, Nokia, Fairphone
    QTest::mouseClick(table->header()->titleCells()[1], Qt::LeftButton); // price descending
    table->toggleRow(2); // a selected row is written like the others
    const QString target = tempDir.filePath("nouveau/dossier/export.xlsx");
    answerDialog(target);
    testing_support::run(table->exportData());

    EXPECT_EQ(dialogTitle, QString("Sélectionnez le dossier où enregistrer le fichier"));
    // The proposed name in the documents folder, not in the working directory.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    ASSERT_FALSE(documents.isEmpty());
    EXPECT_EQ(proposedName, QDir(documents).filePath("Export Tools - 20230507_090308.xlsx"));
    EXPECT_TRUE(spinnerDuringDialog);
    EXPECT_EQ(window.navigator()->topModalOverlay(), nullptr); // the spinner is closed
    ASSERT_TRUE(QFile::exists(target));

    const QByteArray workbook = unzip(target, "xl/workbook.xml");
    static const QRegularExpression sheet(QStringLiteral("<sheet name=\"([^\"]*)\""));
    QStringList sheets;
    for (auto m = sheet.globalMatch(QString::fromUtf8(workbook)); m.hasNext();)
        sheets << m.next().captured(1);
    EXPECT_EQ(sheets, QStringList{"2023_5_7_9_3_8"});

    const QByteArray xml = unzip(target, "xl/worksheets/sheet1.xml");
    const std::vector<QStringList> lines = sheetLines(xml);
    const std::vector<QStringList> expected = {
        {"Modèle", "Prix", "Couleur"}, {"iPhone", "700", ""}, {"Fairphone", "400", "vert & co"}, {"Nokia", "100", "rouge"}};
    EXPECT_EQ(lines, expected);
    EXPECT_FALSE(xml.contains("t=\"n\"")); // text cells only
    EXPECT_EQ(xml.count("<col "), 3);       // each title column fitted
    const QByteArray styles = unzip(target, "xl/styles.xml");
    EXPECT_TRUE(styles.contains("<name val=\"Calibri\"/>"));
    EXPECT_TRUE(styles.contains("horizontal=\"center\""));
    const struct {
        const char* cell;
        CellFont font;
    } fonts[] = {{"A1", {"12", true, "rgb=\"FF000000\""}},   // title
                 {"B2", {"11", false, "rgb=\"FF000000\""}},  // data: black, not the theme's colour
                 {"C4", {"11", false, "rgb=\"FF000000\""}}};
    for (const auto& c : fonts)
        EXPECT_EQ(cellFont(xml, styles, c.cell), c.font) << c.cell;
}

TEST_F(TableExport, AnEmptyTableWritesTheTitleLineAlone)
{
    QTest::keyClicks(table->searchBar()->field(), "zzz");
    const QString target = tempDir.filePath("vide.xlsx");
    answerDialog(target);
    testing_support::run(table->exportData());
    EXPECT_EQ(sheetLines(unzip(target, "xl/worksheets/sheet1.xml")), (std::vector<QStringList>{{"Modèle", "Prix", "Couleur"}}));
}

TEST_F(TableExport, CancelledDialogShowsTheToastAndWritesNothing)
{
    answerDialog(std::nullopt);
    testing_support::run(table->exportData());
    EXPECT_EQ(shownToast(), QString("Vous n'avez pas choisi de chemin de destination pour le fichier !"));
    EXPECT_EQ(window.navigator()->topModalOverlay(), nullptr);
    EXPECT_TRUE(QDir(tempDir.path()).entryList({"*.xlsx"}, QDir::Files).isEmpty());
}

TEST_F(TableExport, FailedWriteShowsTheErrorAndKeepsTheEarlierFile)
{
    const QString prefix = QString("L'erreur suivante s'est produite lors de l'enregistrement du fichier :\n\n");
    QFile blocker(tempDir.filePath("un-fichier"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString earlier = tempDir.filePath("ancien.xlsx");
    QFile old(earlier);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("ancien contenu");
    old.close();

    struct Case {
        QString target;
        bool limitFileSize; // the write itself fails part way (works as root too)
        QString reason;
    } cases[] = {
        {tempDir.filePath("un-fichier/export.xlsx"), false,
         QString("Impossible de créer le dossier « %1 »").arg(tempDir.filePath("un-fichier"))},
        {earlier, true, QString("Impossible d'écrire « %1 » : ").arg(earlier)},
    };
    for (const Case& c : cases) {
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        auto previous = std::signal(SIGXFSZ, SIG_IGN);
        answerDialog(c.target, [&] {
            if (c.limitFileSize) {
                rlimit small = saved;
                small.rlim_cur = 100;
                setrlimit(RLIMIT_FSIZE, &small);
            }
        });
        testing_support::run(table->exportData());
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);

        const QString message = errorDialogText();
        EXPECT_TRUE(message.startsWith(prefix + c.reason)) << message.toStdString();
        EXPECT_TRUE(message.endsWith("'"));
        EXPECT_EQ(window.navigator()->topModalOverlay()->findChild<QLabel*>("dialogMessage")->text(), message);
        for (Overlay* o : window.navigator()->overlays())
            o->close();
        QTest::qWait(10);
    }
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("ancien contenu"));
    EXPECT_EQ(QDir(tempDir.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"ancien.xlsx", "un-fichier"})); // no temporary file left behind
}

} // namespace
