#include "gui/tools/main_window.h"
#include "gui/tools/navigator.h"
#include "gui/tools/overlay.h"
#include "gui/tools/update_checker.h"
#include "json/json_value.h"
#include "support/standin_fixture.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

namespace {

using namespace znt::gui;

class UpdateCheck : public testing_support::StandinTest {};

TEST_F(UpdateCheck, TellsOncePerNewerReleaseAndChecksAgainAtEachInterval)
{
    MainWindow window;
    window.navigator()->replace(new QWidget);
    window.show();
    standin->section("update_feed") = znt::json::parse(std::string_view(
        R"({"releases":[{"version":"1.4.0","title":"1.4.0","url":"https://dl.example/Tools-1.4.0.zip"}]})"));
    UpdateChecker checker(window.navigator(), cloud->http(), cloud->settings().updateFeedUrl, QStringLiteral("1.3.2"));
    QSignalSpy checks(&checker, &UpdateChecker::checked);
    checker.start(std::chrono::milliseconds(100));
    ASSERT_TRUE(checks.wait(3000));
    Overlay* notice = window.navigator()->topModalOverlay();
    ASSERT_TRUE(notice);
    const QString text = notice->findChild<QLabel*>(QStringLiteral("dialogMessage"))->text();
    EXPECT_TRUE(text.contains(QStringLiteral("1.4.0"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("https://dl.example/Tools-1.4.0.zip"))) << text.toStdString();
    notice->close();
    QTest::qWait(1);

    // The next checks find the same release: nothing more is shown.
    ASSERT_TRUE(QTest::qWaitFor([&] { return checks.size() >= 3; }, 3000));
    EXPECT_FALSE(window.navigator()->topModalOverlay());
    EXPECT_GE(standin->requestsTo(QStringLiteral("/appcast.xml")).size(), 3);
    // Nothing was fetched but the feed.
    for (const auto& r : standin->log())
        EXPECT_EQ(r.path, QStringLiteral("/appcast.xml"));
}

TEST_F(UpdateCheck, TheNoticeBelongsToTheWindowAndOutlivesThePageShowing)
{
    MainWindow window;
    window.show();
    standin->section("update_feed") = znt::json::parse(std::string_view(
        R"({"releases":[{"version":"1.4.0","title":"1.4.0","url":"https://dl.example/Tools-1.4.0.zip"}]})"));
    // At start no page shows yet; the notice is shown all the same.
    UpdateChecker checker(window.navigator(), cloud->http(), cloud->settings().updateFeedUrl, QStringLiteral("1.3.2"));
    QSignalSpy checks(&checker, &UpdateChecker::checked);
    checker.start(std::chrono::milliseconds(100));
    ASSERT_TRUE(checks.wait(3000));
    QPointer<Overlay> notice = window.navigator()->topModalOverlay();
    ASSERT_TRUE(notice);
    // The start page gives way to the next (as the automatic sign-in does): the notice stays,
    // and keeps the keyboard.
    auto* start = new QWidget;
    window.navigator()->replace(start);
    window.navigator()->replace(new QWidget);
    QTest::qWait(10);
    ASSERT_TRUE(notice && notice->isOpen());
    EXPECT_TRUE(notice->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTest::qWait(10);
    EXPECT_TRUE(!notice || !notice->isOpen());
    // Once only, whatever page shows at the next checks.
    ASSERT_TRUE(QTest::qWaitFor([&] { return checks.size() >= 3; }, 3000));
    EXPECT_FALSE(window.navigator()->topModalOverlay());
}

} // namespace
