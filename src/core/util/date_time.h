#pragma once

#include <QString>
#include <QtGlobal>
#include <compare>
#include <optional>

namespace znt {

// A calendar date-time to the microsecond, in local time or in UTC, as the records hold
// them. Its text form is the stored form: "2024-03-05 09:07:03.045", six fraction digits
// when the microseconds are not zero, and "Z" after a time in UTC.
class DateTime {
public:
    DateTime() = default; // 1970-01-01 00:00:00.000, local time

    // A DateTime holds the instants a signed 64-bit count of microseconds from the epoch holds
    // (years -290308 to 294247; a local time keeps a day away from either end).

    // Fields as given; returns nothing for an impossible date or time, or one out of range.
    static std::optional<DateTime> make(int year, int month, int day, int hour = 0, int minute = 0,
                                        int second = 0, int microsecond = 0, bool utc = false);
    static DateTime local(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                          int microsecond = 0);
    static DateTime utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                        int microsecond = 0);

    // Microseconds since 1970-01-01 00:00 UTC, shown in UTC or in the local time zone (a local
    // time that would leave the range stops at its end).
    static DateTime fromEpochMicroseconds(qint64 us, bool utc);
    static DateTime currentLocal(); // the local clock; the system's stamps come from NetworkTime

    // ISO 8601 as the records store it: "2024-03-05 09:07:03.045", "2024-03-05T09:07:03Z",
    // the basic form "20240305T090703", fractions of any length, "Z" or +hh, +hhmm, +hh:mm
    // (the result is then in UTC), offsets up to 23:59. Impossible dates such as 2024-02-30,
    // and dates out of range, give nothing.
    static std::optional<DateTime> parse(QStringView text);

    int year() const { return year_; }
    int month() const { return month_; }
    int day() const { return day_; }
    int hour() const { return hour_; }
    int minute() const { return minute_; }
    int second() const { return second_; }
    int millisecond() const { return micros_ / 1000; }
    int microsecond() const { return micros_ % 1000; } // below the millisecond
    int fractionMicroseconds() const { return micros_; } // 0..999999
    bool isUtc() const { return utc_; }
    int weekday() const; // 1 Monday .. 7 Sunday

    qint64 toEpochMicroseconds() const;
    // The reading of its own clock (local or UTC) as microseconds from 1970-01-01 00:00 on that
    // clock: two dates of one kind are ordered by it as by <=>, without a time-zone look-up.
    qint64 wallMicroseconds() const;
    qint64 toEpochMilliseconds() const { return toEpochMicroseconds() / 1000; }
    DateTime toUtc() const;
    DateTime toLocal() const;
    // Past either end of the range the result stops at that end.
    DateTime addMicroseconds(qint64 us) const;
    DateTime addDays(int days) const;

    QString toString() const;

    // Same instant and same kind (local or UTC).
    bool operator==(const DateTime& other) const = default;
    // Ordered by instant.
    std::strong_ordering operator<=>(const DateTime& other) const;

private:
    int year_ = 1970;
    int month_ = 1;
    int day_ = 1;
    int hour_ = 0;
    int minute_ = 0;
    int second_ = 0;
    int micros_ = 0;
    bool utc_ = false;
};

// Days from 1970-01-01 of a proleptic Gregorian date, and back.
qint64 daysFromCivil(int year, int month, int day);
void civilFromDays(qint64 days, int& year, int& month, int& day);
bool isValidDate(int year, int month, int day);

} // namespace znt
