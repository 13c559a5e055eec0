#include "gui/tools/connectivity_wrapper.h"
#include "gui/tools/main_window.h"
#include "gui/tools/navigator.h"
#include "gui/tools/view_pdf_file_page.h"
#include "util/global_values.h"

#include <gtest/gtest.h>
#include <QLabel>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

using namespace znt::gui;

class PdfPreview : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        const QString file = dir.filePath("contrat.pdf");
        {
            QPdfWriter writer(file);
            QPainter p(&writer);
            for (int page = 0; page < 3; ++page) {
                if (page)
                    writer.newPage();
                p.drawText(200, 200, QString("Page %1").arg(page + 1));
            }
        }
        ASSERT_EQ(document.load(file), QPdfDocument::Error::None);
        znt::globals().connectivityStatus = znt::Connectivity::Wifi;
        window.resize(900, 700);
        form = new QWidget;
        window.navigator()->replace(form);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override { znt::globals().connectivityStatus.reset(); }

    QTemporaryDir dir;
    QPdfDocument document;
    MainWindow window;
    QWidget* form = nullptr;
};

TEST_F(PdfPreview, OneBackRequestClosesThePreviewOnly)
{
    auto* page = new ViewPDFFilePage(&document);
    window.navigator()->push(page);
    QTest::qWait(10);
    EXPECT_EQ(window.navigator()->depth(), 2);
    EXPECT_EQ(page->findChild<QLabel*>("pageTitle")->text(), QString("Aperçu du document"));
    EXPECT_EQ(page->pageIndicator()->text(), QString("1/3"));
    page->setFocus();
    QTest::keyClick(page, Qt::Key_Back);
    QTest::qWait(10);
    EXPECT_EQ(window.navigator()->depth(), 1);
    EXPECT_EQ(window.navigator()->current(), form);

    auto* again = new ViewPDFFilePage(&document);
    window.navigator()->push(again);
    QTest::qWait(10);
    QTest::mouseClick(again->findChild<QToolButton*>("leadingButton"), Qt::LeftButton);
    QTest::qWait(10);
    EXPECT_EQ(window.navigator()->current(), form);
    EXPECT_EQ(window.navigator()->depth(), 1);
}

TEST_F(PdfPreview, NavigationControlsMoveBetweenPages)
{
    auto* page = new ViewPDFFilePage(&document);
    window.navigator()->push(page);
    QTest::qWait(10);
    QStringList tips;
    for (const char* name : {"pdfFirst", "pdfPrevious", "pdfNext", "pdfLast", "pdfPicker", "pdfJump"})
        tips << page->findChild<QWidget*>(name)->toolTip();
    EXPECT_EQ(tips, (QStringList{"First", "Previous", "Next", "Last", "Pick a page", "Jump"}));
    QTest::mouseClick(page->findChild<QToolButton*>("pdfNext"), Qt::LeftButton);
    EXPECT_EQ(page->currentPage(), 1);
    QTest::mouseClick(page->findChild<QToolButton*>("pdfLast"), Qt::LeftButton);
    EXPECT_EQ(page->currentPage(), 2);
    EXPECT_EQ(page->pageIndicator()->text(), QString("3/3"));
    QTest::mouseClick(page->findChild<QToolButton*>("pdfNext"), Qt::LeftButton); // stays on the last
    EXPECT_EQ(page->currentPage(), 2);
    QTest::mouseClick(page->findChild<QToolButton*>("pdfFirst"), Qt::LeftButton);
    EXPECT_EQ(page->currentPage(), 0);
}

TEST_F(PdfPreview, TheLastPageIsTheDocumentsAsItIsWhenPressed)
{
    // The page is built before its document has loaded.
    QPdfDocument later;
    auto* page = new ViewPDFFilePage(&later);
    window.navigator()->push(page);
    QTest::qWait(10);
    ASSERT_EQ(later.load(dir.filePath("contrat.pdf")), QPdfDocument::Error::None);
    QTest::qWait(10);
    QTest::mouseClick(page->findChild<QToolButton*>("pdfLast"), Qt::LeftButton);
    EXPECT_EQ(page->currentPage(), 2);
    EXPECT_EQ(page->pageIndicator()->text(), QString("3/3"));
    window.navigator()->pop();
    QTest::qWait(10);
}

TEST_F(PdfPreview, OfflinePreviewIsDimmedAndBlocked)
{
    znt::globals().connectivityStatus.reset();
    auto* page = new ViewPDFFilePage(&document);
    window.navigator()->push(page);
    QTest::qWait(10);
    EXPECT_TRUE(page->connectivity()->bannerShown());
    EXPECT_TRUE(page->connectivity()->interactionBlocked());
}

} // namespace
