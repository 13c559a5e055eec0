#pragma once

#include <QString>
#include <QtGlobal>
#include <compare>
#include <optional>

namespace znt {

// A calendar date-time to the microsecond, in local time or in UTC, as the records hold
// them. Its text form is the stored form: "2024-03-05 09:07:03.045", six fraction digits
// when the microseconds are not zero, and "Z" after a time in UTC.
//
// A local one is an instant shown on the local clock: it keeps the instant it was made from
// (a conversion, a count from the epoch), so that converting it back gives that instant
// exactly, even in the hour that comes twice when the clocks go back. One made from fields
// (given, or read from a text without a zone) stands for the first instant that reads so; a
// reading the clocks skip when they go forward stands for the instant as far past the gap
// (02:30 skipped from 02:00 to 03:00 is 03:30), and shows that reading.
class DateTime {
public:
    DateTime(); // 1970-01-01 00:00:00.000, local time

    // A DateTime holds the instants a signed 64-bit count of microseconds from the epoch holds
    // (years -290308 to 294247; a local time keeps a day away from either end).

    // Fields as given (a local reading the clocks skip moves past the gap, as said above);
    // returns nothing for an impossible date or time, or one out of range.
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

    qint64 toEpochMicroseconds() const { return instant_; } // no time-zone look-up
    // The reading of its own clock (local or UTC) as microseconds from 1970-01-01 00:00 on that
    // clock. Two local dates can read alike (the hour that comes twice): order by instant.
    qint64 wallMicroseconds() const;
    qint64 toEpochMilliseconds() const { return toEpochMicroseconds() / 1000; }
    DateTime toUtc() const;
    DateTime toLocal() const;
    // Past either end of the range the result stops at that end.
    DateTime addMicroseconds(qint64 us) const;
    DateTime addDays(int days) const;

    QString toString() const;

    // Same instant, same kind (local or UTC) and same fields.
    bool operator==(const DateTime& other) const = default;
    // Ordered by instant, without a time-zone look-up.
    std::strong_ordering operator<=>(const DateTime& other) const { return instant_ <=> other.instant_; }

private:
    struct Unset {};
    explicit DateTime(Unset) {}
    // The fields of a reading of its clock, standing for `instant`.
    static DateTime atWall(qint64 wall, qint64 instant, bool utc);
    // A local reading, resolved to its instant as said above.
    static DateTime localAtWall(qint64 wall);

    qint64 instant_ = 0; // microseconds since 1970-01-01 00:00 UTC
    int year_ = 1970;
    int micros_ = 0;
    qint8 month_ = 1;
    qint8 day_ = 1;
    qint8 hour_ = 0;
    qint8 minute_ = 0;
    qint8 second_ = 0;
    bool utc_ = false;
};

// Days from 1970-01-01 of a proleptic Gregorian date, and back.
qint64 daysFromCivil(int year, int month, int day);
void civilFromDays(qint64 days, int& year, int& month, int& day);
bool isValidDate(int year, int month, int day);

} // namespace znt
