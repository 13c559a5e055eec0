#include "gui/tools/main_window.h"
#include "gui/tools/navigator.h"
#include "gui/tools/overlay.h"
#include "gui/tools/update_checker.h"
#include "json/json_value.h"
#include "support/standin_fixture.h"

#include <gtest/gtest.h>
#include <QLabel>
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

} // namespace
