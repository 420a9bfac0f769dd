// Date and time texts of the Russian Windows locale.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "platform/DateTimeText.h"
#include "platform/LocalTime.h"

namespace identsrv {
namespace {

// Dates are day numbers counted from 30.12.1899, which is day 0, with the time of day as the
// fraction.
constexpr double k14Dec2023 = 45274.0;

double TimeAt(uint16_t h, uint16_t m, uint16_t s = 0, uint16_t ms = 0) {
    return TimeOfDay(h, m, s, ms);
}

// Whether an optional day count is v to within a tenth of a millisecond.
::testing::AssertionResult Near(const std::optional<double>& got, double v) {
    // Exact comparison would fail on rounding, as neighbouring doubles near day 45274 are about
    // 0.0006 ms apart. The tolerance is far above that and still well below the millisecond that
    // the texts can show. Returning an AssertionResult instead of a bool puts the actual value
    // into the failure message.
    if (!got) return ::testing::AssertionFailure() << "nullopt";
    if (std::fabs(*got - v) * kMsPerDay > 0.1)
        return ::testing::AssertionFailure() << *got << " instead of " << v;
    return ::testing::AssertionSuccess();
}

TEST(DateTimeText, WritesTimeOfDay) {
    EXPECT_EQ(WriteTimeText(TimeAt(9, 5)), "9:05:00");
    EXPECT_EQ(WriteTimeText(TimeAt(0, 0)), "0:00:00");
    EXPECT_EQ(WriteTimeText(TimeAt(20, 0)), "20:00:00");
    EXPECT_EQ(WriteTimeText(TimeAt(23, 59, 59, 999)), "23:59:59");  // milliseconds dropped
    EXPECT_EQ(WriteTimeText(k14Dec2023 + TimeAt(8, 7, 6)), "8:07:06");
    EXPECT_EQ(WriteTimeText(-1 - TimeAt(12, 30)), "12:30:00");  // before day 0
    EXPECT_EQ(WriteTimeText(TimeAt(23, 59, 59) + 0.9999 / kMsPerDay), "23:59:59");
    EXPECT_EQ(WriteTimeText(1.0 - 0.1 / kMsPerDay), "0:00:00");  // rounds to the next day
}

TEST(DateTimeText, WritesTimeWithMilliseconds) {
    EXPECT_EQ(WriteTimeTextMs(TimeAt(9, 5, 0, 7)), "9:05:00:007");
    EXPECT_EQ(WriteTimeTextMs(TimeAt(13, 45, 30, 999)), "13:45:30:999");
    EXPECT_EQ(WriteTimeTextMs(k14Dec2023), "0:00:00:000");
}

TEST(DateTimeText, WritesDates) {
    EXPECT_EQ(WriteDateText(k14Dec2023), "14.12.2023");
    EXPECT_EQ(WriteDateText(k14Dec2023 + TimeAt(23, 59)), "14.12.2023");
    EXPECT_EQ(WriteDateText(0), "30.12.1899");
    EXPECT_EQ(WriteDateText(-1.5), "29.12.1899");
    EXPECT_EQ(WriteDateText(36526), "01.01.2000");
    EXPECT_EQ(WriteDateText(-693593), "01.01.0001");
    EXPECT_EQ(WriteDateText(2958465 + TimeAt(23, 59, 59, 999)), "31.12.9999");
}

TEST(DateTimeText, WritesDateTimesWithMidnightAsTheDateAlone) {
    EXPECT_EQ(WriteDateTimeText(k14Dec2023 + TimeAt(9, 5)), "14.12.2023 9:05:00");
    EXPECT_EQ(WriteDateTimeText(k14Dec2023 + TimeAt(21, 5, 9)), "14.12.2023 21:05:09");
    EXPECT_EQ(WriteDateTimeText(k14Dec2023), "14.12.2023");
    EXPECT_EQ(WriteDateTimeText(k14Dec2023 + TimeAt(0, 0, 0, 1)), "14.12.2023 0:00:00");
    EXPECT_EQ(WriteDateTimeText(k14Dec2023 + 0.01 / kMsPerDay), "14.12.2023");
    EXPECT_EQ(WriteDateTimeText(0), "30.12.1899");
    EXPECT_EQ(WriteDateTimeText(TimeAt(9, 5)), "30.12.1899 9:05:00");
}

TEST(DateTimeText, WritersRefuseValuesOutsideTheCalendar) {
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          -693594,
                          2958466,
                          2958465 + TimeAt(23, 59, 59, 999) + 0.6 / kMsPerDay,
                          1e300,
                          -1e300};
    for (double v : bad) {
        SCOPED_TRACE(v);
        EXPECT_EQ(WriteDateText(v), "");
        EXPECT_EQ(WriteDateTimeText(v), "");
    }
    EXPECT_EQ(WriteTimeText(std::numeric_limits<double>::quiet_NaN()), "");
    EXPECT_EQ(WriteTimeTextMs(std::numeric_limits<double>::infinity()), "");
    EXPECT_EQ(WriteTimeText(1e300), "0:00:00");  // no fraction left at that size
}

TEST(DateTimeText, ReadsTimes) {
    EXPECT_TRUE(Near(ReadTimeText("9:05:00"), TimeAt(9, 5)));
    EXPECT_TRUE(Near(ReadTimeText("09:05:00"), TimeAt(9, 5)));
    EXPECT_TRUE(Near(ReadTimeText("9:05"), TimeAt(9, 5)));
    EXPECT_TRUE(Near(ReadTimeText("9:5:7"), TimeAt(9, 5, 7)));
    EXPECT_TRUE(Near(ReadTimeText("9"), TimeAt(9, 0)));
    EXPECT_TRUE(Near(ReadTimeText("  23:59:59\t\r\n"), TimeAt(23, 59, 59)));
    EXPECT_TRUE(Near(ReadTimeText("0:00:00"), 0));
}

TEST(DateTimeText, RefusesInvalidTimes) {
    // Each part takes one or two ASCII digits, so "009" and the full-width nine fail. The
    // twenty-digit hour would overflow even a 64-bit integer and must be refused rather than wrap
    // round to a valid hour.
    for (const char* text : {"",          " ",       "25:00",       "24:00:00",
                             "9:60",      "9:05:60", "9:",          "9:05:",
                             ":05",       "9::00",   "9:05:00:007", "9.05.00",
                             "9 05",      "9:05 00", "-1:00",       "+9:00",
                             "9:05am",    "009:05",  "9:005",       "99999999999999999999:00",
                             "9:05:00,5", "abc",     "9:05x",       "９:05"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ReadTimeText(text));
    }
}

TEST(DateTimeText, ReadsTimesWithMilliseconds) {
    EXPECT_TRUE(Near(ReadTimeTextMs("9:05:00:007"), TimeAt(9, 5, 0, 7)));
    EXPECT_TRUE(Near(ReadTimeTextMs("13:45:30:999"), TimeAt(13, 45, 30, 999)));
    EXPECT_TRUE(Near(ReadTimeTextMs("9:05:00:7"), TimeAt(9, 5, 0, 7)));
    EXPECT_TRUE(Near(ReadTimeTextMs("9:05:00"), TimeAt(9, 5)));
    EXPECT_TRUE(Near(ReadTimeTextMs("9:05"), TimeAt(9, 5)));
    for (const char* text : {"9:05:00:", "9:05:00:1000", "9:05:00:0007", "9:05:00.007",
                             "25:00:00:000", "9:05:00:007:1"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ReadTimeTextMs(text));
    }
}

TEST(DateTimeText, ReadsDates) {
    EXPECT_TRUE(Near(ReadDateText("14.12.2023"), k14Dec2023));
    EXPECT_TRUE(Near(ReadDateText("14.12.2023 "), k14Dec2023));
    EXPECT_TRUE(Near(ReadDateText(" 1.1.2000"), 36526));
    // 2024 is a leap year, so 29 February exists; the same day in 2023 is among the refused dates.
    EXPECT_TRUE(Near(ReadDateText("29.02.2024"), 45351));
    EXPECT_TRUE(Near(ReadDateText("30.12.1899"), 0));
    EXPECT_TRUE(Near(ReadDateText("29.12.1899"), -1));
    EXPECT_TRUE(Near(ReadDateText("01.01.0001"), -693593));
    EXPECT_TRUE(Near(ReadDateText("1.1.1", 2025), 36892));  // 2001
    EXPECT_TRUE(Near(ReadDateText("31.12.9999"), 2958465));
}

// The window starts fifty years before the given year and covers a hundred. For 2025 it runs from
// 1975 to 2074, so 75 gives 1975 and 74 gives 2074. For 2080 it runs from 2030 to 2129, so 29
// lands in the next century.
TEST(DateTimeText, TwoDigitYearsUseAFiftyYearWindowAroundTheCurrentYear) {
    EXPECT_TRUE(Near(ReadDateText("1.1.75", 2025), 27395));  // 1975
    EXPECT_TRUE(Near(ReadDateText("1.1.74", 2025), 63555));  // 2074
    EXPECT_TRUE(Near(ReadDateText("1.1.00", 2025), 36526));  // 2000
    EXPECT_TRUE(Near(ReadDateText("1.1.0", 2025), 36526));
    EXPECT_TRUE(Near(ReadDateText("14.12.23", 2025), k14Dec2023));
    EXPECT_TRUE(Near(ReadDateText("1.1.00", 2080), ReadDateText("1.1.2100").value()));
    EXPECT_TRUE(Near(ReadDateText("1.1.29", 2080), ReadDateText("1.1.2129").value()));
    EXPECT_TRUE(Near(ReadDateText("1.1.30", 2080), ReadDateText("1.1.2030").value()));
    // Three or four digits are taken as they are.
    EXPECT_TRUE(Near(ReadDateText("1.1.075", 2025), ReadDateText("1.1.0075").value()));
    // The default is the local clock's year.
    const int year = LocalSystemTime().Year;
    // A year always lies inside its own window, so its last two digits must lead back to it
    // whenever the test is run. Early in a century the remainder has a single digit, which is also
    // treated as a short year.
    EXPECT_TRUE(Near(ReadDateText("1.1." + std::to_string(year % 100)),
                     ReadDateText("1.1." + std::to_string(year)).value()));
}

TEST(DateTimeText, RefusesInvalidDates) {
    // The day is checked against the length of its month, leap years included. Only points
    // separate the parts, with no blanks around them, and the overlong numbers must fail instead
    // of overflowing into a valid date.
    for (const char* text : {"",
                             "31.02.2023",
                             "29.02.2023",
                             "32.01.2023",
                             "0.01.2023",
                             "1.0.2023",
                             "1.13.2023",
                             "1.1.0000",
                             "1.1.10000",
                             "14.12",
                             "14.12.",
                             "14..2023",
                             "14.12.2023.",
                             "14/12/2023",
                             "2023-12-14",
                             "14 .12.2023",
                             "14. 12.2023",
                             "014.12.2023",
                             "14.012.2023",
                             "99999999999999999999.1.2023",
                             "1.1.99999999999999999999",
                             "-1.1.2023",
                             "abc",
                             "14.12.2023 9:05"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ReadDateText(text, 2025));
    }
}

TEST(DateTimeText, ReadsDateTimes) {
    EXPECT_TRUE(Near(ReadDateTimeText("14.12.2023 9:05:00"), k14Dec2023 + TimeAt(9, 5)));
    EXPECT_TRUE(Near(ReadDateTimeText("14.12.2023"), k14Dec2023));
    EXPECT_TRUE(Near(ReadDateTimeText("  14.12.2023   09:05  "), k14Dec2023 + TimeAt(9, 5)));
    EXPECT_TRUE(Near(ReadDateTimeText("14.12.2023\t23:59:59"), k14Dec2023 + TimeAt(23, 59, 59)));
    EXPECT_TRUE(Near(ReadDateTimeText("14.12.23 9:05:00", 2025), k14Dec2023 + TimeAt(9, 5)));
    // Before day 0 the time still counts forwards from the date's midnight.
    EXPECT_TRUE(Near(ReadDateTimeText("29.12.1899 12:00:00"), -1.5));
    // A time alone is that time on day 0, as Delphi's StrToDateTime reads it.
    EXPECT_TRUE(Near(ReadDateTimeText("9:05:00"), TimeAt(9, 5)));
    for (const char* text :
         {"", "14.12.2023 25:00", "14.12.2023 9:05:00:007", "31.02.2023 9:05", "14.12.2023 9:05 x",
          "14.12.20239:05", "14.12.2023x9:05", "9:05:00 14.12.2023", "14.12.2023 9:", "garbage"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ReadDateTimeText(text));
    }
}

TEST(DateTimeText, ReadingGivesBackWhatWasWritten) {
    const double values[] = {k14Dec2023,
                             k14Dec2023 + TimeAt(9, 5),
                             k14Dec2023 + TimeAt(23, 59, 59),
                             k14Dec2023 + TimeAt(0, 0, 1),
                             0,
                             TimeAt(12, 0),
                             -1 - TimeAt(6, 30),
                             -693593,
                             2958465 + TimeAt(23, 59, 59),
                             45351 + TimeAt(12, 34, 56)};
    for (double v : values) {
        SCOPED_TRACE(WriteDateTimeText(v));
        EXPECT_TRUE(Near(ReadDateTimeText(WriteDateTimeText(v)), v));
        EXPECT_TRUE(Near(ReadDateText(WriteDateText(v)), std::trunc(v)));
        EXPECT_TRUE(Near(ReadTimeText(WriteTimeText(v)), std::fabs(v - std::trunc(v))));
    }
    for (int ms = 0; ms < 86'400'000; ms += 3'599'999) {
        const double v = ms / kMsPerDay;
        SCOPED_TRACE(WriteTimeTextMs(v));
        EXPECT_TRUE(Near(ReadTimeTextMs(WriteTimeTextMs(v)), v));
    }
}

}  // namespace
}  // namespace identsrv
