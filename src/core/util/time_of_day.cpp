#include "util/time_of_day.h"

#include <QList>
#include <limits>

namespace znt {

std::optional<qint64> parseWholeNumber(QStringView text)
{
    QStringView t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    bool negative = false;
    qsizetype i = 0;
    if (t[0] == QLatin1Char('+') || t[0] == QLatin1Char('-')) {
        negative = t[0] == QLatin1Char('-');
        i = 1;
    }
    if (i == t.size())
        return std::nullopt;
    quint64 value = 0;
    for (; i < t.size(); ++i) {
        char16_t c = t[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        if (value > (std::numeric_limits<quint64>::max() - 9) / 10)
            return std::nullopt;
        value = value * 10 + (c - u'0');
    }
    constexpr quint64 maxPos = quint64(std::numeric_limits<qint64>::max());
    if (negative) {
        if (value > maxPos + 1)
            return std::nullopt;
        return value == maxPos + 1 ? std::numeric_limits<qint64>::min() : -qint64(value);
    }
    if (value > maxPos)
        return std::nullopt;
    return qint64(value);
}

QString timeOfDayToString(const TimeOfDay& t)
{
    return QStringLiteral("%1:%2:00").arg(t.hour, 2, 10, QLatin1Char('0')).arg(t.minute, 2, 10, QLatin1Char('0'));
}

std::optional<TimeOfDay> parseTimeOfDay(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    const QList<QStringView> parts = QStringView(*text).split(QLatin1Char(':'));
    if (parts.size() < 2)
        return std::nullopt;
    auto h = parseWholeNumber(parts[0]);
    auto m = parseWholeNumber(parts[1]);
    if (!h || !m || *h < std::numeric_limits<int>::min() || *h > std::numeric_limits<int>::max()
        || *m < std::numeric_limits<int>::min() || *m > std::numeric_limits<int>::max())
        return std::nullopt;
    return TimeOfDay{int(*h), int(*m)};
}

} // namespace znt
