#include "util/date_text.h"

namespace znt {

namespace {
QString padded(int value, int width) { return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0')); }
} // namespace

QString ShowDate(const DateTime& date, const ShowDateOptions& options)
{
    QString year = QString::number(date.year());
    if (options.yearShort)
        year = year.mid(2);
    const QString day = padded(date.day(), 2);
    const QString month = padded(date.month(), 2);
    const QString& s = options.separator;
    return options.yearFirst ? year + s + month + s + day : day + s + month + s + year;
}

QString ShowHour(const DateTime& date, const QString& separator, bool withSeconds, bool withMilliseconds)
{
    QString out = padded(date.hour(), 2) + separator + padded(date.minute(), 2);
    if (withSeconds)
        out += separator + padded(date.second(), 2);
    if (withMilliseconds)
        out += separator + padded(date.millisecond(), 3);
    return out;
}

} // namespace znt
