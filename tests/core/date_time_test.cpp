#include "support/local_zone.h"
#include "support/printers.h"
#include "util/date_time.h"

#include <gtest/gtest.h>
#include <QDateTime>
#include <QTimeZone>
#include <limits>

namespace {

using znt::DateTime;

std::string shown(const std::optional<DateTime>& d) { return d ? d->toString().toStdString() : std::string("-"); }

// Runs in a zone with daylight saving time (UTC+1 in winter, UTC+2 in summer).
class DateTimeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QTimeZone::systemTimeZone().offsetFromUtc(QDateTime::fromSecsSinceEpoch(1709600000)), 3600)
            << "the local zone must follow TZ";
    }

private:
    testing_support::LocalZone zone_;
};

TEST_F(DateTimeTest, TextFormIsTheStoredForm)
{
    struct Case {
        DateTime value;
        const char* text;
    };
    const Case cases[] = {
        {DateTime::local(2024, 3, 5, 9, 7, 3, 45000), "2024-03-05 09:07:03.045"},
        {DateTime::local(2024, 3, 5, 9, 7, 3, 45001), "2024-03-05 09:07:03.045001"},
        {DateTime::local(2024, 3, 5, 9, 7, 3, 1), "2024-03-05 09:07:03.000001"},
        {DateTime::local(2024, 3, 5), "2024-03-05 00:00:00.000"},
        {DateTime::utc(2024, 12, 31, 23, 59, 59, 999000), "2024-12-31 23:59:59.999Z"},
        {DateTime::utc(2024, 12, 31, 23, 59, 59, 999999), "2024-12-31 23:59:59.999999Z"},
        {DateTime::local(987, 1, 2), "0987-01-02 00:00:00.000"},
        {DateTime(), "1970-01-01 00:00:00.000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.toString().toStdString(), c.text);
        EXPECT_EQ(DateTime::parse(c.value.toString()), c.value) << c.text; // the stored form reads back
    }
}

TEST_F(DateTimeTest, ParsesIsoFormsAndRefusesTheRest)
{
    struct Case {
        const char* in;
        const char* out; // text form, "-" for absent
    };
    const Case cases[] = {
        // Extended and basic forms, "T" or blank, parts left out
        {"2024-03-05 09:07:03.045", "2024-03-05 09:07:03.045"},
        {"2024-03-05T09:07:03", "2024-03-05 09:07:03.000"},
        {"20240305T090703", "2024-03-05 09:07:03.000"},
        {"20240305 0907", "2024-03-05 09:07:00.000"},
        {"2024-03-05", "2024-03-05 00:00:00.000"},
        {"20240305", "2024-03-05 00:00:00.000"},
        {"2024-03-05 09", "2024-03-05 09:00:00.000"},
        {"+002024-03-05", "2024-03-05 00:00:00.000"},
        // Fractions of any length, "." or ","; digits past the microsecond are dropped
        {"2024-03-05 09:07:03.5", "2024-03-05 09:07:03.500"},
        {"2024-03-05 09:07:03,25", "2024-03-05 09:07:03.250"},
        {"2024-03-05 09:07:03.000001", "2024-03-05 09:07:03.000001"},
        {"2024-03-05 09:07:03.1234567", "2024-03-05 09:07:03.123456"},
        {"2024-03-05 09:07:03.999999999", "2024-03-05 09:07:03.999999"},
        // Zones: the result is in UTC
        {"2024-03-05 09:07:03Z", "2024-03-05 09:07:03.000Z"},
        {"2024-03-05 09:07:03.045z", "2024-03-05 09:07:03.045Z"},
        {"2024-03-05 09:07:03 Z", "2024-03-05 09:07:03.000Z"},
        {"2024-03-05T09:07:03+00:00", "2024-03-05 09:07:03.000Z"},
        {"2024-03-05T09:07:03+02:00", "2024-03-05 07:07:03.000Z"},
        {"2024-03-05T09:07:03-0530", "2024-03-05 14:37:03.000Z"},
        {"2024-03-05T09:07:03+01", "2024-03-05 08:07:03.000Z"},
        {"2024-03-05T01:30:00+02:00", "2024-03-04 23:30:00.000Z"},   // back across the day
        {"2024-12-31T22:30:00-02:00", "2025-01-01 00:30:00.000Z"},   // forward across the year
        {"2024-03-01T00:30:00+01:00", "2024-02-29 23:30:00.000Z"},   // into a leap day
        {"2024-03-05T09:07Z", "2024-03-05 09:07:00.000Z"},
        // Impossible dates and times
        {"2024-02-29", "2024-02-29 00:00:00.000"},
        {"2024-02-30", "-"},
        {"2023-02-29", "-"},
        {"1900-02-29", "-"},
        {"2000-02-29", "2000-02-29 00:00:00.000"},
        {"2024-04-31", "-"},
        {"2024-13-01", "-"},
        {"2024-00-10", "-"},
        {"2024-01-00", "-"},
        {"2024-03-05 25:00:00", "-"},
        {"2024-03-05 09:60:00", "-"},
        {"2024-03-05 09:07:61", "-"},
        // Garbage
        {"", "-"},
        {"garbage", "-"},
        {"05/03/2024", "-"},
        {"2024-3-5", "-"},
        {"24-03-05", "-"},
        {"2024-03-05x", "-"},
        {"2024-03-05 ", "-"},
        {"2024-03-05T", "-"},
        {"2024-03-05Z", "-"},
        {"2024-03-05 9:07", "-"},
        {"2024-03-05 09:07:03.", "-"},
        {"2024-03-05 09:07:03.045 ", "-"},
        {"2024-03-05 09:", "-"},
        {"2024-03-05 09:07:", "-"},
        {"2024-03-05 09:07:03+", "-"},
        {"2024-03-05 09:07:03+1", "-"},
        {"2024-03-05 09:07:03+01:", "-"},
        {"2024-03-05 09:07:03+01:0", "-"},
        {"2024-03-05 09:07:03Z+01", "-"},
        {"2024-03-05 09:07:03.045Zjunk", "-"},
        {"２０２４-03-05", "-"}, // digits other than ASCII
        {"2024-03-05 09:07:03.045 extra", "-"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shown(DateTime::parse(QString::fromUtf8(c.in))), c.out) << "parse of \"" << c.in << "\"";
}

TEST_F(DateTimeTest, LocalAndUtcFormsOfTheSameInstant)
{
    struct Case {
        DateTime local;
        DateTime utc;
    };
    const Case cases[] = {
        {DateTime::local(2024, 1, 15, 12, 0, 0), DateTime::utc(2024, 1, 15, 11, 0, 0)},           // winter, +1
        {DateTime::local(2024, 7, 15, 12, 0, 0, 123456), DateTime::utc(2024, 7, 15, 10, 0, 0, 123456)}, // summer, +2
        {DateTime::local(2024, 3, 1, 0, 30, 0), DateTime::utc(2024, 2, 29, 23, 30, 0)},          // across a leap day
        {DateTime::local(2025, 1, 1, 0, 59, 59, 999999), DateTime::utc(2024, 12, 31, 23, 59, 59, 999999)},
        {DateTime::local(2024, 3, 31, 3, 30, 0), DateTime::utc(2024, 3, 31, 1, 30, 0)},          // just after the switch
    };
    for (const Case& c : cases) {
        const std::string what = c.local.toString().toStdString();
        EXPECT_EQ(c.local.toUtc(), c.utc) << what;
        EXPECT_EQ(c.utc.toLocal(), c.local) << what;
        EXPECT_EQ(c.local.toUtc().toLocal(), c.local) << what;
        EXPECT_EQ(c.local.toEpochMicroseconds(), c.utc.toEpochMicroseconds()) << what;
        EXPECT_EQ(DateTime::fromEpochMicroseconds(c.utc.toEpochMicroseconds(), false), c.local) << what;
        EXPECT_EQ(DateTime::fromEpochMicroseconds(c.local.toEpochMicroseconds(), true), c.utc) << what;
        // The same instant in its two forms is neither before nor after the other, yet the
        // forms are not equal (the kind differs).
        EXPECT_TRUE((c.local <=> c.utc) == 0) << what;
        EXPECT_NE(c.local, c.utc) << what;
    }
    // The epoch itself, and microseconds before it.
    EXPECT_EQ(DateTime::utc(1970, 1, 1).toEpochMicroseconds(), 0);
    EXPECT_EQ(DateTime::fromEpochMicroseconds(-1, true).toString().toStdString(), "1969-12-31 23:59:59.999999Z");
    EXPECT_EQ(DateTime::utc(2024, 3, 5, 9, 7, 3, 45000).toEpochMilliseconds(), 1709629623045);
    // The local clock agrees with Qt's.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const qint64 now = DateTime::currentLocal().toEpochMilliseconds();
    EXPECT_GE(now, before);
    EXPECT_LE(now, QDateTime::currentMSecsSinceEpoch());
}

TEST_F(DateTimeTest, OrdersByInstantAndAddsTime)
{
    // Ascending instants, mixing the two kinds: 10:00 local in winter is 09:00 UTC.
    const DateTime ascending[] = {
        DateTime::utc(2023, 12, 31, 23, 59, 59, 999999),
        DateTime::local(2024, 1, 15, 9, 59, 59),
        DateTime::utc(2024, 1, 15, 8, 59, 59, 1),
        DateTime::local(2024, 1, 15, 10, 0, 0),
        DateTime::utc(2024, 1, 15, 9, 0, 0, 1),
        DateTime::local(2024, 1, 15, 10, 0, 0, 2),
        DateTime::utc(2024, 2, 1),
        DateTime::local(2024, 11, 1),
    };
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        EXPECT_LT(ascending[i], ascending[i + 1]) << i;
        EXPECT_GT(ascending[i + 1], ascending[i]) << i;
    }
    EXPECT_EQ(DateTime::utc(2024, 2, 28, 23, 0).addDays(1).toString().toStdString(), "2024-02-29 23:00:00.000Z");
    EXPECT_EQ(DateTime::utc(2024, 12, 31, 23, 59, 59, 999999).addMicroseconds(1).toString().toStdString(),
              "2025-01-01 00:00:00.000Z");
    EXPECT_EQ(DateTime::utc(2024, 3, 4).weekday(), 1); // a Monday
    EXPECT_EQ(DateTime::utc(2024, 3, 10).weekday(), 7);
    EXPECT_EQ(DateTime::make(2023, 2, 29), std::nullopt);
    EXPECT_EQ(DateTime::make(2024, 1, 1, 24), std::nullopt);
}

// Around the changes of the clocks: a local date read from an instant keeps that instant; one
// made from fields takes the first of a wall time that occurs twice, and for one that does not
// occur the instant as far past the gap, showing the time it stands for.
TEST(DateTimeZones, LocalDatesKeepTheirInstantAcrossClockChanges)
{
    struct FromInstant {
        const char* zone;
        const char* utc;   // stored
        const char* local; // shown
    };
    const FromInstant fromInstant[] = {
        // Brussels, 27 October 2024: 02:00-03:00 comes twice (UTC+2, then UTC+1 from 01:00Z).
        {"Europe/Brussels", "2024-10-27 00:30:00.000Z", "2024-10-27 02:30:00.000"},
        {"Europe/Brussels", "2024-10-27 01:30:00.000Z", "2024-10-27 02:30:00.000"},
        {"Europe/Brussels", "2024-10-27 00:59:59.999999Z", "2024-10-27 02:59:59.999999"},
        {"Europe/Brussels", "2024-10-27 01:00:00.000Z", "2024-10-27 02:00:00.000"},
        {"Europe/Brussels", "2024-10-27 01:10:00.000Z", "2024-10-27 02:10:00.000"},
        // 31 March 2024: 02:00-03:00 never comes (UTC+1, then UTC+2 from 01:00Z).
        {"Europe/Brussels", "2024-03-31 00:59:59.999Z", "2024-03-31 01:59:59.999"},
        {"Europe/Brussels", "2024-03-31 01:00:00.000Z", "2024-03-31 03:00:00.000"},
        // Santiago: the clocks go back at midnight on 7 April, on at midnight on 8 September.
        {"America/Santiago", "2024-04-07 02:30:00.000Z", "2024-04-06 23:30:00.000"},
        {"America/Santiago", "2024-04-07 03:30:00.000Z", "2024-04-06 23:30:00.000"},
        {"America/Santiago", "2024-09-08 04:00:00.000Z", "2024-09-08 01:00:00.000"},
    };
    for (const FromInstant& c : fromInstant) {
        testing_support::LocalZone zone(c.zone);
        const DateTime utc = *DateTime::parse(QString::fromLatin1(c.utc));
        const DateTime local = utc.toLocal();
        const std::string what = std::string(c.zone) + " " + c.utc;
        EXPECT_EQ(local.toString().toStdString(), c.local) << what;
        EXPECT_EQ(local.toUtc().toString().toStdString(), c.utc) << what;
        EXPECT_EQ(local.toEpochMicroseconds(), utc.toEpochMicroseconds()) << what;
        EXPECT_TRUE((local <=> utc) == 0) << what;
        const DateTime fromCount = DateTime::fromEpochMicroseconds(utc.toEpochMicroseconds(), false);
        EXPECT_EQ(fromCount, local) << what;
        EXPECT_EQ(fromCount.toUtc(), utc) << what;
        EXPECT_EQ(local.addMicroseconds(0), local) << what;
    }

    struct FromFields {
        const char* zone;
        int year, month, day, hour, minute;
        const char* utc;   // the instant it stands for
        const char* local; // what it shows
    };
    const FromFields fromFields[] = {
        // A wall time that comes twice: the first time.
        {"Europe/Brussels", 2024, 10, 27, 2, 30, "2024-10-27 00:30:00.000Z", "2024-10-27 02:30:00.000"},
        {"Europe/Brussels", 2024, 10, 27, 2, 0, "2024-10-27 00:00:00.000Z", "2024-10-27 02:00:00.000"},
        {"Europe/Brussels", 2024, 10, 27, 1, 59, "2024-10-26 23:59:00.000Z", "2024-10-27 01:59:00.000"},
        {"Europe/Brussels", 2024, 10, 27, 3, 0, "2024-10-27 02:00:00.000Z", "2024-10-27 03:00:00.000"},
        // A wall time that never comes: as far past the gap.
        {"Europe/Brussels", 2024, 3, 31, 2, 30, "2024-03-31 01:30:00.000Z", "2024-03-31 03:30:00.000"},
        {"Europe/Brussels", 2024, 3, 31, 2, 0, "2024-03-31 01:00:00.000Z", "2024-03-31 03:00:00.000"},
        {"Europe/Brussels", 2024, 3, 31, 1, 59, "2024-03-31 00:59:00.000Z", "2024-03-31 01:59:00.000"},
        {"Europe/Brussels", 2024, 3, 31, 3, 0, "2024-03-31 01:00:00.000Z", "2024-03-31 03:00:00.000"},
        // A midnight that never comes, and the hour before midnight that comes twice.
        {"America/Santiago", 2024, 9, 8, 0, 0, "2024-09-08 04:00:00.000Z", "2024-09-08 01:00:00.000"},
        {"America/Santiago", 2024, 9, 7, 23, 59, "2024-09-08 03:59:00.000Z", "2024-09-07 23:59:00.000"},
        {"America/Santiago", 2024, 4, 6, 23, 30, "2024-04-07 02:30:00.000Z", "2024-04-06 23:30:00.000"},
        {"America/Santiago", 2024, 4, 7, 0, 0, "2024-04-07 04:00:00.000Z", "2024-04-07 00:00:00.000"},
        {"America/Havana", 2024, 3, 10, 0, 0, "2024-03-10 05:00:00.000Z", "2024-03-10 01:00:00.000"},
        {"America/Asuncion", 2024, 10, 6, 0, 0, "2024-10-06 04:00:00.000Z", "2024-10-06 01:00:00.000"},
    };
    for (const FromFields& c : fromFields) {
        testing_support::LocalZone zone(c.zone);
        const std::string what = std::string(c.zone) + " " + c.local;
        const DateTime made = DateTime::local(c.year, c.month, c.day, c.hour, c.minute);
        EXPECT_EQ(made.toUtc().toString().toStdString(), c.utc) << what;
        EXPECT_EQ(made.toString().toStdString(), c.local) << what;
        EXPECT_EQ(made.toUtc().toLocal(), made) << what;
        EXPECT_EQ(DateTime::make(c.year, c.month, c.day, c.hour, c.minute), made) << what;
        // A stored local text reads as the same date, and its shown form reads back to it.
        const QString text = QStringLiteral("%1-%2-%3 %4:%5")
                                 .arg(c.year)
                                 .arg(c.month, 2, 10, QLatin1Char('0'))
                                 .arg(c.day, 2, 10, QLatin1Char('0'))
                                 .arg(c.hour, 2, 10, QLatin1Char('0'))
                                 .arg(c.minute, 2, 10, QLatin1Char('0'));
        EXPECT_EQ(DateTime::parse(text), made) << what;
        EXPECT_EQ(DateTime::parse(made.toString()), made) << what;
    }

    // Ordered by instant: the IN at 00:30Z (02:30, summer time) came before the one at 01:10Z
    // (02:10, winter time), whichever way they are compared.
    testing_support::LocalZone zone("Europe/Brussels");
    const DateTime first = DateTime::parse(u"2024-10-27 00:30:00.000Z")->toLocal();
    const DateTime second = DateTime::parse(u"2024-10-27 01:10:00.000Z")->toLocal();
    EXPECT_LT(first, second);
    EXPECT_GT(second, first);
    EXPECT_LT(first, second.toUtc());
    EXPECT_LT(first.toUtc(), second);
    EXPECT_EQ(first.addMicroseconds(3600 * 1000000LL).toString().toStdString(), "2024-10-27 02:30:00.000");
    EXPECT_EQ(first.addMicroseconds(3600 * 1000000LL).toUtc().toString().toStdString(), "2024-10-27 01:30:00.000Z");
}

TEST_F(DateTimeTest, HoldsOnlyWhatTheMicrosecondCountHolds)
{
    struct Case {
        const char* in;
        const char* out; // text form, "-" for absent
    };
    const Case cases[] = {
        // The two ends of a signed 64-bit count of microseconds, and one past each
        {"294247-01-10T04:00:54.775807Z", "+294247-01-10 04:00:54.775807Z"},
        {"294247-01-10T04:00:54.775808Z", "-"},
        {"-290308-12-21T19:59:05.224192Z", "-290308-12-21 19:59:05.224192Z"},
        {"-290308-12-21T19:59:05.224191Z", "-"},
        {"300000-01-01T00:00Z", "-"},
        {"999999-12-31", "-"},
        {"-502224-02-03T22:00-02:00", "-"},
        // In range before the offset, out of it after
        {"294247-01-10T03:00:00-02:00", "-"},
        {"-290308-12-21T21:00:00+02:00", "-"},
        // Six-digit years inside the range; a local time keeps a day inside the ends
        {"200000-01-01", "+200000-01-01 00:00:00.000"},
        {"-200000-01-01T00:00Z", "-200000-01-01 00:00:00.000Z"},
        {"294247-01-09 00:00", "+294247-01-09 00:00:00.000"},
        {"294247-01-10 04:00", "-"},
        // Offsets up to 23:59 either way
        {"2024-03-05T09:07:03+23:59", "2024-03-04 09:08:03.000Z"},
        {"2024-03-05T09:07:03-23:59", "2024-03-06 09:06:03.000Z"},
        {"2024-03-05T09:07:03+24:00", "-"},
        {"2024-03-05T09:07:03-99:00", "-"},
        {"2024-03-05T09:07:03+12:60", "-"},
        {"2024-03-05T09:07:03+0099", "-"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shown(DateTime::parse(QString::fromUtf8(c.in))), c.out) << "parse of \"" << c.in << "\"";

    EXPECT_EQ(DateTime::make(300000, 1, 1, 0, 0, 0, 0, true), std::nullopt);
    EXPECT_EQ(DateTime::make(-300000, 1, 1), std::nullopt);
    EXPECT_GT(*DateTime::parse(u"200000-01-01T00:00Z"), *DateTime::parse(u"2024-01-01T00:00Z"));
    EXPECT_LT(*DateTime::parse(u"-200000-01-01T00:00Z"), *DateTime::parse(u"2024-01-01T00:00Z"));

    // Arithmetic and conversions stop at the ends instead of wrapping round.
    const DateTime last = DateTime::utc(294247, 1, 10, 4, 0, 54, 775807);
    EXPECT_EQ(last.addMicroseconds(1), last);
    EXPECT_EQ(last.toEpochMicroseconds(), std::numeric_limits<qint64>::max());
    EXPECT_EQ(DateTime::fromEpochMicroseconds(std::numeric_limits<qint64>::min(), true).toString().toStdString(),
              "-290308-12-21 19:59:05.224192Z");
    EXPECT_GT(DateTime::fromEpochMicroseconds(std::numeric_limits<qint64>::max(), false),
              *DateTime::parse(u"294247-01-08T00:00Z"));
    EXPECT_LT(DateTime::local(2024, 1, 1).addDays(std::numeric_limits<int>::min()),
              DateTime::local(-290000, 1, 1));
    EXPECT_GT(DateTime::local(294000, 1, 1).addDays(std::numeric_limits<int>::max()),
              DateTime::local(294247, 1, 1));
}

} // namespace
