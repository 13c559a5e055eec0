#include "util/date_time.h"

#include <QDateTime>
#include <QTimeZone>
#include <QtNumeric>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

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

// The offsets of the local time zone (TZ, else the system's), kept by spans of time over
// which the offset holds, so that a look-up costs no call into the time-zone data once its
// span is known. Like the C library, the zone is read again when TZ changes. One per thread.
class LocalOffsets {
public:
    // The zone in force now, read again if TZ changed since the last call.
    static LocalOffsets& current()
    {
        thread_local LocalOffsets offsets;
        const char* tz = std::getenv("TZ");
        if (!offsets.ready_ || (tz != nullptr) != offsets.tzSet_ || (tz && offsets.tz_ != tz)) {
            offsets.ready_ = true;
            offsets.tzSet_ = tz != nullptr;
            offsets.tz_ = tz ? tz : "";
            offsets.zone_ = QTimeZone::systemTimeZone();
            offsets.spans_.clear();
            offsets.last_ = 0;
        }
        return offsets;
    }

    // The offset from UTC, in microseconds, in force at an instant (read at the millisecond).
    qint64 at(qint64 epochMicros)
    {
        const qint64 ms = floorDiv(epochMicros, 1000);
        if (last_ < spans_.size() && spans_[last_].holds(ms))
            return spans_[last_].offset;
        for (std::size_t i = 0; i < spans_.size(); ++i)
            if (spans_[i].holds(ms)) {
                last_ = i;
                return spans_[i].offset;
            }
        if (spans_.size() >= kMaxSpans)
            spans_.clear();
        spans_.push_back(spanAt(ms));
        last_ = spans_.size() - 1;
        return spans_[last_].offset;
    }

    // The instant a local reading stands for, and the offset there: the first of two that
    // read so; for a reading that the clocks skip, the instant as far past the gap.
    struct Resolved {
        qint64 instant;
        qint64 offset;
    };
    Resolved resolve(qint64 wall)
    {
        // Offsets stay within a day: a day either side sees the offsets around the wall time.
        const qint64 before = at(wall - kMicrosPerDay);
        const qint64 first = wall - before;
        const qint64 atFirst = at(first);
        if (atFirst == before)
            return {first, before};
        const qint64 after = at(wall + kMicrosPerDay);
        const qint64 second = wall - after;
        if (after != before && at(second) == after)
            return {second, after};
        return {first, atFirst}; // skipped: the clock went on past the gap
    }

private:
    struct Span {
        qint64 fromMs; // first millisecond
        qint64 toMs;   // past the last one
        qint64 offset;
        bool holds(qint64 ms) const { return ms >= fromMs && ms < toMs; }
    };
    static constexpr std::size_t kMaxSpans = 64;

    Span spanAt(qint64 ms) const
    {
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
        const int offset = zone_.offsetFromUtc(at);
        Span span{ms, ms + 1, qint64(offset) * 1000000LL}; // this millisecond alone unless known
        constexpr qint64 kNone = std::numeric_limits<qint64>::max();
        if (!zone_.hasTransitions()) {
            if (!zone_.hasDaylightTime())
                span = {-kNone, kNone, span.offset};
            return span;
        }
        const QTimeZone::OffsetData previous = zone_.previousTransition(at.addMSecs(1));
        const QTimeZone::OffsetData next = zone_.nextTransition(at);
        const qint64 from = previous.atUtc.isValid() ? previous.atUtc.toMSecsSinceEpoch() : -kNone;
        const qint64 to = next.atUtc.isValid() ? next.atUtc.toMSecsSinceEpoch() : kNone;
        if (from <= ms && ms < to && (!previous.atUtc.isValid() || previous.offsetFromUtc == offset)) {
            span.fromMs = from;
            span.toMs = to;
        }
        return span;
    }

    bool ready_ = false;
    bool tzSet_ = false;
    std::string tz_;
    QTimeZone zone_;
    std::vector<Span> spans_;
    std::size_t last_ = 0;
};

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

DateTime::DateTime() : DateTime(localAtWall(0)) {}

DateTime DateTime::atWall(qint64 wall, qint64 instant, bool utc)
{
    qint64 days = wall / kMicrosPerDay;
    qint64 rest = wall % kMicrosPerDay;
    if (rest < 0) {
        --days;
        rest += kMicrosPerDay;
    }
    DateTime d{Unset{}};
    int month = 0, day = 0;
    civilFromDays(days, d.year_, month, day);
    const qint64 secs = rest / 1000000;
    d.month_ = qint8(month);
    d.day_ = qint8(day);
    d.hour_ = qint8(secs / 3600);
    d.minute_ = qint8(secs / 60 % 60);
    d.second_ = qint8(secs % 60);
    d.micros_ = int(rest % 1000000);
    d.utc_ = utc;
    d.instant_ = instant;
    return d;
}

DateTime DateTime::localAtWall(qint64 wall)
{
    const LocalOffsets::Resolved r = LocalOffsets::current().resolve(wall);
    return atWall(r.instant + r.offset, r.instant, false);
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
    return utc ? atWall(*wall, *wall, true) : localAtWall(*wall);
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
        return atWall(us, us, true);
    const qint64 offset = LocalOffsets::current().at(us);
    const qint64 wall = saturatingAdd(us, offset);
    const qint64 kept = std::clamp(wall, kMinLocalMicros, kMaxLocalMicros);
    // At an end of the range the reading stops, and the instant with it.
    return atWall(kept, kept == wall ? us : kept - offset, false);
}

DateTime DateTime::currentLocal()
{
    return fromEpochMicroseconds(QDateTime::currentMSecsSinceEpoch() * 1000, false);
}

qint64 DateTime::wallMicroseconds() const
{
    return fieldsToMicros(year_, month_, day_, hour_, minute_, second_, micros_);
}

DateTime DateTime::toUtc() const { return utc_ ? *this : atWall(instant_, instant_, true); }
DateTime DateTime::toLocal() const { return utc_ ? fromEpochMicroseconds(instant_, false) : *this; }

DateTime DateTime::addMicroseconds(qint64 us) const
{
    return fromEpochMicroseconds(saturatingAdd(instant_, us), utc_);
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
    return atWall(instant, instant, true);
}

} // namespace znt
