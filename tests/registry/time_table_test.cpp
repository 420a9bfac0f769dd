// Schedules: day rules, time windows and the user application.
#include "registry/TimeTable.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <thread>

#include "platform/LocalTime.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaitFor.h"

namespace identsrv {
namespace {

namespace fs = std::filesystem;

// A local time: 2024-01-07 was a Sunday, so 2024-01-(7 + k) has day of week k for k = 0 to 6.
TSystemTime At(uint16_t day, uint16_t hour = 12, uint16_t minute = 0, uint16_t second = 0,
               uint16_t ms = 0) {
    TSystemTime t;
    t.Year = 2024;
    t.Month = 1;
    t.Day = day;
    // The 70 keeps the left side of % positive for days before the 7th: day 1 gives 64 % 7 = 1, a
    // Monday. Without it the result would be -6, which the cast would turn into 65530.
    t.DayOfWeek = static_cast<uint16_t>((day - 7 + 70) % 7);
    t.Hour = hour;
    t.Minute = minute;
    t.Second = second;
    t.Milliseconds = ms;
    return t;
}

// Exposes the time of the last test.
class TestTimeTable : public TCustomTimeTable {
  public:
    const TSystemTime& LastLocalTime() const { return FLocalTime; }
};

// Counts the running-process tests and answers them as told.
class TestUserApplication : public TUserApplicationTimeTable {
  public:
    bool running = false;
    mutable int runningTests = 0;
    const TSystemTime& LastLocalTime() const { return FLocalTime; }

  protected:
    // Replaces the real process test. The count shows whether Executable got this far or refused
    // earlier; it is mutable because this method is const.
    bool ProgramRunning() const override {
        ++runningTests;
        return running;
    }
};

// An every-day, all-day schedule.
template <typename T>
void AlwaysOn(T& table) {
    // Both the switch and the type matter: with the week rule off, the table reads the days of the
    // month, which are empty by default and match no day. The times are left alone, and their
    // equal defaults mean the whole day.
    table.SetCheckByDayWeek(true);
    table.SetTypeOfDay(ptEveryDay);
}

TEST(TypeOfDay, DisplayTexts) {
    EXPECT_STREQ(TypeOfDayText(ptEveryDay), "Ежедневно");
    EXPECT_STREQ(TypeOfDayText(ptMonday), "По понедельникам");
    EXPECT_STREQ(TypeOfDayText(ptTuesday), "По вторникам");
    EXPECT_STREQ(TypeOfDayText(ptWednesday), "По средам");
    EXPECT_STREQ(TypeOfDayText(ptThursday), "По четвергам");
    EXPECT_STREQ(TypeOfDayText(ptFriDay), "По пятницам");
    EXPECT_STREQ(TypeOfDayText(ptSaturDay), "По субботам");
    EXPECT_STREQ(TypeOfDayText(ptSunday), "По воскресным дням");
    // One past the last type: the answer is an empty text and not a null pointer, which
    // EXPECT_STREQ tells apart.
    EXPECT_STREQ(TypeOfDayText(static_cast<TTypeOfDay>(8)), "");
    // Sunday is 7 here but 0 in DayOfWeek, so the schedule has to translate between the two.
    EXPECT_EQ(ptSunday, 7);
}

TEST(CustomTimeTable, DefaultsAndClear) {
    TestTimeTable table;
    EXPECT_EQ(table.NumsOfMonth(), "");
    EXPECT_EQ(table.TypeOfDay(), ptEveryDay);
    EXPECT_FALSE(table.CheckByDayWeek());
    EXPECT_EQ(table.TimeBefore(), 0);
    EXPECT_EQ(table.TimeAfter(), 0);

    // Each field is moved off its default first, so that one forgotten by Clear shows up below.
    table.SetNumsOfMonth("1...31");
    table.SetTypeOfDay(ptFriDay);
    table.SetCheckByDayWeek(true);
    table.SetTimeBefore(TimeOfDay(8, 0));
    table.SetTimeAfter(TimeOfDay(20, 0));
    EXPECT_EQ(table.TimeBefore(), TimeOfDay(8, 0));
    EXPECT_EQ(table.TimeAfter(), TimeOfDay(20, 0));
    table.Clear();
    EXPECT_EQ(table.NumsOfMonth(), "");
    EXPECT_EQ(table.TypeOfDay(), ptEveryDay);
    EXPECT_FALSE(table.CheckByDayWeek());
    EXPECT_EQ(table.TimeBefore(), 0);
    EXPECT_EQ(table.TimeAfter(), 0);
}

TEST(CustomTimeTable, ClearedScheduleNeverApplies) {
    TestTimeTable table;
    // ptEveryDay is the default type, but it has no effect while the week rule is off. The empty
    // days of the month decide, and they match nothing.
    for (uint16_t day = 1; day <= 31; ++day) EXPECT_FALSE(table.Executable(At(day))) << day;
    // The form without a time reads the clock; the result still does not depend on the date of the
    // run, as no day can match.
    EXPECT_FALSE(table.Executable());
}

TEST(CustomTimeTable, DayOfWeek) {
    TestTimeTable table;
    table.SetCheckByDayWeek(true);
    for (int type = ptEveryDay; type <= ptSunday; ++type) {
        table.SetTypeOfDay(static_cast<TTypeOfDay>(type));
        // The 7th to the 13th is one whole week, from Sunday to Saturday.
        for (uint16_t day = 7; day <= 13; ++day) {
            const TSystemTime now = At(day);
            // Apart from Sunday the type equals DayOfWeek: the 10th has day of week 3 and matches
            // type 3. The 7th has day of week 0 and must match type 7.
            const bool expected = type == ptEveryDay || (now.DayOfWeek == 0 && type == ptSunday) ||
                                  (now.DayOfWeek != 0 && type == now.DayOfWeek);
            EXPECT_EQ(table.Executable(now), expected) << "type " << type << " day " << day;
        }
    }
    // Sundays only.
    table.SetTypeOfDay(ptSunday);
    // Two Sundays, then the Monday after the first and the Saturday before the second.
    EXPECT_TRUE(table.Executable(At(7)));
    EXPECT_TRUE(table.Executable(At(14)));
    EXPECT_FALSE(table.Executable(At(8)));
    EXPECT_FALSE(table.Executable(At(13)));
}

TEST(CustomTimeTable, DaysOfMonth) {
    TestTimeTable table;
    // A range includes both its ends, so 15...19 gives five days and the whole text seven.
    table.SetNumsOfMonth("1,15...19,28");
    const std::set<int> days{1, 15, 16, 17, 18, 19, 28};
    for (uint16_t day = 1; day <= 31; ++day)
        EXPECT_EQ(table.Executable(At(day)), days.count(day) == 1) << day;
    // The week rule is not looked at.
    table.SetTypeOfDay(ptMonday);
    // The 28th is a Sunday, so ptMonday would refuse it if the type were read while the week rule
    // is off.
    EXPECT_TRUE(table.Executable(At(28)));

    table.SetNumsOfMonth("");
    for (uint16_t day = 1; day <= 31; ++day) EXPECT_FALSE(table.Executable(At(day))) << day;
}

TEST(CustomTimeTable, BadDaysOfMonthRaiseTheRangeError) {
    TestTimeTable table;
    // The setter takes any text; the error comes when Executable reads it. The empty item between
    // the commas counts as 0, and it raises the error although day 1 is already matched by the
    // first item.
    table.SetNumsOfMonth("1,,5");
    try {
        table.Executable(At(1));
        FAIL() << "no error";
    } catch (const std::range_error& e) {
        EXPECT_STREQ(e.what(), "Величина 0 вне области допустимых значений [1...65535]");
    }
    table.SetNumsOfMonth("abc");
    EXPECT_THROW(table.Executable(At(1)), std::range_error);
    // The week rule does not read the text.
    table.SetCheckByDayWeek(true);
    // The text is still "abc" here, and the type is the default ptEveryDay.
    EXPECT_TRUE(table.Executable(At(1)));
}

TEST(CustomTimeTable, TimeWindow) {
    TestTimeTable table;
    AlwaysOn(table);
    // TimeBefore is the start of the window and TimeAfter its end: the schedule refuses what lies
    // before the one or after the other.
    table.SetTimeBefore(TimeOfDay(8, 0));
    table.SetTimeAfter(TimeOfDay(20, 0));
    // The start belongs to the window and the end does not, to the millisecond: 08:00:00.000
    // passes and 20:00:00.000 is refused, while 19:59:59.999 still passes.
    EXPECT_FALSE(table.Executable(At(10, 0, 0)));
    EXPECT_FALSE(table.Executable(At(10, 7, 59, 59, 999)));
    EXPECT_TRUE(table.Executable(At(10, 8, 0, 0, 0)));
    EXPECT_TRUE(table.Executable(At(10, 8, 0, 0, 1)));
    EXPECT_TRUE(table.Executable(At(10, 12, 30)));
    EXPECT_TRUE(table.Executable(At(10, 19, 59, 59, 999)));
    EXPECT_FALSE(table.Executable(At(10, 20, 0, 0, 0)));
    EXPECT_FALSE(table.Executable(At(10, 23, 59, 59, 999)));

    // Times computed another way, with their floating-point error, behave the same.
    table.SetTimeBefore(8.0 / 24);
    table.SetTimeAfter(20.0 / 24);
    EXPECT_FALSE(table.Executable(At(10, 7, 59, 59, 999)));
    EXPECT_TRUE(table.Executable(At(10, 8, 0, 0, 0)));
    EXPECT_TRUE(table.Executable(At(10, 19, 59, 59, 999)));
    EXPECT_FALSE(table.Executable(At(10, 20, 0, 0, 0)));
    // A millisecond is about 1.16e-8 of a day, so this bound is 08:00:00.001 with a tiny error.
    // Cutting it down to whole milliseconds would give 08:00:00.000 and let the refused moment
    // below through.
    table.SetTimeBefore(TimeOfDay(8, 0, 0, 1) - 1e-12);
    EXPECT_FALSE(table.Executable(At(10, 8, 0, 0, 0)));
    EXPECT_TRUE(table.Executable(At(10, 8, 0, 0, 1)));
}

TEST(CustomTimeTable, WindowAcrossMidnightNeverApplies) {
    TestTimeTable table;
    AlwaysOn(table);
    // The start is later than the end. Both bounds apply to the same day, and no time is at once
    // at or after 20:00 and before 08:00.
    table.SetTimeBefore(TimeOfDay(20, 0));
    table.SetTimeAfter(TimeOfDay(8, 0));
    for (uint16_t hour = 0; hour < 24; ++hour)
        EXPECT_FALSE(table.Executable(At(10, hour, 0))) << hour;
    // The first and last moments of the window if it did wrap around midnight.
    EXPECT_FALSE(table.Executable(At(10, 20, 0)));
    EXPECT_FALSE(table.Executable(At(10, 7, 59, 59, 999)));
}

TEST(CustomTimeTable, EqualTimesMeanTheWholeDay) {
    TestTimeTable table;
    AlwaysOn(table);
    // With the end excluded, equal bounds would leave an empty window, so they need a rule of
    // their own. The pair at 13:00 shows that the rule is not tied to zero.
    for (const double time : {0.0, TimeOfDay(13, 0)}) {
        table.SetTimeBefore(time);
        table.SetTimeAfter(time);
        EXPECT_TRUE(table.Executable(At(10, 0, 0)));
        EXPECT_TRUE(table.Executable(At(10, 12, 59, 59, 999)));
        EXPECT_TRUE(table.Executable(At(10, 23, 59, 59, 999)));
    }
    // The day rule still counts.
    table.SetCheckByDayWeek(false);
    // The days of the month were not set, so with the week rule off no day matches.
    EXPECT_FALSE(table.Executable(At(10)));
}

TEST(CustomTimeTable, KeepsTheTimeOfTheLastTest) {
    TestTimeTable table;
    // This table has no days set and refuses, yet it keeps the time it was given.
    table.Executable(At(15, 9, 41, 12, 345));
    EXPECT_EQ(table.LastLocalTime().Day, 15);
    EXPECT_EQ(table.LastLocalTime().Hour, 9);
    EXPECT_EQ(table.LastLocalTime().Minute, 41);
    EXPECT_EQ(table.LastLocalTime().Second, 12);
    EXPECT_EQ(table.LastLocalTime().Milliseconds, 345);

    // Without a time: the local time now.
    AlwaysOn(table);
    // Clock readings on both sides of the call bracket the time the table took for itself.
    const TSystemTime before = LocalSystemTime();
    EXPECT_TRUE(table.Executable());
    const TSystemTime after = LocalSystemTime();
    const double last = SystemTimeToDays(table.LastLocalTime());
    EXPECT_LE(SystemTimeToDays(before), last);
    EXPECT_LE(last, SystemTimeToDays(after));
}

TEST(CustomTimeTable, ClearIsVirtual) {
    TUserApplicationTimeTable app;
    TCustomTimeTable& base = app;
    app.SetEnabled(true);
    app.SetExeName("/bin/true");
    app.SetNumsOfMonth("1");
    // Called through the base, Clear must reach the fields of the derived class as well as the
    // inherited days of the month.
    base.Clear();
    EXPECT_FALSE(app.Enabled());
    EXPECT_EQ(app.ExeName(), "");
    EXPECT_EQ(app.NumsOfMonth(), "");
}

TEST(UserApplicationTimeTable, DefaultsAndClear) {
    TUserApplicationTimeTable app;
    EXPECT_FALSE(app.Enabled());
    EXPECT_EQ(app.ExeName(), "");
    EXPECT_EQ(app.ExePath(), "");
    EXPECT_EQ(app.ExeCommand(), "");
    EXPECT_FALSE(app.CheckByDayWeek());

    app.SetEnabled(true);
    app.SetExeName("/bin/true");
    app.SetExePath("/tmp");
    app.SetExeCommand("-x");
    app.SetCheckByDayWeek(true);
    app.SetTimeAfter(0.5);
    app.Clear();
    EXPECT_FALSE(app.Enabled());
    EXPECT_EQ(app.ExeName(), "");
    EXPECT_EQ(app.ExePath(), "");
    EXPECT_EQ(app.ExeCommand(), "");
    EXPECT_FALSE(app.CheckByDayWeek());
    EXPECT_EQ(app.TimeAfter(), 0);
}

// The order is: enabled, program name, file, running process, schedule. The count of process tests
// and the stored time show how far each call got before it refused.
TEST(UserApplicationTimeTable, TestsInOrder) {
    test::TempFolder folder("timetable");
    const fs::path program = folder.path() / "программа";
    // The unnamed stream closes at the end of this statement, so the file is complete before its
    // rights are set and it is tested.
    std::ofstream(program) << "#!/bin/sh\n";
    fs::permissions(program, fs::perms::owner_all);

    TestUserApplication app;
    AlwaysOn(app);
    const TSystemTime now = At(10);

    // Not enabled: nothing else is tested.
    app.SetExeName(program.string());
    EXPECT_FALSE(app.Executable(now));
    EXPECT_EQ(app.runningTests, 0);
    // Still the default day and not 10, so the schedule was not consulted.
    EXPECT_EQ(app.LastLocalTime().Day, TSystemTime{}.Day);

    // No program.
    app.SetEnabled(true);
    app.SetExeName("");
    EXPECT_FALSE(app.Executable(now));
    EXPECT_EQ(app.runningTests, 0);

    // A missing file is never started.
    app.SetExeName((folder.path() / "нет такой").string());
    EXPECT_FALSE(app.Executable(now));
    EXPECT_EQ(app.runningTests, 0);
    // Nor a folder.
    app.SetExeName(folder.path().string());
    EXPECT_FALSE(app.Executable(now));
    EXPECT_EQ(app.runningTests, 0);

    // Running already.
    app.SetExeName(program.string());
    app.running = true;
    EXPECT_FALSE(app.Executable(now));
    // The first call to get as far as the process test, since the program file exists now.
    EXPECT_EQ(app.runningTests, 1);
    EXPECT_EQ(app.LastLocalTime().Day, TSystemTime{}.Day);  // the schedule was not read

    // Everything holds.
    app.running = false;
    EXPECT_TRUE(app.Executable(now));
    EXPECT_EQ(app.runningTests, 2);
    EXPECT_EQ(app.LastLocalTime().Day, 10);

    // The schedule decides last.
    app.SetCheckByDayWeek(false);
    // The days of the month now name the 11th: the 10th is refused, and the same program passes a
    // day later.
    app.SetNumsOfMonth("11");
    EXPECT_FALSE(app.Executable(now));
    EXPECT_TRUE(app.Executable(At(11)));

    // A link is followed to its target.
    const fs::path link = folder.path() / "ссылка";
    fs::create_symlink(program, link);
    app.SetExeName(link.string());
    EXPECT_TRUE(app.Executable(At(11)));
    const fs::path broken = folder.path() / "битая ссылка";
    fs::create_symlink(folder.path() / "нет такой", broken);
    app.SetExeName(broken.string());
    // The link itself exists but its target does not, so it counts as a missing file.
    EXPECT_FALSE(app.Executable(At(11)));
}

TEST(UserApplicationTimeTable, RunningProgramIsNotStartedAgain) {
    // This test program itself runs.
    TUserApplicationTimeTable app;
    AlwaysOn(app);
    app.SetEnabled(true);
    // On Linux this link leads to the executable of the calling process. The other conditions
    // hold, so the refusal must come from the process test.
    app.SetExeName(fs::read_symlink("/proc/self/exe").string());
    EXPECT_FALSE(app.Executable(At(10)));
    // Nor from another folder under the same file name: a copy elsewhere.
    test::TempFolder folder("timetable");
    // The copy has not been started itself. Its refusal shows that running programs are matched by
    // file name and not by full path.
    const fs::path copy = folder.path() / fs::path(app.ExeName()).filename();
    fs::copy_file(app.ExeName(), copy);
    app.SetExeName(copy.string());
    EXPECT_FALSE(app.Executable(At(10)));
}

TEST(UserApplicationTimeTable, ExecuteStartsTheProgram) {
    test::TempFolder folder("timetable");
    const fs::path work = folder.path() / "рабочая папка";
    fs::create_directories(work);
    const fs::path program = folder.path() / "запуск.sh";
    // The script writes to a temporary name and renames it, so the wait below cannot see a
    // half-written file. The relative names also show that the program was started in the folder
    // set by SetExePath.
    std::ofstream(program) << "#!/bin/sh\nprintf '%s|' \"$@\" > out.tmp && mv out.tmp out.txt\n";
    fs::permissions(program, fs::perms::owner_all);

    TUserApplicationTimeTable app;
    AlwaysOn(app);
    app.SetEnabled(true);
    app.SetExeName(program.string());
    app.SetExePath(work.string());
    // Quotes join words into one argument, and the semicolon arrives as an argument of its own; a
    // shell would have taken it as the end of the command.
    app.SetExeCommand("one 'two words' ;");
    ASSERT_TRUE(app.Executable(At(10)));
    const TLaunchResult result = app.Execute();
    ASSERT_TRUE(result.Started) << result.Message;
    // The file appears some time after Execute returns, so the test polls for it.
    ASSERT_TRUE(test::WaitFor([&] { return fs::exists(work / "out.txt"); }));
    std::ifstream in(work / "out.txt");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "one|two words|;|");
}

// The application is neither enabled nor scheduled: Execute does not ask for that and tries to
// start the file. Failure comes back in the result, with -1 as the process id and the file name
// and reason in the message.
TEST(UserApplicationTimeTable, ExecuteReportsAMissingFile) {
    test::TempFolder folder("timetable");
    TUserApplicationTimeTable app;
    app.SetExeName((folder.path() / "нет такой").string());
    const TLaunchResult result = app.Execute();
    EXPECT_FALSE(result.Started);
    EXPECT_EQ(result.Pid, -1);
    EXPECT_NE(result.Message.find("нет такой"), std::string::npos) << result.Message;
    EXPECT_NE(result.Message.find("файл не найден"), std::string::npos) << result.Message;
}

}  // namespace
}  // namespace identsrv
