// The server parameters without a window: the fields made from the project and taken back with
// their fallbacks, the checks of "Применить", the enabling rules, the exception addresses, the
// page tree of "options.txt" and the command's refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "console/model/AccessRefusal.h"
#include "console/model/ConsoleHost.h"
#include "console/model/ConsoleModel.h"
#include "console/model/ServerConsoleCommands.h"
#include "console/model/forms/GroupObjConfigForm.h"
#include "console/model/forms/OptionsTree.h"
#include "console/model/forms/ServerParamsForm.h"
#include "platform/DateTimeText.h"
#include "project/ProjectFile.h"
#include "project/Settings.h"
#include "registry/LogBoxPost.h"
#include "registry/Registry.h"
#include "server/ContextInfo.h"
#include "server/ServerController.h"
#include "server/UserDataMessenger.h"
#include "tests/support/RecordingLogBox.h"
#include "tests/support/TempFolder.h"

namespace identsrv {
namespace {

namespace fs = std::filesystem;

// Checks the server parameters dialog's logic without its widgets. A form made from a project by
// Of holds its values as editable text; Validate returns a refusal or nothing, and Apply reads the
// text back into a project. The first tests send values round that trip and through its fallbacks
// and limits, then come the small helpers for addresses, ports and times. The later tests read the
// page tree from a file in a temporary folder and call the command object, which asks for the
// administrator level before it opens anything. There the project, controller and a counting host
// are shared through references, so a test sets the level on the project first and then looks at
// what the commands changed.
void WriteOptionsFile(const fs::path& file, const std::string& bytes) {
    // Binary mode keeps "\r\n" and odd bytes as given on any platform. The temporary stream closes
    // at the end of the statement, so the file is complete before a test reads it.
    std::ofstream(file, std::ios::binary) << bytes;
}

// Seven entries in eight lines: the empty line gives none, and the leading tab puts "Общие
// параметры" one level below the entry before it.
constexpr const char* kSevenPages =
    "Проект\r\nПорты TCP/IP\r\n\tОбщие параметры\r\nПараметры дозвона\r\n\r\n"
    "Фрейм-монитор и лог\r\nПриложение пользователя\r\nИсключения\r\n";

class ServerParamsFormTest : public ::testing::Test {
  protected:
    // Members are built in this order and destroyed in reverse, so the recording box is in place
    // before the registry and project exist and until they are gone. It is shared because a test
    // reads its counts while it is installed.
    const std::shared_ptr<test::TRecordingLogBox> Box = std::make_shared<test::TRecordingLogBox>();
    TLogBoxInstallation BoxInstallation{Box};
    TRegistryLifetime Registry;
    TCSRProjectFile Project;
};

TEST_F(ServerParamsFormTest, FieldsShownAreTakenBackUnchanged) {
    Project.IpInterface = "127.0.0.1";
    Project.ExternalListGSM = TIntList("5001,5003..5010");
    Project.ExternalListEth = TIntList("6001");
    Project.BeginWithUnknown = 7000;
    Project.BeginWithUnknownCount = 20;
    Project.ManagerEnabled = true;
    Project.ManagerPort = 7100;
    Project.ServerReadTimeOut = 9000;
    Project.ModemWaitAnswer = 30000;
    Project.BrushingColor = 0x00FF8040;
    Project.AutoCallEnabled = true;
    // The project holds 60000 for each unit the form shows, so 600000 appears as "10" and is
    // multiplied back by Apply.
    Project.AutoCallInterval = 10 * 60000;
    Project.MaxLogCount = 500;
    Project.MaxFrameCount = 700;
    Project.WriteWithCompress = true;
    Project.SortData = true;
    Project.UserAppTimeTable.SetEnabled(true);
    Project.UserAppTimeTable.SetExeName("/usr/bin/true");
    Project.UserAppTimeTable.SetTimeBefore(*ReadTimeText("9:05"));
    Project.UserAppTimeTable.SetTimeAfter(*ReadTimeText("17:30"));
    Project.UserAppTimeTable.SetTypeOfDay(ptFriDay);
    Project.ExceptionIpList = "10.0.0.1,10.0.0.2";
    Project.ExceptionPortList = "1024..1029";

    const TServerParamsForm form = TServerParamsForm::Of(Project, true);
    // The check box is the inverse of WriteWithCompress: a project written compressed shows the
    // text format unchecked.
    EXPECT_FALSE(form.Project.TextFormat);
    EXPECT_EQ(form.AutoCall.AutoCallInterval, "10");
    EXPECT_EQ(form.UserApp.TimeBefore, "09:05");
    EXPECT_EQ(form.UserApp.TimeAfter, "17:30");
    // The project's comma-separated text is split into list rows here; Apply joins them again, as
    // the last checks show.
    EXPECT_EQ(form.Exceptions.Addresses, (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
    EXPECT_FALSE(form.Validate());

    // A second, fresh project is the target, so the values set above can reach it through the form
    // alone and not be left over from the source.
    TCSRProjectFile other;
    form.Apply(other);
    EXPECT_EQ(TServerParamsForm::Of(other, true).Ports, form.Ports);
    EXPECT_EQ(other.ExternalListGSM.ResultString(), Project.ExternalListGSM.ResultString());
    EXPECT_EQ(other.ServerReadTimeOut, 9000u);
    EXPECT_EQ(other.AutoCallInterval, 10u * 60000);
    EXPECT_TRUE(other.AutoCallEnabled);
    EXPECT_TRUE(other.WriteWithCompress);
    EXPECT_EQ(other.BrushingColor, 0x00FF8040);
    EXPECT_EQ(other.UserAppTimeTable.TypeOfDay(), ptFriDay);
    EXPECT_EQ(other.ExceptionIpList, "10.0.0.1,10.0.0.2");
    EXPECT_EQ(other.ExceptionPortList, "1024..1029");
}

// A number field that is no number takes its fallback, and nothing is reported.
TEST_F(ServerParamsFormTest, NumbersThatCannotBeReadTakeTheirFallbacks) {
    // Type edits the form and Taken reads the project field that the edit ends in. The wide
    // int64_t lets signed and unsigned fields share one expected column.
    struct TCase {
        const char* Field;
        std::function<void(TServerParamsForm&)> Type;
        std::function<int64_t(const TCSRProjectFile&)> Taken;
        int64_t Expected;
    };
    // The fallback belongs to the field: 12000 and 15000 for the time-outs, 300 for the row
    // counts, 5 minutes for the interval, 0 for the ports. "1e3" counts as unreadable, not as
    // 1000, while blanks around " 4000 " are dropped.
    const std::vector<TCase> cases = {
        {"identification time-out", [](auto& f) { f.General.ServerReadTimeOut = "abc"; },
         [](const auto& p) { return p.ServerReadTimeOut; }, 12000},
        {"modem time-out", [](auto& f) { f.General.ModemWaitAnswer = ""; },
         [](const auto& p) { return p.ModemWaitAnswer; }, 15000},
        {"log rows", [](auto& f) { f.LogSizes.MaxLogCount = "x"; },
         [](const auto& p) { return p.MaxLogCount; }, 300},
        {"frame rows", [](auto& f) { f.LogSizes.MaxFrameCount = "1e3"; },
         [](const auto& p) { return p.MaxFrameCount; }, 300},
        {"autocall interval", [](auto& f) { f.AutoCall.AutoCallInterval = "пять"; },
         [](const auto& p) { return p.AutoCallInterval; }, 5 * 60000},
        {"first unknown port", [](auto& f) { f.Ports.BeginWithUnknown = "?"; },
         [](const auto& p) { return p.BeginWithUnknown; }, 0},
        {"unknown port count", [](auto& f) { f.Ports.BeginWithUnknownCount = "many"; },
         [](const auto& p) { return p.BeginWithUnknownCount; }, 0},
        {"manager port while off",
         [](auto& f) {
             // The port falls back to 0, which passes because the manager is off. With the manager
             // on, the same kind of text is refused in the next test, since 0 lies outside
             // 1...65535.
             f.Ports.ManagerEnabled = false;
             f.Ports.ManagerPort = "none";
         },
         [](const auto& p) { return p.ManagerPort; }, 0},
        {"blanks around a number", [](auto& f) { f.General.ServerReadTimeOut = " 4000 "; },
         [](const auto& p) { return p.ServerReadTimeOut; }, 4000},
    };
    for (const TCase& c : cases) {
        // A new form and a new target for each case keep one case's typing from reaching the next.
        TServerParamsForm form = TServerParamsForm::Of(Project, true);
        c.Type(form);
        EXPECT_FALSE(form.Validate()) << c.Field;
        TCSRProjectFile taken;
        form.Apply(taken);
        EXPECT_EQ(c.Taken(taken), c.Expected) << c.Field;
    }
}

// A value the project cannot hold never reaches it: "Применить" shows why.
TEST_F(ServerParamsFormTest, ValuesTheProjectCannotHoldAreRefused) {
    // An empty Refusal means that the case must be refused but its wording is not compared.
    struct TCase {
        const char* Field;
        std::function<void(TServerParamsForm&)> Type;
        const char* Refusal;
    };
    // The upper limits follow from 32-bit fields: 4294967296 is one more than an unsigned field
    // holds. For the interval, 71582 * 60000 = 4294920000 still fits, but 71583 * 60000 =
    // 4294980000 does not.
    const std::vector<TCase> cases = {
        {"GSM list", [](auto& f) { f.Ports.ExternalListGSM = "5001,abc"; }, ""},
        {"Ethernet list", [](auto& f) { f.Ports.ExternalListEth = "70000"; }, ""},
        {"excepted ports", [](auto& f) { f.Exceptions.ExceptionPortList = "1024,q"; }, ""},
        {"days of the month", [](auto& f) { f.UserApp.NumsOfMonth = "1,,q"; }, ""},
        {"manager port while on",
         [](auto& f) {
             f.Ports.ManagerEnabled = true;
             f.Ports.ManagerPort = "x";
         },
         "Величина 0 вне области допустимых значений [1...65535]"},
        {"identification time-out 0", [](auto& f) { f.General.ServerReadTimeOut = "0"; },
         "Величина 0 вне области допустимых значений [1...4294967295]"},
        {"modem time-out too long", [](auto& f) { f.General.ModemWaitAnswer = "4294967296"; },
         "Величина 4294967296 вне области допустимых значений [1...4294967295]"},
        {"negative interval", [](auto& f) { f.AutoCall.AutoCallInterval = "-1"; },
         "Величина -1 вне области допустимых значений [0...71582]"},
        {"unknown pool past the last port",
         [](auto& f) {
             // Ten ports from 65530 would end at 65539, beyond 65535. Both numbers are valid
             // alone, so the check has to look at them together.
             f.Ports.BeginWithUnknown = "65530";
             f.Ports.BeginWithUnknownCount = "10";
         },
         ""},
        {"negative log rows", [](auto& f) { f.LogSizes.MaxLogCount = "-5"; },
         "Величина -5 вне области допустимых значений [0...2147483647]"},
    };
    for (const TCase& c : cases) {
        TServerParamsForm form = TServerParamsForm::Of(Project, true);
        c.Type(form);
        const auto refusal = form.Validate();
        // Stops the test here when there is no refusal, because the text is dereferenced below.
        ASSERT_TRUE(refusal) << c.Field;
        if (*c.Refusal) {
            EXPECT_EQ(*refusal, c.Refusal) << c.Field;
        }
        // Apply must refuse by itself, even if a caller skips Validate, and must do so before it
        // writes: the project is not marked changed and its GSM list stays as it was.
        TCSRProjectFile untouched;
        const std::string before = TServerParamsForm::Of(untouched, true).Ports.ExternalListGSM;
        EXPECT_THROW(form.Apply(untouched), std::invalid_argument) << c.Field;
        EXPECT_FALSE(untouched.ChangeData()) << c.Field;
        EXPECT_EQ(TServerParamsForm::Of(untouched, true).Ports.ExternalListGSM, before);
    }
}

TEST_F(ServerParamsFormTest, AnIntervalShownAsZeroTurnsAutocallOff) {
    Project.AutoCallEnabled = true;
    // Half a minute: 30000 / 60000 is cut to 0 when shown. Apply then takes the shown "0"
    // literally, which loses the stored interval and switches autocall off although the user
    // edited nothing.
    Project.AutoCallInterval = 30000;
    const TServerParamsForm form = TServerParamsForm::Of(Project, true);
    EXPECT_EQ(form.AutoCall.AutoCallInterval, "0");
    form.Apply(Project);
    EXPECT_EQ(Project.AutoCallInterval, 0u);
    EXPECT_FALSE(Project.AutoCallEnabled);
}

TEST_F(ServerParamsFormTest, ApplyingTurnsTrafficOffAndMarksTheProjectChanged) {
    Project.TrafficEnabled = true;
    // No field is edited between Of and Apply, so switching traffic off and marking the change
    // come from applying itself. The single lbProjectChanged post covers the whole form, not one
    // post per field.
    TServerParamsForm::Of(Project, true).Apply(Project);
    EXPECT_FALSE(Project.TrafficEnabled);
    EXPECT_TRUE(Project.ChangeData());
    EXPECT_EQ(Box->Count(lbProjectChanged), 1u);
}

TEST_F(ServerParamsFormTest, UncheckingTheTextFormatCompressesTheNextWrite) {
    // The comparison below needs an uncompressed start; otherwise plain would already be
    // compressed data.
    ASSERT_FALSE(Project.WriteWithCompress);
    const std::string plain = Project.ProjectData();
    TServerParamsForm form = TServerParamsForm::Of(Project, true);
    EXPECT_TRUE(form.Project.TextFormat);
    form.Project.TextFormat = false;
    form.Apply(Project);
    const std::string written = Project.ProjectData();
    ASSERT_FALSE(written.empty());
    // 0x78 is the usual first byte of a zlib stream with a 32 KB window, so this tells compressed
    // output from text without unpacking it.
    EXPECT_EQ(static_cast<unsigned char>(written[0]), 0x78);
    EXPECT_NE(written, plain);
}

TEST_F(ServerParamsFormTest, EnablingRules) {
    // Enabled and ByDayWeek are the inputs, the second row holds the three expected answers.
    struct TCase {
        bool Enabled, ByDayWeek;
        bool Fields, DayList, NumsOfMonth;
    };
    // All four input pairs. The day list needs both switches on, and the month numbers close just
    // for that pair, so they stay open even while the page is disabled.
    for (const TCase c :
         {TCase{false, false, false, false, true}, TCase{false, true, false, false, true},
          TCase{true, false, true, false, true}, TCase{true, true, true, true, false}}) {
        TUserAppPage page;
        page.Enabled = c.Enabled;
        page.CheckByDayWeek = c.ByDayWeek;
        EXPECT_EQ(page.FieldsEnabled(), c.Fields);
        EXPECT_EQ(page.DayListEnabled(), c.DayList);
        EXPECT_EQ(page.NumsOfMonthEnabled(), c.NumsOfMonth);
    }
    TAutoCallPage autoCall;
    EXPECT_FALSE(autoCall.IntervalEnabled());
    autoCall.AutoCallEnabled = true;
    EXPECT_TRUE(autoCall.IntervalEnabled());

    // The second argument of Of decides whether the ports may be edited, while ApplyEnabled
    // depends on the project's administrator level. A new form is made after the level is set, as
    // Of is what carries it into the form.
    EXPECT_TRUE(TServerParamsForm::Of(Project, true).PortsEditable());
    EXPECT_FALSE(TServerParamsForm::Of(Project, false).PortsEditable());
    EXPECT_FALSE(TServerParamsForm::Of(Project, true).ApplyEnabled());
    ASSERT_TRUE(Project.SetAdminLevel(kBuiltInAdminPassword));
    EXPECT_TRUE(TServerParamsForm::Of(Project, true).ApplyEnabled());
}

TEST(ServerParamsExceptions, AddressesAreCheckedAndAddedOnce) {
    struct TCase {
        std::array<std::string, 4> Parts;
        bool Added;
    };
    TExceptionsPage page;
    for (const TCase& c : std::vector<TCase>{
             {{"192", "168", "0", "1"}, true},
             {{"192", "168", "0", "1"}, false},
             {{"192", "168", "0", "256"}, false},
             {{"192", "a", "0", "1"}, false},
             {{"192", "168", "", "1"}, false},
             {{"-1", "168", "0", "1"}, false},
             {{"0", "0", "0", "0"}, true},
             {{"255", "255", "255", "255"}, true},
             {{"010", "0", "0", "7"}, true},
         }) {
        EXPECT_EQ(page.AddAddress(c.Parts), c.Added)
            << c.Parts[0] << "." << c.Parts[1] << "." << c.Parts[2] << "." << c.Parts[3];
    }
    EXPECT_EQ(page.Addresses,
              (std::vector<std::string>{"192.168.0.1", "0.0.0.0", "255.255.255.255", "10.0.0.7"}));
    page.RemoveAddresses({0, 2});
    EXPECT_EQ(page.Addresses, (std::vector<std::string>{"0.0.0.0", "10.0.0.7"}));
}

TEST(ServerParamsPickers, APortJoinsTheListInItsTextForm) {
    EXPECT_EQ(AddPortToListText("", 5001), "5001");
    // The expected text is made by TIntList too, so the test asks for the list's own text form and
    // does not fix how it orders or groups ports.
    EXPECT_EQ(AddPortToListText("5001,5003", 5002), TIntList("5001,5003,5002").ResultString());
    // The existing text is parsed before the port joins it, so a bad list throws instead of
    // growing.
    EXPECT_THROW(AddPortToListText("5001,x", 5002), std::exception);
}

TEST(ServerParamsTimes, ShownAsHoursAndMinutes) {
    EXPECT_EQ(ShortTimeText(0), "00:00");
    // Seconds are cut, not rounded: 9:05:30 stays 09:05, and 23:59:59 below does not turn into the
    // next midnight.
    EXPECT_EQ(ShortTimeText(*ReadTimeText("9:05:30")), "09:05");
    EXPECT_EQ(ShortTimeText(*ReadTimeText("23:59:59")), "23:59");
}

TEST(ServerParamsTimes, ATimeThatIsNoTimeIsMidnight) {
    TServerParamsForm form;
    form.UserApp.TimeBefore = "  :  ";
    form.UserApp.TimeAfter = "25:00";
    TCSRProjectFile project;
    // Starting from 0.5 shows that an unreadable time overwrites the stored one with 0.0 instead
    // of leaving it. "25:00" is treated like the blank mask and does not wrap round to 1:00.
    project.UserAppTimeTable.SetTimeBefore(0.5);
    form.General.ServerReadTimeOut = "1000";
    form.General.ModemWaitAnswer = "1000";
    form.Apply(project);
    EXPECT_EQ(project.UserAppTimeTable.TimeBefore(), 0.0);
    EXPECT_EQ(project.UserAppTimeTable.TimeAfter(), 0.0);
}

class OptionsTreeTest : public ::testing::Test {
  protected:
    test::TempFolder Folder{"options"};
    // Built from Folder, so it must be declared after it. The fixture does not create the file; a
    // test that needs it writes it.
    const fs::path File = Folder.path() / TOptionsTree::kFileName;
};

TEST_F(OptionsTreeTest, EntriesWithTheirLevels) {
    // The three leading bytes are the UTF-8 byte order mark. It must be dropped, or the first
    // entry would not equal "Проект".
    WriteOptionsFile(File, "\xEF\xBB\xBF" + std::string(kSevenPages));
    const auto entries = TOptionsTree::Read(File);
    ASSERT_EQ(entries.size(), 7u);
    EXPECT_EQ(entries[0], (TOptionsEntry{"Проект", 0}));
    EXPECT_EQ(entries[2], (TOptionsEntry{"Общие параметры", 1}));
    EXPECT_EQ(entries[6], (TOptionsEntry{"Исключения", 0}));
}

TEST_F(OptionsTreeTest, TheShippedFileHoldsSevenPages) {
    // Without the variable the path starts at the current directory, so the test then has to run
    // from the source root.
    const char* source = std::getenv("IDENTSRV_SOURCE_DIR");
    const auto entries =
        TOptionsTree::Read(fs::path(source ? source : ".") / "resources" / TOptionsTree::kFileName);
    ASSERT_EQ(entries.size(), 7u);
    EXPECT_EQ(entries[0].Text, "Проект");
    EXPECT_EQ(entries[5].Text, "Приложение пользователя");
}

TEST_F(OptionsTreeTest, AFileThatCannotBeReadIsRefused) {
    const std::string refusal = "Не удалось открыть файл " + File.string();
    try {
        TOptionsTree::Read(File);
        ADD_FAILURE() << "a missing file was read";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), refusal);
    }
    // One byte above the limit is enough for a refusal, whatever the content.
    WriteOptionsFile(File, std::string(TOptionsTree::kMaxFileSize + 1, 'A'));
    EXPECT_THROW(TOptionsTree::Read(File), std::runtime_error);
    // The file has to go first, because a directory of the same name takes its place to check that
    // a path that exists but is no file is refused too.
    fs::remove(File);
    fs::create_directory(File);
    EXPECT_THROW(TOptionsTree::Read(File), std::runtime_error);
}

TEST_F(OptionsTreeTest, DamagedBytesGiveEntriesButNeverACrash) {
    std::string bytes;
    // 37 is odd, so i * 37 % 256 passes through all 256 byte values in every 256 steps, 16 times
    // in all. The data thus holds zero bytes, tabs, line ends and invalid UTF-8.
    for (int i = 0; i < 4096; ++i) bytes += static_cast<char>((i * 37) % 256);
    WriteOptionsFile(File, bytes);
    // Read must return here, as an exception would fail the test; the result just must not look
    // like the seven-page tree.
    EXPECT_NE(TOptionsTree::Read(File).size(), 7u);
}

// The program's side, as the commands ask it.
class TFakeHost : public TConsoleHost {
  public:
    void FirstShown() override {}
    void Closing() override {}
    void Restart() override {}
    void NewProject() override {}
    void OpenProject(const std::string&) override {}
    void SaveSettings() override {}
    void ServerParamsApplied() override { ++ParamsApplied; }
    // Hands out the host's own Config by reference, so a change made through it outlasts the call.
    TGroupObjConfigForm& GroupObjConfig() override { return Config; }
    void ApplyGroupObjConfig() override { ++ConfigApplied; }

    int ParamsApplied = 0;
    int ConfigApplied = 0;
    TGroupObjConfigForm Config;
};

// The controller takes the project, messenger and contexts, and the commands take nearly
// everything above them, so Commands stays last: built when the others exist and destroyed before
// them.
class ServerConsoleCommandsTest : public OptionsTreeTest {
  protected:
    const std::shared_ptr<test::TRecordingLogBox> Box = std::make_shared<test::TRecordingLogBox>();
    TLogBoxInstallation BoxInstallation{Box};
    TRegistryLifetime Registry;
    TCSRProjectFile Project;
    TUserDataMessenger Messenger;
    TContextList Contexts;
    TServerController Controller{Project, Messenger, Contexts};
    TConsoleModel Model;
    TFakeHost Host;
    TServerConsoleCommands Commands{Model, Project, Controller, Host, File};
};

TEST_F(ServerConsoleCommandsTest, OnlyTheAdministratorOpensTheServerParameters) {
    // The page file is present from the start, so the refusals below can come from the missing
    // administrator level alone.
    WriteOptionsFile(File, kSevenPages);
    // The refusal takes three shapes: an Error text in the opening, an empty optional, and a
    // returned text that is empty on success.
    EXPECT_EQ(Commands.OpenServerParams().Error, kAccessRefusal);
    EXPECT_FALSE(Commands.OpenGroupObjConfig());
    EXPECT_EQ(Commands.ManualPhoneCall(), kAccessRefusal);
    ASSERT_TRUE(Project.SetAdminLevel(kBuiltInAdminPassword));
    const auto opening = Commands.OpenServerParams();
    EXPECT_EQ(opening.Error, "");
    EXPECT_EQ(opening.Pages.size(), 7u);
    EXPECT_TRUE(opening.Form.ServerIdle);
    EXPECT_TRUE(opening.Form.AdminLevel);
    EXPECT_EQ(Commands.ManualPhoneCall(), "");
}

TEST_F(ServerConsoleCommandsTest, AMissingPageTreeOpensNoDialog) {
    // The level comes first; without it the error would be the access refusal and not the missing
    // file.
    ASSERT_TRUE(Project.SetAdminLevel(kBuiltInAdminPassword));
    EXPECT_EQ(Commands.OpenServerParams().Error, "Не удалось открыть файл " + File.string());
}

TEST_F(ServerConsoleCommandsTest, AppliedParametersSetTheAutocallTimerAgain) {
    ASSERT_TRUE(Project.SetAdminLevel(kBuiltInAdminPassword));
    TServerParamsForm form = TServerParamsForm::Of(Project, true);
    form.General.ServerReadTimeOut = "7000";
    Commands.ServerParamsApplied(form);
    EXPECT_EQ(Project.ServerReadTimeOut, 7000u);
    EXPECT_EQ(Host.ParamsApplied, 1);
    // The bad list makes the form throw before the host is told, so its counter stays at 1 and no
    // follow-up work runs for rejected parameters.
    form.Ports.ExternalListGSM = "bad";
    EXPECT_THROW(Commands.ServerParamsApplied(form), std::invalid_argument);
    EXPECT_EQ(Host.ParamsApplied, 1);
}

TEST_F(ServerConsoleCommandsTest, TheGroupConfigurationKeepsItsSettings) {
    ASSERT_TRUE(Project.SetAdminLevel(kBuiltInAdminPassword));
    // The optional is dereferenced at once, which is valid because the level was set above. The
    // copy is edited freely and reaches the stored configuration through GroupObjConfigApplied.
    TGroupObjConfigForm form = *Commands.OpenGroupObjConfig();
    EXPECT_EQ(form, TGroupObjConfigForm{});
    form.NameTemplate = "Obj-";
    form.QueryPhones = true;
    Commands.GroupObjConfigApplied(form);
    EXPECT_EQ(Host.ConfigApplied, 1);
    EXPECT_EQ(*Commands.OpenGroupObjConfig(), form);
}

TEST(GroupObjConfigForm, TheCommentSwitchRulesWhatItEnables) {
    TGroupObjConfigForm form;
    EXPECT_TRUE(form.NameEditsEnabled());
    EXPECT_TRUE(form.CommentControlsEnabled());
    form.Rename = false;
    EXPECT_FALSE(form.NameEditsEnabled());
    form.ClearComment = true;
    form.QueryMeter = true;
    form.QueryPhones = true;
    // Switching comments off also clears ClearComment and QueryMeter but leaves QueryPhones alone.
    // Switching them on again does not bring the cleared choices back, so the setter must be used
    // instead of a plain flag.
    form.SetChangeComment(false);
    EXPECT_FALSE(form.CommentControlsEnabled());
    EXPECT_FALSE(form.ClearComment);
    EXPECT_FALSE(form.QueryMeter);
    EXPECT_TRUE(form.QueryPhones);
    form.SetChangeComment(true);
    EXPECT_FALSE(form.QueryMeter);
}

}  // namespace
}  // namespace identsrv
