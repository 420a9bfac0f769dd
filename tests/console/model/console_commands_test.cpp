// The console commands that are rules, without a window: what saving, leaving the program and
// commands from a file ask the window to do, the requests the view commands post to the log box
// for the ring, the refusal without the administrator level and a project that cannot be written.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "console/model/AccessCheck.h"
#include "console/model/ConsoleCommands.h"
#include "platform/SafeFile.h"
#include "project/ProjectFile.h"
#include "project/Settings.h"
#include "registry/LogBoxPost.h"
#include "registry/ObjectRecord.h"
#include "registry/Registry.h"
#include "server/ContextInfo.h"
#include "server/ServerController.h"
#include "server/UserDataMessenger.h"
#include "tests/support/RecordingLogBox.h"
#include "tests/support/TempFolder.h"

namespace identsrv {
namespace {

namespace fs = std::filesystem;
using TKind = TCommandReply::TKind;

// The program's side of the commands: what it was asked to do.
class TRecordingHost : public TConsoleHost {
  public:
    void FirstShown() override {}
    void Closing() override {}
    void Restart() override {}
    // The host just counts or notes these requests and leaves the project as it is, so a test sees
    // what a command asked for without the program acting on it.
    void NewProject() override { ++NewProjects; }
    void OpenProject(const std::string& file) override { Opened.push_back(file); }
    void SaveSettings() override { ++SettingsSaved; }
    void ServerParamsApplied() override {}
    TGroupObjConfigForm& GroupObjConfig() override { return Config; }
    void ApplyGroupObjConfig() override {}

    TGroupObjConfigForm Config;

    int NewProjects = 0;
    int SettingsSaved = 0;
    std::vector<std::string> Opened;
};

class ConsoleCommandsTest : public ::testing::Test {
  protected:
    ConsoleCommandsTest() {
        // The unnamed project lives in the user's data folder: this test's own.
        setenv("XDG_CONFIG_HOME", Folder.path().c_str(), 1);
        Project.SetFileName(Named.string());
    }
    // The variable belongs to the whole process, so it must not go on pointing into this test's
    // folder after the test.
    ~ConsoleCommandsTest() override { unsetenv("XDG_CONFIG_HOME"); }

    void Admin(bool value) {
        EXPECT_EQ(Project.SetAdminLevel(value ? kBuiltInAdminPassword : ""), value);
    }

    test::TempFolder Folder{"commands"};
    // Folder has to be declared before Named, which is built from its path. The members below
    // follow the same rule: Commands comes last because it takes the model, the project, the
    // controller and the host.
    const fs::path Named = Folder.path() / "named.csr";
    const std::shared_ptr<test::TRecordingLogBox> Box = std::make_shared<test::TRecordingLogBox>();
    TLogBoxInstallation BoxInstallation{Box};
    TRegistryLifetime Registry;
    TCSRProjectFile Project;
    TUserDataMessenger Messenger;
    TContextList Contexts;
    TServerController Controller{Project, Messenger, Contexts};
    TConsoleModel Model;
    TRecordingHost Host;
    TConsoleCommands Commands{Model, Project, Controller, Host};
};

TEST_F(ConsoleCommandsTest, SaveAsksForANameForTheUnnamedProjectAndForSaveAs) {
    struct TCase {
        std::string What;
        bool Unnamed;
        bool Asked;
        TCommandReply Expected;
    };
    // Asked for inside the test, after the constructor has set XDG_CONFIG_HOME, so the path lies
    // in the test's folder.
    const std::string unnamed = UnnamedProjectPath().string();
    const TCase cases[] = {
        {"a named project is written at once", false, false, {}},
        {"the unnamed project asks", true, false, {TKind::AskSaveFile, unnamed}},
        {"save as asks", false, true, {TKind::AskSaveFile, Named.string()}},
    };
    Admin(true);
    for (const TCase& c : cases) {
        Project.SetFileName(c.Unnamed ? unnamed : Named.string());
        // Removed before each case, so that the file's existence afterwards tells whether this
        // call wrote it.
        fs::remove(Named);
        const int saved = Host.SettingsSaved;
        EXPECT_EQ(Commands.Save(c.Asked), c.Expected) << c.What;
        // The count goes up by one even when Save merely asks for a name, so the settings do not
        // wait for the answer.
        EXPECT_EQ(Host.SettingsSaved, saved + 1) << c.What << ": the settings go first";
        EXPECT_EQ(fs::exists(Named), c.Expected.Kind == TKind::None) << c.What;
    }
}

TEST_F(ConsoleCommandsTest, TheChosenNameIsWrittenAndAFailureSaidOnlyToTheAdministrator) {
    const fs::path other = Folder.path() / "other.csr";
    // The folder "missing" is never created, so the file cannot be written there, even by root.
    const fs::path unwritable = Folder.path() / "missing" / "x.csr";
    Admin(true);
    EXPECT_EQ(Commands.SaveChosen("", true), TCommandReply{}) << "cancelled";
    EXPECT_EQ(Commands.SaveChosen(other.string(), true), TCommandReply{});
    EXPECT_TRUE(fs::exists(other));
    // The hint is the file's name without folder and extension: "other.csr" gives "other".
    EXPECT_EQ(Model.TrayIcon.Hint(), "other") << "save as names the tray icon";

    const TCommandReply failed = Commands.SaveChosen(unwritable.string(), false);
    EXPECT_EQ(failed.Kind, TKind::Error);
    EXPECT_EQ(failed.Text, "Не удалось сохранить данные в файл " + Project.FileName());
    Admin(false);
    EXPECT_EQ(Commands.SaveChosen(other.string(), false), TCommandReply{})
        << "a write refused without the administrator level says nothing";
}

TEST_F(ConsoleCommandsTest, ExitAsksAboutUnsavedChangesOfTheAdministratorOnly) {
    // The third field tells the window to close. It is set when nothing has to be asked, and is
    // absent from the question, which leaves the window open until it is answered.
    const TCommandReply close{TKind::None, {}, true};
    const TCommandReply ask{TKind::AskYesNoCancel,
                            "Данные были изменены, но не сохранены. Сохранить?"};
    struct TCase {
        bool Changed;
        bool Admin;
        TCommandReply Expected;
    };
    // Changed data without the level closes at once, since without it the project could not be
    // saved anyway.
    for (const TCase& c :
         {TCase{false, true, close}, TCase{true, false, close}, TCase{true, true, ask}}) {
        Admin(c.Admin);
        Project.SetChangeData(c.Changed);
        EXPECT_EQ(Commands.Exit(), c.Expected) << c.Changed << c.Admin;
    }
    struct TAnswerCase {
        TAnswer Answer;
        TCommandReply Expected;
        bool Written;
    };
    // The loop above ends with the level given and the data changed, which the Yes case needs in
    // order to write. Cancel gives an empty reply, so the window stays; No closes without a file.
    for (const TAnswerCase& c :
         {TAnswerCase{TAnswer::Cancel, {}, false}, TAnswerCase{TAnswer::No, close, false},
          TAnswerCase{TAnswer::Yes, close, true}}) {
        fs::remove(Named);
        EXPECT_EQ(Commands.ExitAnswered(c.Answer), c.Expected) << static_cast<int>(c.Answer);
        EXPECT_EQ(fs::exists(Named), c.Written) << static_cast<int>(c.Answer);
    }
}

TEST_F(ConsoleCommandsTest, ACommandFileProposesTheLastNameAndAnEmptyOneIsSaid) {
    EXPECT_EQ(Commands.CommandFile(), (TCommandReply{TKind::AskCommandFile, ""}));
    EXPECT_EQ(Commands.CommandFileChosen(""), TCommandReply{}) << "cancelled";
    const fs::path empty = Folder.path() / "empty.txt";
    // The stream is a temporary: it is closed at the end of this statement, so the text is on disk
    // before the command reads it.
    std::ofstream(empty) << "; a comment only\n\n";
    EXPECT_EQ(Commands.CommandFileChosen(empty.string()),
              (TCommandReply{TKind::Inform, "Файл пуст"}));
    // The name is remembered even though the file held no commands, and it is proposed without its
    // folder.
    EXPECT_EQ(Commands.CommandFile(), (TCommandReply{TKind::AskCommandFile, "empty.txt"}));
    // A file that cannot be opened is thrown as an exception, unlike an empty one, which gets a
    // reply. The caller has to catch it.
    EXPECT_THROW(Commands.CommandFileChosen((Folder.path() / "missing.txt").string()),
                 std::runtime_error);
}

TEST_F(ConsoleCommandsTest, TheViewCommandsPostTypedRequestsForTheRing) {
    // Returns what was posted since the last call and empties the box, so the entries checked
    // after a command are its own.
    const auto posted = [&] {
        const auto entries = Box->Entries();
        Box->Forget();
        return entries;
    };
    posted();  // the lists' own refresh requests
    Commands.ChooseViewStyle(vsUnknown);
    auto entries = posted();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Type, lbChangeViewStyle);
    EXPECT_EQ(entries[0].Text, "");
    // The style travels as typed data and the text stays empty, so whoever takes the request has
    // nothing to parse.
    EXPECT_EQ(entries[0].Data, TLogBoxData(TViewStyleRequest{vsUnknown}));

    const auto object = TTreeNodeData::Create();
    object->SetName("Котельная");
    // Creating and naming the object may post entries too; they are dropped before the label is
    // tried.
    posted();
    // The object has been given a name but no group, and the path quoted in the label still leads
    // to it.
    Model.SelectObjectLabel.Text = "Выбран объект - \"\\\\Теплосеть\\Котельная\"";
    Commands.Views().LabelDoubleClicked();
    entries = posted();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Type, lbSelectObject);
    EXPECT_EQ(entries[0].Subject<TTreeNodeData>(), object);

    Commands.Refresh();
    entries = posted();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Type, lbTableCommand);
    EXPECT_EQ(entries[0].Text, "") << "a rebuild";
    object->Destroy();
}

TEST_F(ConsoleCommandsTest, TheStatusPanelsUnderTheMouseChooseTheirFilters) {
    // An edge is the first position of the next panel: 99 is still in the first panel, 100 in the
    // second, 300 lies between 250 and 400 in the third, and 479 is the last of the fourth. From
    // 480 on there is no panel and nothing is posted.
    const TStatusPanelEdges edges{100, 250, 400, 480};
    const std::pair<int, std::optional<TXViewStyle>> cases[] = {
        {0, vsTotal},           {99, vsTotal},       {100, vsExternalActive}, {300, vsUnknown},
        {479, vsMarkPhoneBook}, {480, std::nullopt}, {2000, std::nullopt},
    };
    for (const auto& [x, style] : cases) {
        Box->Forget();
        Commands.Views().StatusBarDoubleClicked(x, edges);
        const auto entries = Box->OfType(lbChangeViewStyle);
        ASSERT_EQ(entries.size(), style ? 1u : 0u) << x;
        // Without an expected style there is no entry, and both the optional and the list would be
        // empty.
        if (style) {
            EXPECT_EQ(entries[0].Data, TLogBoxData(TViewStyleRequest{*style})) << x;
        }
    }
}

TEST_F(ConsoleCommandsTest, BalloonsSwitchOverInTheProjectAndTheCommandAtOnce) {
    // Balloons are on at the start, so the first switch gives false and the second true. This
    // leaves them on for the click on the tray icon below.
    for (const bool expected : {false, true}) {
        Commands.SwitchBalloons();
        EXPECT_EQ(Project.BalloonEnabled, expected);
        EXPECT_EQ(Model.Actions[TCommand::BalloonEnabled].Checked, expected);
    }
    Commands.TrayClicked();
    const auto balloons = Box->OfType(lbBalloonInfo);
    ASSERT_EQ(balloons.size(), 1u);
    EXPECT_EQ(balloons[0].Text, "Щёлкните мышью, чтобы увидеть окно программы.");
}

TEST_F(ConsoleCommandsTest, CommandsThatNeedTheLevelAnswerTheRefusalWithoutIt) {
    const TCommandReply refused{TCommandReply::TKind::Error,
                                "В доступе отказано. У Вас нет прав администратора"};
    struct TCase {
        const char* What;
        std::function<TCommandReply()> Run;
    };
    // The commands are kept as functions so that the same list can run twice, first without the
    // level and then with it.
    const TCase cases[] = {
        {"new project", [&] { return Commands.NewFile(); }},
        {"open project", [&] { return Commands.OpenFile(); }},
        {"close by server", [&] { return Commands.CloseConnections(TCommand::CloseByServer); }},
        {"close by client", [&] { return Commands.CloseConnections(TCommand::CloseByClient); }},
        {"close internal", [&] { return Commands.CloseConnections(TCommand::CloseIntern); }},
        {"listen", [&] { return Commands.ListenInternPorts(true); }},
        {"do not listen", [&] { return Commands.ListenInternPorts(false); }},
    };
    ASSERT_FALSE(Project.AdminLevel());
    EXPECT_EQ(AdminRefusal(Project), refused);
    for (const TCase& c : cases) EXPECT_EQ(c.Run(), refused) << c.What;
    EXPECT_EQ(Host.NewProjects, 0) << "a refused new project leaves the project as it is";

    ASSERT_TRUE(Project.SetAdminLevel(kBuiltInAdminPassword));
    EXPECT_EQ(AdminRefusal(Project), std::nullopt);
    // What each command answers with the level differs and is not checked here; it must just not
    // be the refusal.
    for (const TCase& c : cases) EXPECT_NE(c.Run(), refused) << c.What;
    EXPECT_EQ(Host.NewProjects, 1);
}

// Writes beyond a few bytes fail as on a full disk, until the end of the scope; a process of root
// writes into read-only folders, but not past this limit.
class TFullDisk {
  public:
    TFullDisk() {
        getrlimit(RLIMIT_FSIZE, &FOld);
        // Ignored before the limit is lowered: by default SIGXFSZ ends the process, while with the
        // signal ignored a write past the limit returns an error.
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = FOld;
        // The soft limit alone is lowered. The hard one stays, so the destructor may raise the
        // soft limit again without special rights.
        small.rlim_cur = 16;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~TFullDisk() {
        // The limit is lifted before the old handler returns, so no write can meet the small limit
        // with the default action in force.
        setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }
    // A copy would restore the limit and the handler a second time, possibly while the original is
    // still in use.
    TFullDisk(const TFullDisk&) = delete;
    TFullDisk& operator=(const TFullDisk&) = delete;

  private:
    rlimit FOld{};
    void (*FOldHandler)(int) = nullptr;
};

TEST_F(ConsoleCommandsTest, AProjectThatCannotBeWrittenIsReportedKeepsItsFileAndStaysUnsaved) {
    // A folder of its own, so that after a failed save one entry, the project file, is all that
    // may be found in it.
    const fs::path folder = Folder.path() / "projects";
    fs::create_directories(folder);
    const fs::path file = folder / "p.csr";
    ASSERT_TRUE(Project.SetAdminLevel(kBuiltInAdminPassword));
    Project.SetFileName(file.string());
    ASSERT_EQ(Commands.Save(false), TCommandReply{});
    const std::string written = ReadWholeFile(file);
    const TCommandReply failed{TCommandReply::TKind::Error,
                               "Не удалось сохранить данные в файл " + file.string()};
    struct TCase {
        const char* What;
        std::function<TCommandReply()> Save;
    };
    const TCase cases[] = {
        {"a full disk",
         [&] {
             // The limit lasts until this function returns, so the reply is complete before it is
             // lifted and the test's own output is not cut off.
             const TFullDisk full;
             return Commands.Save(false);
         }},
        {"a read-only folder",
         [&] {
             if (geteuid() == 0) return failed;  // root writes there all the same
             // Without write permission no new file can be created in the folder. The permission
             // is given back before the checks, so the next save and the clean-up can work.
             chmod(folder.c_str(), 0555);
             TCommandReply reply = Commands.Save(false);
             chmod(folder.c_str(), 0755);
             return reply;
         }},
    };
    for (const TCase& c : cases) {
        // The new port makes the project differ from the file on disk, so an unchanged file proves
        // that nothing was written. The last check, after a good save, relies on the same
        // difference.
        Project.ManagerPort = Project.ManagerPort + 1;
        Project.SetChangeData(true);
        EXPECT_EQ(c.Save(), failed) << c.What;
        EXPECT_EQ(ReadWholeFile(file), written) << c.What;
        // The mark has to outlive a failed save, or leaving the program would no longer ask about
        // the changes.
        EXPECT_TRUE(Project.ChangeData()) << c.What;
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1)
            << c.What << ": no temporary file is left";
    }
    // With the obstacles gone the same command succeeds, which shows that the failures left
    // nothing behind that blocks saving.
    ASSERT_EQ(Commands.Save(false), TCommandReply{});
    EXPECT_FALSE(Project.ChangeData());
    EXPECT_NE(ReadWholeFile(file), written);
}

}  // namespace
}  // namespace identsrv
