// Date and time texts in the formats of the Russian Windows user locale, which the project file,
// the phone books, the schedules and the log lists use: time of day "9:05:00" (H:mm:ss, hours
// without a leading zero), date "14.12.2023" (dd.MM.yyyy), date-time "14.12.2023 9:05:00"
// (a date-time at exactly midnight is the date alone), and the log lists' time text with
// milliseconds "9:05:00:007".
//
// Values are local date-times as days since 30.12.1899 in a double (platform/LocalTime.h). The
// writers take the time of day rounded to milliseconds (as DaysToSystemTime does) and drop the
// milliseconds they do not show. A writer gives an empty text for a value that is not finite or,
// when it writes a date, for a date outside the years 1 to 9999.
//
// The readers return nullopt for anything that is not a valid date or time. They accept what the
// writers write and also: blanks and control characters (U+0001 to U+0020) around the text;
// one-digit and two-digit day, month, hour, minute and second; a time without seconds ("9:05")
// or without minutes ("9"), as Delphi's StrToTime does; one or more blanks between the date and
// the time. They do not accept blanks inside the date or the time, other separators, AM/PM,
// more than two digits in a day, month, hour, minute or second, or more than four in a year.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace identsrv {

// "9:05:00": the time of day of a value (its date part is ignored).
std::string WriteTimeText(double days);
// "9:05:00:007": the time text, ":" and the milliseconds with three digits.
std::string WriteTimeTextMs(double days);
// "14.12.2023": the date of a value.
std::string WriteDateText(double days);
// "14.12.2023 9:05:00", or "14.12.2023" when the time of day is exactly midnight.
std::string WriteDateTimeText(double days);

// A time of day ("9:05:00", "9:05", "09:05:00", "9") as a fraction of a day, 0 <= t < 1. Hours
// 0 to 23, minutes and seconds 0 to 59.
std::optional<double> ReadTimeText(std::string_view text);
// A time of day with optional milliseconds ("9:05:00:007", also "9:05:00", "9:05"): the
// milliseconds have one to three digits and count as a number of milliseconds (":7" is 7 ms).
std::optional<double> ReadTimeTextMs(std::string_view text);

// A date "d.M.y" as days. A year of one or two digits is read as Delphi does with its default
// century window of 50 years: the year ending in those digits from currentYear - 50 to
// currentYear + 49 (in 2025: 75 is 1975, 74 is 2074). A year of three or four digits is taken
// as it is; years 1 to 9999. A currentYear outside 1 to 9999 (the default 0) takes the year of
// the local clock.
std::optional<double> ReadDateText(std::string_view text, int currentYear = 0);
// A date-time: a date as ReadDateText reads it, optionally followed by blanks and a time of day
// as ReadTimeText reads it; or, as in Delphi's StrToDateTime, a time of day alone, which is that
// time on 30.12.1899 (day 0).
std::optional<double> ReadDateTimeText(std::string_view text, int currentYear = 0);

}  // namespace identsrv
