#include "cloud/update_feed.h"
#include "error.h"
#include "json/json_value.h"
#include "support/standin_fixture.h"

#include <gtest/gtest.h>

namespace {

TEST(UpdateFeed, VersionsCompareNumberByNumber)
{
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    const Case cases[] = {
        {"1.10.0", "1.9.2", 1}, {"1.0", "1.0.0", 0}, {"1.0.1", "1.0", 1}, {"2.0.0", "10.0.0", -1}, {"1.0.0", "1.0.0", 0},
    };
    for (const Case& c : cases) {
        const int r = znt::compareVersions(QString::fromUtf8(c.a), QString::fromUtf8(c.b));
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST(UpdateFeed, TheNewestItemOfAnAppcast)
{
    const QByteArray feed = R"(<?xml version="1.0"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
 <channel><title>ZNT Tools</title>
  <item><title>1.2</title><enclosure url="https://dl.example/1.2.zip" sparkle:version="1.2.0"/></item>
  <item><title>1.10</title><sparkle:version>1.10.0</sparkle:version><enclosure url="https://dl.example/1.10.zip"/></item>
  <item><title>sans version</title><enclosure url="https://dl.example/x.zip"/></item>
 </channel></rss>)";
    const std::optional<znt::AppcastItem> newest = znt::newestAppcastItem(feed);
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->version, QStringLiteral("1.10.0"));
    EXPECT_EQ(newest->url, QStringLiteral("https://dl.example/1.10.zip"));
    EXPECT_EQ(newest->title, QStringLiteral("1.10"));

    EXPECT_FALSE(znt::newestAppcastItem("<rss><channel/></rss>"));
    EXPECT_THROW(znt::newestAppcastItem("<html><body>maintenance</body></html>"), znt::Error);
    EXPECT_THROW(znt::newestAppcastItem("<rss><channel>"), znt::Error);
}

class UpdateFeedService : public testing_support::StandinTest {};

TEST_F(UpdateFeedService, TellsOnlyOfANewerRelease)
{
    znt::UpdateFeed feed(cloud->http(), cloud->settings().updateFeedUrl);
    EXPECT_FALSE(testing_support::run(feed.newerRelease(QStringLiteral("1.0.0")))); // no release at all
    standin->section("update_feed") = znt::json::parse(std::string_view(
        R"({"releases":[{"version":"1.0.0","title":"1.0.0","url":"https://dl.example/1.0.0.zip"},
                        {"version":"1.1.0","title":"1.1.0","url":"https://dl.example/1.1.0.zip"}]})"));
    const auto newer = testing_support::run(feed.newerRelease(QStringLiteral("1.0.0")));
    ASSERT_TRUE(newer);
    EXPECT_EQ(newer->version, QStringLiteral("1.1.0"));
    EXPECT_EQ(newer->url, QStringLiteral("https://dl.example/1.1.0.zip"));
    EXPECT_FALSE(testing_support::run(feed.newerRelease(QStringLiteral("1.1.0"))));
    EXPECT_FALSE(testing_support::run(feed.newerRelease(QStringLiteral("2.0"))));

    standin->addFault(standin::Fault{.method = {}, .pathPrefix = QStringLiteral("/appcast.xml"), .status = 500});
    EXPECT_THROW(testing_support::run(feed.newerRelease(QStringLiteral("1.0.0"))), znt::Error);
}

} // namespace
