// Schedules: on which days (by day of the week or by days of the month) and in which
// time window of the day a rule applies; the schedule of the user application adds the program
// to launch.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/LocalTime.h"
#include "platform/Process.h"

namespace identsrv {

enum TTypeOfDay : uint8_t {
    ptEveryDay = 0,
    ptMonday = 1,
    ptTuesday = 2,
    ptWednesday = 3,
    ptThursday = 4,
    ptFriDay = 5,
    ptSaturDay = 6,
    ptSunday = 7,
};

// The display texts of the day list (resource text 65078), one per value in value order.
extern const std::array<const char*, 8> kTypeOfDayTexts;
// The display text of a value; empty for a value outside the enumeration.
const char* TypeOfDayText(TTypeOfDay value);

class TCustomTimeTable {
  public:
    // Create: then Clear.
    TCustomTimeTable() { TCustomTimeTable::Clear(); }
    virtual ~TCustomTimeTable() = default;
    TCustomTimeTable(const TCustomTimeTable&) = default;
    TCustomTimeTable& operator=(const TCustomTimeTable&) = default;

    // NumsOfMonth empty, TypeOfDay ptEveryDay, CheckByDayWeek false, both times 0; a cleared
    // schedule never applies.
    virtual void Clear();

    // Whether the schedule applies at the local time now (stored in FLocalTime): the day rule,
    // then the time window [TimeBefore, TimeAfter), compared in whole milliseconds; equal times
    // mean the whole day. A NumsOfMonth text that does not parse raises the integer list's range
    // error.
    bool Executable() { return Executable(LocalSystemTime()); }
    // The same at the given local time.
    virtual bool Executable(const TSystemTime& now);

    const std::string& NumsOfMonth() const { return FNumsOfMonth; }
    void SetNumsOfMonth(const std::string& value) { FNumsOfMonth = value; }
    TTypeOfDay TypeOfDay() const { return FTypeOfDay; }
    void SetTypeOfDay(TTypeOfDay value) { FTypeOfDay = value; }
    bool CheckByDayWeek() const { return FCheckByDayWeek; }
    void SetCheckByDayWeek(bool value) { FCheckByDayWeek = value; }
    // End of the time window (exclusive), a fraction of a day.
    double TimeAfter() const { return FTimeAfter; }
    void SetTimeAfter(double value) { FTimeAfter = value; }
    // Start of the time window (inclusive), a fraction of a day.
    double TimeBefore() const { return FTimeBefore; }
    void SetTimeBefore(double value) { FTimeBefore = value; }

  protected:
    std::string FNumsOfMonth;
    TTypeOfDay FTypeOfDay = ptEveryDay;
    bool FCheckByDayWeek = false;
    double FTimeAfter = 0;
    double FTimeBefore = 0;
    // The local time read by the last Executable.
    TSystemTime FLocalTime;
};

class TUserApplicationTimeTable : public TCustomTimeTable {
  public:
    TUserApplicationTimeTable() { TUserApplicationTimeTable::Clear(); }

    // The base Clear, then Enabled false and the three texts empty.
    void Clear() override;

    // True only when, tested in this order: Enabled; ExeName is not empty; the file ExeName
    // exists (a link followed to its target) and is not a folder; no running process has that
    // program (IsProgramRunning); the base Executable.
    using TCustomTimeTable::Executable;
    bool Executable(const TSystemTime& now) override;

    // Launches ExeName with the parameters ExeCommand in the working folder ExePath
    // (LaunchProgram); a failure comes back in the result.
    TLaunchResult Execute() const;

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value) { FEnabled = value; }
    const std::string& ExeName() const { return FExeName; }
    void SetExeName(const std::string& value) { FExeName = value; }
    const std::string& ExePath() const { return FExePath; }
    void SetExePath(const std::string& value) { FExePath = value; }
    const std::string& ExeCommand() const { return FExeCommand; }
    void SetExeCommand(const std::string& value) { FExeCommand = value; }

  protected:
    // The running-process test; a seam for tests.
    virtual bool ProgramRunning() const { return IsProgramRunning(FExeName); }

  private:
    bool FEnabled = false;
    std::string FExeName;
    std::string FExePath;
    std::string FExeCommand;
};

}  // namespace identsrv
