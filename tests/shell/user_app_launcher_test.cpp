// The user application's schedule on the one-second tick: what the event log is told when the
// application cannot be started and when the schedule's days of the month do not read.
#include <gtest/gtest.h>

#include <string>

#include "platform/SafeFile.h"
#include "registry/LogBoxPost.h"
#include "shell/UserAppLauncher.h"
#include "tests/registry/object_test_support.h"
#include "tests/support/TempFolder.h"

namespace identsrv {
namespace {

class UserAppLauncherTest : public test::RegistryTest {
  protected:
    // A schedule due all day every day of the month, for a file that exists but cannot be run.
    void SetUp() override {
        WriteFileAtomically(Program, "not a program");
        Schedule.SetEnabled(true);
        Schedule.SetExeName(Program.string());
        Schedule.SetNumsOfMonth("1...31");
    }
    // Runs the ticks of checks checks.
    void Check(int checks) {
        for (uint32_t i = 0; i < checks * TUserAppLauncher::kTicksPerCheck; ++i) Launcher.OnTick();
    }

    test::TempFolder Folder{"userapp"};
    const std::filesystem::path Program = Folder.path() / "report.sh";
    TUserApplicationTimeTable Schedule;
    TUserAppLauncher Launcher{Schedule};
};

// The outcome of a launch is looked at: a failure is no silent success.
TEST_F(UserAppLauncherTest, ALaunchThatFailsIsReportedAtEachCheck) {
    Check(2);
    const auto errors = LogBox->OfType(lbError);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].Text.find(Program.filename().string()), std::string::npos)
        << errors[0].Text;
}

// Days of the month that do not read are told once for each text, not every sixteen seconds.
TEST_F(UserAppLauncherTest, DaysOfTheMonthThatDoNotReadAreReportedOnceForEachText) {
    for (const char* days : {"1,x", "1,x", "x2"}) {
        Schedule.SetNumsOfMonth(days);
        Check(3);
    }
    const auto errors = LogBox->OfType(lbError);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].Text.find("дни месяца \"1,x\""), std::string::npos) << errors[0].Text;
    EXPECT_NE(errors[1].Text.find("дни месяца \"x2\""), std::string::npos) << errors[1].Text;
}

}  // namespace
}  // namespace identsrv
