#pragma once

#include <boost/json/array.hpp>
#include <QList>
#include <QString>
#include <optional>

namespace znt {

// The step strip of a trade-in's device tests. The customer record holds it; its `steps`
// are the test results in display order, kept as stored (the readers do not check the
// items): 1 and above passed, 0 not yet done, -20 skipped, -2 never shown, any other
// negative value failed.
struct Timeline {
    boost::json::array steps;
    std::optional<double> width; // the width the strip may take; needed for drawing
    std::optional<bool> numbered; // numbered style; absent counts as false

    // "Timeline([1, 1, 0])".
    QString toString() const;
};

// The mark of one drawn step.
enum class TimelineMark {
    Passed,   // check_circle, default icon colour
    Current,  // the pin image (plain style) or the unfilled numbered square
    Pending,  // radio_button_off, default icon colour
    Skipped,  // remove_circle, orange
    Failed,   // cancel_outlined, red
    Numbered, // a filled numbered square
};

struct TimelineTick {
    qsizetype position = 0; // 0-based position in the drawn list
    qint64 code = 0;
    TimelineMark mark = TimelineMark::Passed;
    double x = 0; // left edge
};

// Where the marks of a strip go. Marks are `markSize` wide (in the numbered style the card
// holds a square of side markSize - 10), separated by gaps of `gapWidth` x `gapHeight`.
struct TimelineLayout {
    QList<TimelineTick> ticks;
    std::optional<qsizetype> current; // position of the first 0
    double markSize = 0;
    double gapWidth = 0;
    double gapHeight = 0;
    double extent = 0; // from the first mark's left edge to the last mark's right edge
};

// The codes drawn, from a copy of `steps`: in the plain style the last element goes, then
// every -2. Items that are no whole number are not drawn.
QList<qint64> timelineDrawnSteps(const boost::json::array& steps, bool numbered);

// The layout of the strip for a total width: with n marks left, x = width - 20 and the mark
// size t = (x - 1.5 (2n - 2)) / (n + 0.8 (n - 1)); gaps are 0.8 t wide (0.8 t + 10
// numbered) and t / 10 high. No marks: an empty layout.
TimelineLayout layoutTimeline(const boost::json::array& steps, double width, bool numbered);

} // namespace znt
