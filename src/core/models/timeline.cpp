#include "models/timeline.h"

#include "json/field_reader.h"
#include "json/json_value.h"

namespace znt {

QString Timeline::toString() const
{
    QString out = QStringLiteral("Timeline([");
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (i)
            out += QStringLiteral(", ");
        out += json::valueAsText(steps[i]);
    }
    return out + QStringLiteral("])");
}

QList<qint64> timelineDrawnSteps(const boost::json::array& steps, bool numbered)
{
    std::size_t count = steps.size();
    if (!numbered && count > 0)
        --count;
    QList<qint64> out;
    out.reserve(qsizetype(count));
    for (std::size_t i = 0; i < count; ++i) {
        std::optional<qint64> code = fields::integerOf(&steps[i]);
        if (code && *code != -2)
            out.push_back(*code);
    }
    return out;
}

TimelineLayout layoutTimeline(const boost::json::array& steps, double width, bool numbered)
{
    TimelineLayout layout;
    const QList<qint64> drawn = timelineDrawnSteps(steps, numbered);
    const qsizetype n = drawn.size();
    if (n == 0)
        return layout;
    const double x = width - 20;
    const double t = (x - 1.5 * double(2 * n - 2)) / (double(n) + 0.8 * double(n - 1));
    layout.markSize = t;
    layout.gapWidth = 0.8 * t + (numbered ? 10 : 0);
    layout.gapHeight = t / 10;
    const qsizetype firstZero = drawn.indexOf(0);
    if (firstZero >= 0)
        layout.current = firstZero;
    double left = 0;
    for (qsizetype i = 0; i < n; ++i) {
        TimelineTick tick;
        tick.position = i;
        tick.code = drawn[i];
        tick.x = left;
        if (layout.current && *layout.current == i)
            tick.mark = TimelineMark::Current;
        else if (numbered)
            tick.mark = TimelineMark::Numbered;
        else if (drawn[i] >= 1)
            tick.mark = TimelineMark::Passed;
        else if (drawn[i] == 0)
            tick.mark = TimelineMark::Pending;
        else if (drawn[i] == -20)
            tick.mark = TimelineMark::Skipped;
        else
            tick.mark = TimelineMark::Failed;
        layout.ticks.push_back(tick);
        left += t + (i + 1 < n ? layout.gapWidth : 0);
    }
    layout.extent = left;
    return layout;
}

} // namespace znt
