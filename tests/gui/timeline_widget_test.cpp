#include "gui/tools/timeline_widget.h"
#include "util/global_values.h"

#include <boost/json/array.hpp>
#include <gtest/gtest.h>
#include <QImage>

namespace {

namespace bj = boost::json;
using znt::gui::TimelineWidget;

QImage render(TimelineWidget& w)
{
    w.resize(w.sizeHint());
    QImage image(w.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    w.render(&image, QPoint(), QRegion(), QWidget::DrawChildren); // the marks only, no window background
    return image;
}

bool near(QColor a, QRgb b, int tolerance = 40)
{
    QColor c = QColor::fromRgba(b);
    return std::abs(a.red() - c.red()) <= tolerance && std::abs(a.green() - c.green()) <= tolerance
        && std::abs(a.blue() - c.blue()) <= tolerance;
}

TEST(TimelineWidget, DrawsEachMarkInItsColourAndLeavesTheStepsAsTheyWere)
{
    // Drawn: check, pin, orange minus, red cross (the trailing 3 and the -2 go).
    const bj::array steps{1, -2, 0, -20, -7, 3};
    TimelineWidget w(znt::Timeline{steps, 420.0, std::nullopt});
    const QImage first = render(w);
    const znt::TimelineLayout layout = w.currentLayout();
    ASSERT_EQ(layout.ticks.size(), 4);
    const double t = layout.markSize;
    EXPECT_EQ(first.height(), int(std::ceil(t)));
    auto at = [&](int tick, double fx, double fy) {
        return first.pixelColor(int(layout.ticks[tick].x + fx * t), int(fy * t));
    };
    EXPECT_TRUE(near(at(0, 0.2, 0.5), 0xFF000000)) << "check mark disc";
    EXPECT_TRUE(near(at(1, 0.5, 0.2), znt::colors::firstColor)) << "pin head";
    EXPECT_TRUE(near(at(2, 0.5, 0.25), znt::colors::orangeColor)) << "skipped disc";
    EXPECT_TRUE(near(at(2, 0.5, 0.5), 0xFFFFFFFF)) << "its white bar";
    EXPECT_TRUE(near(at(3, 0.5, 0.5), znt::colors::redColor)) << "the cross's centre";
    EXPECT_TRUE(near(at(3, 0.5, 0.25), 0xFFFFFFFF)) << "inside the ring, off the cross";
    // The gaps are empty.
    EXPECT_TRUE(near(first.pixelColor(int(layout.ticks[0].x + t + layout.gapWidth / 2), int(t / 2)), 0xFFFFFFFF));

    EXPECT_EQ(render(w), first); // drawing again gives the same picture
    EXPECT_EQ(w.timeline().steps, steps);
}

TEST(TimelineWidget, NumberedStyleLeavesOnlyTheCurrentSquareUnfilled)
{
    TimelineWidget w(znt::Timeline{bj::array{2, 0, 0}, 420.0, true});
    const QImage image = render(w);
    const znt::TimelineLayout layout = w.currentLayout();
    ASSERT_EQ(layout.ticks.size(), 3);
    const double t = layout.markSize;
    // Sample inside each square, away from its centred number.
    auto fill = [&](int tick) { return image.pixelColor(int(layout.ticks[tick].x + t * 0.25), int(t * 0.25)); };
    EXPECT_TRUE(near(fill(0), znt::colors::firstColor));
    EXPECT_TRUE(near(fill(1), 0xFFFFFFFF));
    EXPECT_TRUE(near(fill(2), znt::colors::firstColor));
}

TEST(TimelineWidget, AnEmptyStripDrawsNothing)
{
    TimelineWidget w(znt::Timeline{bj::array{5}, 300.0, std::nullopt});
    EXPECT_TRUE(w.currentLayout().ticks.isEmpty());
    w.resize(300, 20);
    QImage image(w.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    w.render(&image, QPoint(), QRegion(), QWidget::DrawChildren); // the marks only, no window background
    QImage blank(w.size(), QImage::Format_ARGB32);
    blank.fill(Qt::white);
    EXPECT_EQ(image, blank);
}

} // namespace
