#include "util/console.h"
#include "util/date_text.h"
#include "util/diacritics.h"
#include "util/imei.h"
#include "util/time_of_day.h"

#include <gtest/gtest.h>

namespace {

using znt::DateTime;

TEST(DateText, ShowDateAndShowHourForms)
{
    const DateTime d = DateTime::local(2024, 3, 5, 9, 7, 3, 45000);
    const DateTime newYear = DateTime::local(2024, 1, 1);
    const DateTime early = DateTime::utc(2024, 1, 1, 0, 0, 0, 7000);
    struct Case { QString got; const char* want; };
    const Case cases[] = {
        {znt::ShowDate(d), "05/03/2024"},
        {znt::ShowDate(d, {.separator = " / "}), "05 / 03 / 2024"},
        {znt::ShowDate(d, {.separator = "-", .yearFirst = true}), "2024-03-05"},
        {znt::ShowDate(d, {.separator = "", .yearFirst = true}), "20240305"},
        {znt::ShowDate(d, {.yearShort = true}), "05/03/24"},
        {znt::ShowDate(newYear), "01/01/2024"},
        {znt::ShowDate(newYear, {.separator = "-", .yearFirst = true}), "2024-01-01"},
        {znt::ShowDate(DateTime::local(987, 6, 7)), "07/06/987"}, // the year is not padded
        {znt::ShowHour(d, ":", false, false), "09:07"},
        {znt::ShowHour(d, ":", true, false), "09:07:03"},
        {znt::ShowHour(d, "-", true, true), "09-07-03-045"},
        {znt::ShowHour(d, "", true, false), "090703"},
        {znt::ShowHour(d, ":", false, true), "09:07:045"}, // milliseconds without seconds
        {znt::ShowHour(early, ":", true, true), "00:00:00:007"}, // a UTC date shows its own fields
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got.toStdString(), c.want);
}

TEST(TimeOfDayText, ParseAndWrite)
{
    struct Case { std::optional<QString> in; std::optional<znt::TimeOfDay> want; };
    const Case cases[] = {
        {QStringLiteral("09:30:00"), znt::TimeOfDay{9, 30}},
        {QStringLiteral("7:5"), znt::TimeOfDay{7, 5}},
        {QStringLiteral(" +8 : -5 "), znt::TimeOfDay{8, -5}},
        {QStringLiteral("25:70"), znt::TimeOfDay{25, 70}}, // no range check
        {QStringLiteral("9"), std::nullopt},
        {QStringLiteral("ab:30"), std::nullopt},
        {QStringLiteral("9:3.5"), std::nullopt},
        {QStringLiteral(":30"), std::nullopt},
        {QStringLiteral("+:30"), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(znt::parseTimeOfDay(c.in), c.want) << c.in.value_or("<absent>").toStdString();
    EXPECT_EQ(znt::timeOfDayToString({9, 5}), "09:05:00");
    EXPECT_EQ(znt::timeOfDayToString({0, 0}), "00:00:00");
}

TEST(Imei, CheckValidity)
{
    struct Case { std::optional<QString> in; std::optional<QString> want; };
    const Case cases[] = {
        {QStringLiteral("490154203237518"), QStringLiteral("490154203237518")},
        {QStringLiteral("49015 420/323 7518"), QStringLiteral("490154203237518")},
        {QStringLiteral("4901542032375189999"), QStringLiteral("490154203237518")}, // first 15 kept
        {QStringLiteral("490154203237519"), std::nullopt},                          // Luhn fails
        {QStringLiteral("49015420323751"), std::nullopt},                           // 14 digits
        {QStringLiteral("000000000000000"), QStringLiteral("000000000000000")},
        {QStringLiteral("013977000272744"), QStringLiteral("013977000272744")},     // leading 0 kept
        {QStringLiteral("+90154203237518"), std::nullopt},
        {QStringLiteral("49015420323751A"), std::nullopt},
        {QStringLiteral("4901542\t03237518"), std::nullopt},
        {QString::fromUtf16(u"٤٩٠١٥٤٢٠٣٢٣٧٥١٨"), std::nullopt},                   // Arabic-Indic digits
        {QString::fromUtf16(u"４90154203237518"), std::nullopt},                    // full-width digit
        {QString(), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(znt::checkIMEIValidity(c.in), c.want) << c.in.value_or("<absent>").toStdString();
}

TEST(Diacritics, RemoveDiacritics)
{
    struct Case { const char16_t* in; const char* want; };
    const Case cases[] = {
        {u"Jean Luc", "jean_luc"},
        {u"Hélène", "helene"},
        {u"O'Neil", "o_neil"},
        {u"Ærø", "aero"},
        {u"Zoë", "zoe"},
        {u"Ł", "l"},
        {u"ǅemal", "dzemal"},         // a two-letter base in mixed case
        {u"Œuvre œil", "oeuvre_oeil"},
        {u"\u008C\u009C", "oeoe"},     // the control characters of the OE rows
        {u"ßtraße", "strase"},          // ß stands in the "s" row
        {u"Ⓐｂꜳ", "abaa"},             // circled, full-width and ligature letters
        {u"Ŧħǉ", "thlj"},
        {u"ÿṽẘ", "yvw"},
        {u"PLAIN Text", "plain_text"},  // ASCII only: "'" and " " replaced, lower-cased
        {u"Ω", "ω"},                    // outside the table: kept, lower-cased
    };
    for (const Case& c : cases)
        EXPECT_EQ(znt::removeDiacritics(QString::fromUtf16(c.in)).toStdString(), c.want);
}

TEST(Console, PrintWrappedCutsAt800AndAtLineEnds)
{
    struct Case { QString in; std::string want; };
    const QString a800(800, QLatin1Char('a'));
    const Case cases[] = {
        {QString(1700, QLatin1Char('x')), std::string(800, 'x') + "\n" + std::string(800, 'x') + "\n" + std::string(100, 'x') + "\n"},
        {a800, std::string(800, 'a') + "\n"},
        {a800 + QStringLiteral("\nb"), std::string(800, 'a') + "\nb\n"},
        {QStringLiteral("one\ntwo\r\nthree"), "one\ntwo\nthree\n"},
        {QString::fromUtf16(u"p\u2028q\u2029r"), "p\nq\nr\n"},
        {QStringLiteral("\n\n"), ""},
        {QString(), ""},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        znt::printWrapped(c.in);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.want);
    }
}

} // namespace
