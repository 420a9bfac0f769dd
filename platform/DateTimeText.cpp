#include "platform/DateTimeText.h"
#include "platform/TextForms.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <utility>

#include "platform/LocalTime.h"

namespace identsrv {

namespace {

// Day counts beyond this are far outside the years 1 to 9999; they are refused before any
// conversion so that no integer conversion can overflow.
constexpr double kDayLimit = 4'000'000.0;

bool IsBlank(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x01 && u <= 0x20;
}

// The broken-down time of a value with a date in the years 1 to 9999.
std::optional<TSystemTime> DateOf(double days) {
    if (!std::isfinite(days) || std::fabs(days) > kDayLimit) return std::nullopt;
    const TSystemTime t = DaysToSystemTime(days);
    if (t.Year < 1 || t.Year > 9999) return std::nullopt;
    return t;
}

// The broken-down time of day of a value, whatever its date.
std::optional<TSystemTime> TimeOf(double days) {
    if (!std::isfinite(days)) return std::nullopt;
    return DaysToSystemTime(std::fmod(days, 1.0));
}

// Numbers in decimal joined by separator, each with leading zeros up to its width in digits.
std::string JoinDecimals(char separator,
                         std::initializer_list<std::pair<unsigned, size_t>> numbers) {
    std::string text;
    for (auto [value, width] : numbers) {
        if (!text.empty()) text += separator;
        char digits[16];
        size_t n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (n < width) digits[n++] = '0';
        while (n > 0) text += digits[--n];
    }
    return text;
}

// "H:MM:SS".
std::string FormatTime(const TSystemTime& t) {
    return JoinDecimals(':', {{t.Hour, 1}, {t.Minute, 2}, {t.Second, 2}});
}

// "DD.MM.YYYY".
std::string FormatDate(const TSystemTime& t) {
    return JoinDecimals('.', {{t.Day, 2}, {t.Month, 2}, {t.Year, 4}});
}

// A cursor over a trimmed text.
struct Scanner {
    std::string_view s;
    size_t p = 0;

    bool AtEnd() const { return p == s.size(); }

    bool Take(char c) {
        if (p < s.size() && s[p] == c) {
            ++p;
            return true;
        }
        return false;
    }

    // A number of one to maxDigits decimal digits, not followed by another digit.
    std::optional<int> Number(int maxDigits, int* digitCount = nullptr) {
        int value = 0;
        int n = 0;
        while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
            if (++n > maxDigits) return std::nullopt;
            value = value * 10 + (s[p] - '0');
            ++p;
        }
        if (n == 0) return std::nullopt;
        if (digitCount) *digitCount = n;
        return value;
    }

    bool SkipBlanks() {
        const size_t start = p;
        while (p < s.size() && IsBlank(s[p])) ++p;
        return p > start;
    }
};

// H[:m[:s[:z]]] (the milliseconds only when allowMs), fields checked; fills hour to milliseconds.
bool ScanTime(Scanner& in, bool allowMs, TSystemTime& t) {
    const auto hour = in.Number(2);
    if (!hour || *hour > 23) return false;
    t.Hour = static_cast<uint16_t>(*hour);
    t.Minute = t.Second = t.Milliseconds = 0;
    if (!in.Take(':')) return true;
    const auto minute = in.Number(2);
    if (!minute || *minute > 59) return false;
    t.Minute = static_cast<uint16_t>(*minute);
    if (!in.Take(':')) return true;
    const auto second = in.Number(2);
    if (!second || *second > 59) return false;
    t.Second = static_cast<uint16_t>(*second);
    if (!allowMs || !in.Take(':')) return true;
    const auto ms = in.Number(3);
    if (!ms) return false;
    t.Milliseconds = static_cast<uint16_t>(*ms);
    return true;
}

int FullYear(int year, int digits, int currentYear) {
    if (digits > 2) return year;
    if (currentYear < 1 || currentYear > 9999) currentYear = LocalSystemTime().Year;
    const int base = currentYear - 50;
    year += base / 100 * 100;
    if (year < base) year += 100;
    return year;
}

// d.M.y with a valid calendar date in the years 1 to 9999; fills year, month and day.
bool ScanDate(Scanner& in, int currentYear, TSystemTime& t) {
    const auto day = in.Number(2);
    if (!day || !in.Take('.')) return false;
    const auto month = in.Number(2);
    if (!month || !in.Take('.')) return false;
    int digits = 0;
    const auto year = in.Number(4, &digits);
    if (!year) return false;
    const int fullYear = FullYear(*year, digits, currentYear);
    if (fullYear < 1 || fullYear > 9999) return false;
    const std::chrono::year_month_day ymd{std::chrono::year{fullYear},
                                          std::chrono::month{static_cast<unsigned>(*month)},
                                          std::chrono::day{static_cast<unsigned>(*day)}};
    if (!ymd.ok()) return false;
    t.Year = static_cast<uint16_t>(fullYear);
    t.Month = static_cast<uint16_t>(*month);
    t.Day = static_cast<uint16_t>(*day);
    return true;
}

std::optional<double> ReadTime(std::string_view text, bool allowMs) {
    Scanner in{TrimBlanks(text)};
    TSystemTime t;
    if (!ScanTime(in, allowMs, t) || !in.AtEnd()) return std::nullopt;
    return TimeOfDay(t.Hour, t.Minute, t.Second, t.Milliseconds);
}

}  // namespace

std::string WriteTimeText(double days) {
    const auto t = TimeOf(days);
    return t ? FormatTime(*t) : std::string();
}

std::string WriteTimeTextMs(double days) {
    const auto t = TimeOf(days);
    if (!t) return {};
    char ms[16];
    std::snprintf(ms, sizeof ms, ":%03u", unsigned{t->Milliseconds});
    return FormatTime(*t) + ms;
}

std::string WriteDateText(double days) {
    const auto t = DateOf(days);
    return t ? FormatDate(*t) : std::string();
}

std::string WriteDateTimeText(double days) {
    const auto t = DateOf(days);
    if (!t) return {};
    if (t->Hour == 0 && t->Minute == 0 && t->Second == 0 && t->Milliseconds == 0)
        return FormatDate(*t);
    return FormatDate(*t) + ' ' + FormatTime(*t);
}

std::optional<double> ReadTimeText(std::string_view text) {
    return ReadTime(text, false);
}

std::optional<double> ReadTimeTextMs(std::string_view text) {
    return ReadTime(text, true);
}

std::optional<double> ReadDateText(std::string_view text, int currentYear) {
    Scanner in{TrimBlanks(text)};
    TSystemTime t;
    if (!ScanDate(in, currentYear, t) || !in.AtEnd()) return std::nullopt;
    return SystemTimeToDays(t);
}

std::optional<double> ReadDateTimeText(std::string_view text, int currentYear) {
    Scanner in{TrimBlanks(text)};
    TSystemTime t;
    if (!ScanDate(in, currentYear, t)) {
        // Delphi's StrToDateTime: a time of day alone is that time on day 0.
        return ReadTimeText(text);
    }
    if (!in.AtEnd()) {
        if (!in.SkipBlanks() || !ScanTime(in, false, t) || !in.AtEnd()) return std::nullopt;
    }
    return SystemTimeToDays(t);
}

}  // namespace identsrv
