#include "util/date_time.h"

#include <QDateTime>
#include <QTimeZone>
#include <QtNumeric>

#include <algorithm>
#include <limits>

namespace znt {

namespace {

constexpr qint64 kMicrosPerDay = 86400LL * 1000000LL;

qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// The instants a DateTime can hold: what a signed 64-bit count of microseconds from the
// epoch holds. A local time must also keep its instant in range whatever the zone's offset,
// so its wall clock stays a day inside the bounds.
constexpr qint64 kMinMicros = std::numeric_limits<qint64>::min();
constexpr qint64 kMaxMicros = std::numeric_limits<qint64>::max();
constexpr qint64 kMinLocalMicros = kMinMicros + kMicrosPerDay;
constexpr qint64 kMaxLocalMicros = kMaxMicros - kMicrosPerDay;

// The wall clock of valid fields as microseconds from 1970-01-01 00:00, or nothing when that
// count does not fit. Before the epoch the day is counted one short and the time of day made
// negative, so that the first instants of the range do not overflow on the way.
std::optional<qint64> checkedWallMicros(int y, int mo, int d, int h, int mi, int s, int us)
{
    qint64 days = daysFromCivil(y, mo, d);
    qint64 timeOfDay = ((qint64(h) * 60 + mi) * 60 + s) * 1000000LL + us;
    if (days < 0) {
        ++days;
        timeOfDay -= kMicrosPerDay;
    }
    qint64 dayPart = 0;
    qint64 wall = 0;
    if (qMulOverflow(days, kMicrosPerDay, &dayPart) || qAddOverflow(dayPart, timeOfDay, &wall))
        return std::nullopt;
    return wall;
}

bool inRange(qint64 wall, bool utc)
{
    return utc || (wall >= kMinLocalMicros && wall <= kMaxLocalMicros);
}

qint64 clampToRange(qint64 wall, bool utc)
{
    return utc ? wall : std::clamp(wall, kMinLocalMicros, kMaxLocalMicros);
}

// Only for fields a DateTime already holds, which are in range by construction.
qint64 fieldsToMicros(int y, int mo, int d, int h, int mi, int s, int us)
{
    return *checkedWallMicros(y, mo, d, h, mi, s, us);
}

qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (qAddOverflow(a, b, &sum))
        return b > 0 ? kMaxMicros : kMinMicros;
    return sum;
}

// `wall` is clamped into the range first.
DateTime fromWallMicros(qint64 wall, bool utc)
{
    wall = clampToRange(wall, utc);
    qint64 days = wall / kMicrosPerDay;
    qint64 rest = wall % kMicrosPerDay;
    if (rest < 0) {
        --days;
        rest += kMicrosPerDay;
    }
    int y, mo, d;
    civilFromDays(days, y, mo, d);
    int us = int(rest % 1000000);
    qint64 secs = rest / 1000000;
    auto dt = DateTime::make(y, mo, d, int(secs / 3600), int(secs / 60 % 60), int(secs % 60), us, utc);
    return *dt;
}

// Local wall clock <-> UTC through the system time zone, at millisecond precision.
qint64 localOffsetMicrosAtUtc(qint64 epochMicros)
{
    QDateTime t = QDateTime::fromMSecsSinceEpoch(floorDiv(epochMicros, 1000), QTimeZone::systemTimeZone());
    return qint64(t.offsetFromUtc()) * 1000000LL;
}

int digitValue(QChar c) { return c.isDigit() && c.unicode() < 128 ? c.unicode() - '0' : -1; }

} // namespace

qint64 daysFromCivil(int year, int month, int day)
{
    qint64 y = qint64(year) - (month <= 2 ? 1 : 0);
    qint64 era = floorDiv(y, 400);
    qint64 yoe = y - era * 400;
    qint64 mp = (month + 9) % 12;
    qint64 doy = (153 * mp + 2) / 5 + day - 1;
    qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(qint64 z, int& year, int& month, int& day)
{
    z += 719468;
    qint64 era = floorDiv(z, 146097);
    qint64 doe = z - era * 146097;
    qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    qint64 y = yoe + era * 400;
    qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    qint64 mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = int(y + (month <= 2 ? 1 : 0));
}

bool isValidDate(int year, int month, int day)
{
    static constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1)
        return false;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    int len = lengths[month - 1] + (month == 2 && leap ? 1 : 0);
    return day <= len;
}

std::optional<DateTime> DateTime::make(int year, int month, int day, int hour, int minute, int second,
                                       int microsecond, bool utc)
{
    if (!isValidDate(year, month, day) || hour < 0 || hour > 23 || minute < 0 || minute > 59
        || second < 0 || second > 59 || microsecond < 0 || microsecond > 999999)
        return std::nullopt;
    const auto wall = checkedWallMicros(year, month, day, hour, minute, second, microsecond);
    if (!wall || !inRange(*wall, utc))
        return std::nullopt;
    DateTime d;
    d.year_ = year;
    d.month_ = month;
    d.day_ = day;
    d.hour_ = hour;
    d.minute_ = minute;
    d.second_ = second;
    d.micros_ = microsecond;
    d.utc_ = utc;
    return d;
}

DateTime DateTime::local(int y, int mo, int d, int h, int mi, int s, int us)
{
    return make(y, mo, d, h, mi, s, us, false).value();
}

DateTime DateTime::utc(int y, int mo, int d, int h, int mi, int s, int us)
{
    return make(y, mo, d, h, mi, s, us, true).value();
}

DateTime DateTime::fromEpochMicroseconds(qint64 us, bool utc)
{
    if (utc)
        return fromWallMicros(us, true);
    return fromWallMicros(saturatingAdd(us, localOffsetMicrosAtUtc(us)), false);
}

DateTime DateTime::currentLocal()
{
    return fromEpochMicroseconds(QDateTime::currentMSecsSinceEpoch() * 1000, false);
}

qint64 DateTime::wallMicroseconds() const
{
    return fieldsToMicros(year_, month_, day_, hour_, minute_, second_, micros_);
}

qint64 DateTime::toEpochMicroseconds() const
{
    const qint64 wall = wallMicroseconds();
    if (utc_)
        return wall;
    // The offset in force at the wall time: ask at the wall time read as UTC, then correct
    // once for the offset found (exact away from the daylight-saving switches).
    qint64 guess = wall - localOffsetMicrosAtUtc(wall);
    return wall - localOffsetMicrosAtUtc(guess);
}

DateTime DateTime::toUtc() const { return utc_ ? *this : fromEpochMicroseconds(toEpochMicroseconds(), true); }
DateTime DateTime::toLocal() const { return utc_ ? fromEpochMicroseconds(toEpochMicroseconds(), false) : *this; }

DateTime DateTime::addMicroseconds(qint64 us) const
{
    return fromEpochMicroseconds(saturatingAdd(toEpochMicroseconds(), us), utc_);
}

DateTime DateTime::addDays(int days) const
{
    qint64 us = 0;
    if (qMulOverflow(qint64(days), kMicrosPerDay, &us))
        us = days > 0 ? kMaxMicros : kMinMicros;
    return addMicroseconds(us);
}

int DateTime::weekday() const
{
    qint64 days = daysFromCivil(year_, month_, day_);
    qint64 shifted = days + 3; // 1970-01-01 was a Thursday
    return int(shifted - floorDiv(shifted, 7) * 7) + 1;
}

std::strong_ordering DateTime::operator<=>(const DateTime& other) const
{
    if (utc_ == other.utc_)
        return wallMicroseconds() <=> other.wallMicroseconds();
    return toEpochMicroseconds() <=> other.toEpochMicroseconds();
}

QString DateTime::toString() const
{
    char buf[48];
    char* p = buf;
    auto two = [&p](int v) {
        *p++ = char('0' + v / 10);
        *p++ = char('0' + v % 10);
    };
    auto three = [&p](int v) {
        *p++ = char('0' + v / 100);
        *p++ = char('0' + v / 10 % 10);
        *p++ = char('0' + v % 10);
    };
    if (year_ >= 0 && year_ <= 9999) {
        two(year_ / 100);
        two(year_ % 100);
    } else {
        int y = year_ < 0 ? -year_ : year_;
        *p++ = year_ < 0 ? '-' : '+';
        three(y / 1000 % 1000);
        three(y % 1000);
    }
    *p++ = '-';
    two(month_);
    *p++ = '-';
    two(day_);
    *p++ = ' ';
    two(hour_);
    *p++ = ':';
    two(minute_);
    *p++ = ':';
    two(second_);
    *p++ = '.';
    three(micros_ / 1000);
    if (micros_ % 1000 != 0)
        three(micros_ % 1000);
    if (utc_)
        *p++ = 'Z';
    return QString::fromLatin1(buf, p - buf);
}

std::optional<DateTime> DateTime::parse(QStringView text)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    auto digits = [&](int count, int& out) -> bool {
        if (i + count > n)
            return false;
        int v = 0;
        for (int k = 0; k < count; ++k) {
            int dv = digitValue(text[i + k]);
            if (dv < 0)
                return false;
            v = v * 10 + dv;
        }
        out = v;
        i += count;
        return true;
    };
    auto peek = [&](char c) { return i < n && text[i] == QLatin1Char(c); };
    auto digitAt = [&](qsizetype k) { return k < n && digitValue(text[k]) >= 0; };
    // A ":" between parts of the time counts only when digits follow it.
    auto skipColonBeforeDigits = [&] {
        if (peek(':') && digitAt(i + 1))
            ++i;
    };

    // Date: [+-]?\d{4,6} -? \d\d -? \d\d
    int sign = 1;
    if (peek('+') || peek('-')) {
        sign = peek('-') ? -1 : 1;
        ++i;
    }
    qsizetype yearStart = i;
    while (i < n && digitValue(text[i]) >= 0)
        ++i;
    qsizetype run = i - yearStart;
    i = yearStart;
    int year = 0, month = 0, day = 0;
    bool extended = false;
    if (run >= 8) {
        // Basic form: the last four digits of the run are month and day.
        int yearDigits = int(run - 4);
        if (yearDigits > 6 || !digits(yearDigits, year))
            return std::nullopt;
    } else {
        if (run < 4 || run > 6 || !digits(int(run), year))
            return std::nullopt;
        extended = true;
    }
    year *= sign;
    if (extended && !peek('-'))
        return std::nullopt;
    if (peek('-'))
        ++i;
    if (!digits(2, month))
        return std::nullopt;
    if (peek('-'))
        ++i;
    if (!digits(2, day))
        return std::nullopt;

    int hour = 0, minute = 0, second = 0, micros = 0;
    bool utc = false;
    int offsetMinutes = 0;
    if (i < n) {
        if (!(peek(' ') || peek('T') || peek('t')))
            return std::nullopt;
        ++i;
        if (!digits(2, hour))
            return std::nullopt;
        skipColonBeforeDigits();
        if (digitAt(i)) {
            if (!digits(2, minute))
                return std::nullopt;
            skipColonBeforeDigits();
            if (digitAt(i)) {
                if (!digits(2, second))
                    return std::nullopt;
                if (peek('.') || peek(',')) {
                    ++i;
                    int count = 0;
                    int value = 0;
                    while (i < n && digitValue(text[i]) >= 0) {
                        if (count < 6)
                            value = value * 10 + digitValue(text[i]);
                        ++count;
                        ++i;
                    }
                    if (count == 0)
                        return std::nullopt;
                    for (int k = count; k < 6; ++k)
                        value *= 10;
                    micros = value;
                }
            }
        }
        // A blank may stand before the zone, not at the end.
        if (peek(' ') && i + 1 < n)
            ++i;
        if (peek('Z') || peek('z')) {
            utc = true;
            ++i;
        } else if (peek('+') || peek('-')) {
            int s = peek('-') ? -1 : 1;
            ++i;
            int oh = 0, om = 0;
            if (!digits(2, oh))
                return std::nullopt;
            skipColonBeforeDigits();
            if (i < n && !digits(2, om))
                return std::nullopt;
            if (oh > 23 || om > 59)
                return std::nullopt;
            utc = true;
            offsetMinutes = s * (oh * 60 + om);
        }
        if (i != n)
            return std::nullopt;
    }
    auto dt = make(year, month, day, hour, minute, second, micros, utc);
    if (!dt || offsetMinutes == 0)
        return dt;
    qint64 instant = 0;
    if (qSubOverflow(fieldsToMicros(year, month, day, hour, minute, second, micros),
                               qint64(offsetMinutes) * 60 * 1000000LL, &instant))
        return std::nullopt;
    return fromWallMicros(instant, true);
}

} // namespace znt
