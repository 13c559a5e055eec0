#include "models/timeline.h"

#include "json/json_writer.h"

#include <boost/json/array.hpp>
#include <gtest/gtest.h>

namespace {

namespace bj = boost::json;
using znt::TimelineMark;

QList<TimelineMark> marks(const znt::TimelineLayout& l)
{
    QList<TimelineMark> out;
    for (const auto& t : l.ticks)
        out.push_back(t.mark);
    return out;
}

TEST(TimelineLayout, MarksOfEachStyle)
{
    using M = TimelineMark;
    struct Case { bj::array steps; bool numbered; QList<M> want; std::optional<qsizetype> current; };
    const Case cases[] = {
        {{1, 1, 0, 0, 5}, false, {M::Passed, M::Passed, M::Current, M::Pending}, 2},
        {{1, -2, 0, -20, -7, 3}, false, {M::Passed, M::Current, M::Skipped, M::Failed}, 1},
        {{1, 1, -2}, false, {M::Passed, M::Passed}, std::nullopt},     // a trailing -2 is the element dropped
        {{2, 0, 0}, true, {M::Numbered, M::Current, M::Numbered}, 1},  // numbered keeps the last
        {{-2, 4}, true, {M::Numbered}, std::nullopt},
        {{7}, false, {}, std::nullopt},
        {{}, false, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        const bj::array before = c.steps;
        const znt::TimelineLayout l = znt::layoutTimeline(c.steps, 420, c.numbered);
        EXPECT_EQ(marks(l), c.want) << znt::json::toJson(c.steps);
        EXPECT_EQ(l.current, c.current) << znt::json::toJson(c.steps);
        EXPECT_EQ(c.steps, before);
    }
}

TEST(TimelineLayout, SizesAndPositions)
{
    // 5 marks in 420: t = (400 - 12) / 8.2; gaps 0.8 t, t / 10 high.
    const znt::TimelineLayout five = znt::layoutTimeline(bj::array{1, 1, 1, 1, 1, 1}, 420, false);
    ASSERT_EQ(five.ticks.size(), 5);
    const double t = 388.0 / 8.2;
    EXPECT_NEAR(five.markSize, 47.317, 0.001);
    EXPECT_DOUBLE_EQ(five.markSize, t);
    EXPECT_DOUBLE_EQ(five.gapWidth, 0.8 * t);
    EXPECT_DOUBLE_EQ(five.gapHeight, t / 10);
    EXPECT_DOUBLE_EQ(five.ticks[3].x, 3 * (t + 0.8 * t));
    EXPECT_DOUBLE_EQ(five.extent, 5 * t + 4 * 0.8 * t); // no gap after the last mark

    const znt::TimelineLayout numbered = znt::layoutTimeline(bj::array{1, 1}, 420, true);
    const double tn = (400 - 3) / 2.8;
    EXPECT_DOUBLE_EQ(numbered.markSize, tn);
    EXPECT_DOUBLE_EQ(numbered.gapWidth, 0.8 * tn + 10);

    const znt::TimelineLayout one = znt::layoutTimeline(bj::array{0, 9}, 300, false);
    ASSERT_EQ(one.ticks.size(), 1);
    EXPECT_DOUBLE_EQ(one.markSize, 280);
    EXPECT_DOUBLE_EQ(one.extent, 280);
}

TEST(TimelineLayout, ItemsThatAreNoWholeNumberAreNotDrawn)
{
    EXPECT_EQ(znt::timelineDrawnSteps(bj::array{1, "x", 1.5, nullptr, 0, 3}, false), (QList<qint64>{1, 0}));
}

} // namespace
