// identsrv --headless as a real process: start-up from the settings file, the project's ports,
// the single-instance rule, stop signals, failures to start, the administrator password file and
// what the service manager is told.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/SafeFile.h"
#include "project/PasswordStore.h"
#include "project/ProjectFile.h"
#include "project/Settings.h"
#include "server/ServerOperations.h"
#include "tests/registry/object_test_support.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Exposition.h"
#include "tests/support/LoopbackClient.h"
#include "tests/support/NotifySocket.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaitFor.h"
#include "tests/tools/ModemsimProcess.h"

namespace identsrv {
namespace {

namespace fs = std::filesystem;

// Runs the server as a child process and judges it from outside, by its output, exit code, files
// and the answers on its ports. The HeadlessServer fixture gives each test a temporary home,
// writes projects into it through the registry of the test process, and starts the program with an
// environment that points there. A typical test waits for the text below, which the server prints
// once it runs, then connects its clients, sends a stop signal and expects exit code 0.
// WindowProcess uses the same fixture for the program with its window.
const std::string kRunning{ServerModeText(smRun)};

// A project on free loopback ports, written as the console writes it.
struct TestProject {
    std::string file;
    // Filled in even when WriteProject leaves the GSM port out of the file, so a number here does
    // not prove that the project listens on it.
    uint16_t gsm = 0;
    uint16_t eth = 0;
    uint16_t manager = 0;
};

// The registry of the base class lives in the test process and serves only to write projects. The
// server under test is another process and shares nothing with it but the files and the
// environment, so a change to an object here reaches the server only if it is made before the
// project is written.
class HeadlessServer : public test::RegistryTest {
  protected:
    void SetUp() override {
        RegistryTest::SetUp();
        fs::create_directories(config_);
        fs::create_directories(runtime_);
        // This holds for the test process alone, which sets the administrator password while it
        // writes projects. A started server finds its folders through the environment that Start
        // gives it.
        SetPasswordKeyFolder(home_.path() / "keys");
    }

    // A project named name with one object (a server needs one to start); without GSM ports
    // when withGsm is false.
    TestProject WriteProject(const std::string& name, bool withGsm = true) {
        const auto object = TTreeNodeData::Create();
        object->SetName("Объект");
        TestProject p{(home_.path() / name).string(), test::FreeFixedPort(), test::FreeFixedPort(),
                      test::FreeFixedPort()};
        TCSRProjectFile project;
        EXPECT_TRUE(project.SetAdminLevel(kBuiltInAdminPassword));
        if (withGsm) project.ExternalListGSM.SetResultString(std::to_string(p.gsm));
        project.ExternalListEth.SetResultString(std::to_string(p.eth));
        project.ManagerPort = p.manager;
        project.IpInterface = test::kLoopback;
        EXPECT_TRUE(project.WriteProject(p.file));
        // The object reaches the file through the registry and is not passed to the project, so it
        // must live until the write is done. It is destroyed afterwards so that the next project
        // written by the same test again holds one object:
        // SecondCopyIsRefusedUnlessTheSettingsAllowIt writes two in each round.
        object->Destroy();
        return p;
    }

    // A project with the object "Котельная" (identifier 0000012345) listened on its internal port,
    // the GSM port gsm, a free manager port, and what adjust sets.
    std::string WriteRelayProject(const std::string& name, uint16_t gsm, uint16_t internal,
                                  const std::function<void(TCSRProjectFile&)>& adjust) {
        const auto object = TTreeNodeData::Create();
        object->SetName("Котельная");
        object->ID().SetID("0000012345");
        object->SetPort(internal);
        object->SetInternPortMode(2);
        TCSRProjectFile project;
        EXPECT_TRUE(project.SetAdminLevel(kBuiltInAdminPassword));
        project.ExternalListGSM.SetResultString(std::to_string(gsm));
        project.IpInterface = test::kLoopback;
        // A port of its own for the manager, which the project's default (7000) is not for tests
        // that run side by side.
        project.ManagerPort = test::FreeFixedPort();
        // Runs after the defaults above and before the write, so it can replace any of them. The
        // object is still in the registry at this point, which lets the modem test give it a phone
        // number from inside its adjust.
        adjust(project);
        const std::string file = (home_.path() / name).string();
        EXPECT_TRUE(project.WriteProject(file));
        object->Destroy();
        return file;
    }

    // variables: more of the server's environment.
    std::unique_ptr<test::ServerProcess> Start(
        std::vector<std::string> arguments, bool withRuntimeDir = true,
        std::map<std::string, std::optional<std::string>> variables = {}) {
        arguments.insert(arguments.begin(), "--headless");
        // Both folders are set after the caller's variables were taken over, so a test cannot
        // point the server at the real user's settings or lock by mistake.
        variables["XDG_CONFIG_HOME"] = config_.string();
        // Without a runtime folder the variable is given no value at all, which is not the same as
        // an empty path. The single-instance test uses this to move the lock to the data folder.
        variables["XDG_RUNTIME_DIR"] =
            withRuntimeDir ? std::optional(runtime_.string()) : std::nullopt;
        auto process = std::make_unique<test::ServerProcess>(arguments, variables);
        // A fatal ASSERT is possible only in a function that returns void, so a failed start is
        // recorded here and the test goes on to its own first wait.
        EXPECT_TRUE(process->Started());
        return process;
    }

    fs::path SettingsFile() const { return config_ / "identsrv" / "identsrv.ini"; }
    // SetUp makes only the config folder itself, so the program's own folder inside it is made
    // here. Call this before Start: the server takes its settings from the file as it starts.
    void WriteSettings(const std::string& text) {
        fs::create_directories(SettingsFile().parent_path());
        WriteFileAtomically(SettingsFile(), text);
    }

    // Must stay above the two paths below, since members are initialised in the order of their
    // declaration and both paths are built from this folder.
    test::TempFolder home_{"headless"};
    const fs::path config_ = home_.path() / "config";
    const fs::path runtime_ = home_.path() / "run";
};

// The program with its window, on Qt's offscreen platform; not among the threaded suites, since
// Qt is not built for ThreadSanitizer.
class WindowProcess : public HeadlessServer {};

TEST_F(WindowProcess, ClosesOnAStopSignalSavingTheSettings) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        fs::remove(SettingsFile());
        const TestProject project = WriteProject("window.csr");
        // The lock file is made once the program listens for stop signals.
        const fs::path lock = runtime_ / "identsrv.lock";
        fs::remove(lock);
        test::ServerProcess window({"--project", project.file},
                                   {{"XDG_CONFIG_HOME", config_.string()},
                                    {"XDG_RUNTIME_DIR", runtime_.string()},
                                    {"QT_QPA_PLATFORM", "offscreen"}});
        ASSERT_TRUE(window.Started());
        ASSERT_TRUE(test::WaitFor([&] { return fs::exists(lock); })) << window.Everything();
        // Signals that stop nothing are ignored.
        window.Signal(SIGPIPE);
        window.Signal(SIGUSR1);
        window.Signal(signal);
        EXPECT_EQ(window.WaitExit(), 0) << window.Everything();
        ASSERT_TRUE(fs::exists(SettingsFile())) << window.Everything();
        EXPECT_NE(ReadWholeFile(SettingsFile()).find("AutoLoad=" + project.file),
                  std::string::npos);
    }
}

TEST_F(HeadlessServer, ServesTheProjectAndStopsCleanlyOnEachStopSignalSavingTheSettings) {
    // A closed terminal, the quit key, a CPU limit and a power failure stop it as SIGTERM does.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXCPU, SIGPWR}) {
        SCOPED_TRACE(signal);
        fs::remove(SettingsFile());
        const TestProject project = WriteProject("served.csr");
        const auto server = Start({"--project", project.file});
        ASSERT_TRUE(server->WaitForOutput(kRunning)) << server->Everything();
        for (const uint16_t port : {project.gsm, project.eth, project.manager})
            EXPECT_TRUE(test::Client::CanConnect(port)) << port;
        server->Signal(signal);
        EXPECT_EQ(server->WaitExit(), 0) << server->Everything();
        EXPECT_NE(server->Output().find(std::string(ServerModeText(smIdle))), std::string::npos)
            << server->Everything();
        ASSERT_TRUE(fs::exists(SettingsFile()));
        EXPECT_NE(ReadWholeFile(SettingsFile()).find("AutoLoad=" + project.file),
                  std::string::npos);
    }
}

// A log reader that went away costs the log lines, and a signal nobody stops a server with is
// ignored: the server serves on, and stops in order, saving its settings, when asked to.
TEST_F(HeadlessServer, NeitherAClosedOutputNorAStraySignalEndsIt) {
    const TestProject project = WriteProject("stray.csr");
    const auto server = Start({"--project", project.file});
    ASSERT_TRUE(server->WaitForOutput(kRunning)) << server->Everything();
    for (const int signal : {SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGXFSZ,
                             SIGRTMIN, SIGRTMAX}) {
        SCOPED_TRACE(signal);
        server->Signal(signal);
        EXPECT_TRUE(test::Client::CanConnect(project.manager)) << server->Everything();
    }
    server->CloseOutput();
    // Each connection writes a log line to the closed output.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(test::Client::CanConnect(project.gsm));
    EXPECT_TRUE(test::Client::CanConnect(project.manager)) << server->Everything();
    server->Signal(SIGTERM);
    EXPECT_EQ(server->WaitExit(), 0) << server->Everything();
    ASSERT_TRUE(fs::exists(SettingsFile()));
    EXPECT_NE(ReadWholeFile(SettingsFile()).find("AutoLoad=" + project.file), std::string::npos);
}

// The settings cannot be saved at the stop (here: the file size limit is reached, which a full
// disk does alike): the stop says so, exits with 1, and the old file stays whole.
TEST_F(HeadlessServer, ASettingsSaveThatFailsAtTheStopIsReportedAndKeepsTheOldFile) {
    WriteSettings("[Main]\r\nHistory=0\r\n[Keep]\r\nA=1\r\n");
    const std::string before = ReadWholeFile(SettingsFile());
    const TestProject project = WriteProject("unsaved.csr");
    const auto server = Start({"--project", project.file});
    ASSERT_TRUE(server->WaitForOutput(kRunning)) << server->Everything();
    const rlimit tiny{8, 8};
    ASSERT_EQ(prlimit(server->Pid(), RLIMIT_FSIZE, &tiny, nullptr), 0);
    server->Signal(SIGTERM);
    EXPECT_EQ(server->WaitExit(), 1) << server->Everything();
    EXPECT_NE(server->Output().find("Настройки не сохранены: Не удалось открыть файл " +
                                    SettingsFile().string()),
              std::string::npos)
        << server->Everything();
    EXPECT_EQ(ReadWholeFile(SettingsFile()), before);
    for (const auto& entry : fs::directory_iterator(SettingsFile().parent_path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".identsrv.ini."))
            << entry.path();
}

// A settings file far larger than settings can be: the server runs on the defaults, says why, and
// the stop leaves the file as it is.
TEST_F(HeadlessServer, ASettingsFileTooLargeIsReportedAndLeftAsItIs) {
    WriteSettings("[Main]\r\nHistory=0\r\n[Junk]\r\nA=" + std::string(2 << 20, 'x') + "\r\n");
    const std::string before = ReadWholeFile(SettingsFile());
    const TestProject project = WriteProject("defaults.csr");
    const auto server = Start({"--project", project.file});
    ASSERT_TRUE(server->WaitForOutput(kRunning)) << server->Everything();
    EXPECT_TRUE(server->WaitForOutput(
        "Файл настроек не прочитан, действуют настройки по умолчанию: " + SettingsFile().string() +
        ": файл больше 1048576 байт"))
        << server->Everything();
    server->Signal(SIGTERM);
    EXPECT_EQ(server->WaitExit(), 1) << server->Everything();
    EXPECT_EQ(ReadWholeFile(SettingsFile()), before);
}

// Saves of the settings killed half-way leave temporary files: the next start removes exactly
// those, and the settings file, which holds a password, is the user's only.
TEST_F(HeadlessServer, StartRemovesTheTemporaryFilesOfInterruptedSettingsSaves) {
    WriteSettings("[Main]\nHistory=0\n");
    const fs::path folder = SettingsFile().parent_path();
    const std::vector<std::string> stale = {".identsrv.ini.a1B2c3", ".identsrv.ini.ZZZZZZ"};
    // A temporary name is a dot, the name of the settings file, another dot and six letters or
    // digits. Each name here breaks one part of that: three characters, seven characters, a hyphen
    // among the six, no dot in front ("backup" does have six letters), and the name of another
    // file.
    const std::vector<std::string> kept = {".identsrv.ini.abc", ".identsrv.ini.a1B2c3d",
                                           ".identsrv.ini.a1-2c3", "identsrv.ini.backup",
                                           ".other.ini.a1B2c3"};
    // One stale file is empty and the other has text, since a save can be cut off before its first
    // byte or after it. Both have to go.
    WriteFileAtomically(folder / stale[0], "");
    for (const auto& name : {stale[1], kept[0], kept[1], kept[2], kept[3], kept[4]})
        WriteFileAtomically(folder / name, "[Main]\n");
    // A folder whose name fits the pattern completely. It is empty, so a plain remove would
    // succeed on it; the clean-up therefore has to look at the type as well as the name.
    fs::create_directory(folder / ".identsrv.ini.D1r2c3");

    const TestProject project = WriteProject("clean.csr");
    const auto server = Start({"--project", project.file});
    ASSERT_TRUE(server->WaitForOutput(kRunning)) << server->Everything();
    for (const auto& name : stale) EXPECT_FALSE(fs::exists(folder / name)) << name;
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(folder / name)) << name;
    EXPECT_TRUE(fs::is_directory(folder / ".identsrv.ini.D1r2c3"));
    server->Signal(SIGTERM);
    EXPECT_EQ(server->WaitExit(), 0) << server->Everything();
    // Exactly read and write for the owner, 0600, is expected; one more bit for the group or
    // others fails the check. It is made after the exit, when the server has saved its settings.
    EXPECT_EQ(fs::status(SettingsFile()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(HeadlessServer, OpensTheProjectTheSettingsName) {
    const TestProject project = WriteProject("auto.csr");
    WriteSettings("[Main]\nAutoLoad=" + project.file + "\n");
    // No --project here, so the path can come only from AutoLoad in the settings file.
    const auto server = Start({});
    ASSERT_TRUE(server->WaitForOutput(kRunning)) << server->Everything();
    EXPECT_TRUE(test::Client::CanConnect(project.gsm));
    server->Signal(SIGTERM);
    EXPECT_EQ(server->WaitExit(), 0) << server->Everything();
}

TEST_F(HeadlessServer, SecondCopyIsRefusedUnlessTheSettingsAllowIt) {
    // The two rounds cover both places of the lock. Every server of a round gets the same choice,
    // since copies that looked for the lock in different places would not notice each other.
    for (const bool withRuntimeDir : {true, false}) {
        SCOPED_TRACE(withRuntimeDir ? "lock in the runtime folder" : "lock in the data folder");
        // The first round ends with settings that allow a second copy. If they stayed, the second
        // round would let in the server it expects to be refused.
        fs::remove(SettingsFile());
        const TestProject first = WriteProject("first.csr");
        const auto running = Start({"--project", first.file}, withRuntimeDir);
        ASSERT_TRUE(running->WaitForOutput(kRunning)) << running->Everything();

        // This project has free ports of its own, so the refusal can come only from the
        // single-instance rule and not from a port that is already taken.
        const TestProject second = WriteProject("second.csr");
        const auto refused = Start({"--project", second.file}, withRuntimeDir);
        // A refused copy exits with 2, which sets it apart from a server that could not start,
        // whose code is 1.
        EXPECT_EQ(refused->WaitExit(), 2);
        EXPECT_NE(refused->Errors().find("Сервер уже работает."), std::string::npos)
            << refused->Everything();
        EXPECT_FALSE(test::Client::CanConnect(second.gsm));

        // The first server is still running and started without this setting, so it is the
        // settings of the newcomer that decide.
        WriteSettings("[Main]\nDuplicateEnabled=1\n");
        const auto allowed = Start({"--project", second.file}, withRuntimeDir);
        ASSERT_TRUE(allowed->WaitForOutput(kRunning)) << allowed->Everything();
        EXPECT_EQ(allowed->Errors().find("Сервер уже работает."), std::string::npos);
        allowed->Signal(SIGTERM);
        EXPECT_EQ(allowed->WaitExit(), 0) << allowed->Everything();
        running->Signal(SIGTERM);
        EXPECT_EQ(running->WaitExit(), 0) << running->Everything();
    }
}

TEST_F(HeadlessServer, FailsToStartWithTheReason) {
    const char* source = std::getenv("IDENTSRV_SOURCE_DIR");
    const fs::path damaged =
        fs::path(source ? source : ".") / "tests/project/fixtures/truncated_zlib.csr";
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        const char* reason;
    } cases[] = {
        {"missing project", {"--project", (home_.path() / "none.csr").string()}, "файл не найден"},
        {"damaged project", {"--project", damaged.string()}, "Не удалось открыть файл"},
        {"no GSM ports",
         {"--project", WriteProject("nogsm.csr", false).file},
         "Ошибка! список внешних портов пуст"},
        // Without settings the default project is missing: an empty project, no ports.
        {"empty default project", {}, "Ошибка! список внешних портов пуст"},
    };
    // The exit code is the same for every row, so it is the text of the reason that shows that the
    // server failed where it was meant to.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto server = Start(c.arguments);
        EXPECT_EQ(server->WaitExit(), 1);
        EXPECT_NE(server->Everything().find(c.reason), std::string::npos) << server->Everything();
    }
}

TEST_F(HeadlessServer, AdministratorPasswordFileGrantsTheLevelOnlyForTheRightPassword) {
    // The second row ends its line with CR LF and has another line after it: only the first line
    // is the password, and the CR is not part of it.
    const struct {
        const char* what;
        std::optional<std::string> content;  // nullopt: no such file
        bool granted;
        const char* message;  // on standard error when not granted
    } cases[] = {
        {"right password", "739251\n", true, nullptr},
        {"right password, CRLF", "739251\r\nmore\n", true, nullptr},
        {"wrong password", "123457\n", false, "Неверный пароль администратора"},
        {"no file", std::nullopt, false, "не удалось открыть файл"},
    };
    const TestProject project = WriteProject("admin.csr");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = home_.path() / "admin.pass";
        fs::remove(file);
        if (c.content) WriteFileAtomically(file, *c.content);
        const auto server =
            Start({"--project", project.file, "--admin-password-file", file.string()});
        // The server has to run in every row. A wrong password or a missing file costs it the
        // administrator level and nothing else.
        ASSERT_TRUE(server->WaitForOutput(kRunning)) << server->Everything();
        server->Signal(SIGTERM);
        EXPECT_EQ(server->WaitExit(), 0) << server->Everything();
        // Looked up after the exit, when no more output can come, so a missing line really means
        // that the level was not granted.
        EXPECT_EQ(server->Output().find("Получены права администратора") != std::string::npos,
                  c.granted)
            << server->Everything();
        if (c.message) {
            EXPECT_NE(server->Errors().find(c.message), std::string::npos) << server->Everything();
        }
        // Both passwords are searched for in every row, so neither an accepted nor a rejected one
        // may be repeated in a message.
        for (const char* password : {"739251", "123457"})
            EXPECT_EQ(server->Everything().find(password), std::string::npos) << password;
    }
}

TEST_F(HeadlessServer, RelaysASimulatedCommunicatorAndAnswersTheManager) {
    const uint16_t gsm = test::FreeFixedPort();
    const uint16_t internal = test::FreeFixedPort();
    const uint16_t manager = test::FreeFixedPort();
    const std::string file = WriteRelayProject("walk.csr", gsm, internal, [&](auto& project) {
        project.ManagerPort = manager;
        project.ManagerEnabled = true;
    });
    auto server = Start({"--project", file});
    ASSERT_TRUE(server->WaitForOutput(kRunning)) << server->Everything();
    test::CommsimProcess communicator(
        {"--server", "127.0.0.1:" + std::to_string(gsm), "--id", "12345", "--echo"});
    // The internal port is used only after this line, when the communicator's connection belongs
    // to the object and there is someone to relay to.
    ASSERT_TRUE(server->WaitForOutput("Идентифицирован объект")) << server->Everything();

    test::Client client(internal);
    // With --echo the bytes go from the client through the server to the communicator and back the
    // same way, so one comparison of 65,536 bytes covers both directions, order included.
    const std::string bytes = test::Pattern(65536, 7);
    client.Send(bytes);
    EXPECT_EQ(client.Receive(bytes.size()), bytes);

    test::Client dispatcher(manager);
    // The greeting is 4 + 9 + 6 = 19 characters. Reading exactly that many leaves the reply to the
    // command to begin with its own first byte, as the check for "200 Ok" needs.
    EXPECT_EQ(dispatcher.Receive(19), "204 Kestrelix ready");
    dispatcher.Send("GETITEM INDEX=0...9\r\n");
    std::string reply;
    // The reply may arrive in pieces, so it is gathered until it ends with a line holding a single
    // dot. The wait also ends when Poll returns false; the checks below then show how much had
    // come.
    EXPECT_TRUE(
        test::WaitFor([&] { return !dispatcher.Poll(reply) || reply.ends_with("\r\n.\r\n"); }));
    EXPECT_TRUE(reply.starts_with("200 Ok\r\nITEM[0]\r\n")) << reply;
    EXPECT_NE(reply.find("ID=0000012345\r\n"), std::string::npos) << reply;
    EXPECT_NE(reply.find("State_EPort=" + std::to_string(gsm) + " ONLINE"), std::string::npos)
        << reply;

    communicator.Signal(SIGTERM);
    EXPECT_EQ(communicator.WaitExit(), 0);
    server->Signal(SIGTERM);
    EXPECT_EQ(server->WaitExit(), 0) << server->Everything();
}

// Under a service manager: ready once the ports accept connections, the online counts as the
// status whenever they change, watchdog pings while the watchdog is on, and stopping.
TEST_F(HeadlessServer, TellsTheServiceManagerItIsReadyHowItGoesAndThatItStops) {
    test::NotifySocket manager((home_.path() / "notify").string());
    ASSERT_TRUE(manager.Bound());
    const uint16_t gsm = test::FreeFixedPort();
    const std::string file =
        WriteRelayProject("notify.csr", gsm, test::FreeFixedPort(), [](auto&) {});
    // WATCHDOG_USEC is in microseconds, so this is a watchdog of two seconds, short enough for a
    // ping to be seen within the test.
    auto server = Start({"--project", file}, true,
                        {{"NOTIFY_SOCKET", manager.Name()}, {"WATCHDOG_USEC", "2000000"}});
    ASSERT_TRUE(manager.WaitForLine("READY=1")) << server->Everything() << manager.Text();
    EXPECT_TRUE(test::Client::CanConnect(gsm));
    EXPECT_TRUE(manager.WaitForLine("WATCHDOG=1")) << manager.Text();
    // Asked for before the communicator is started, so the first number can only be 0. The one
    // known object is counted in the total although it is offline.
    EXPECT_EQ(manager.WaitForLine("STATUS="),
              "STATUS=Активных - 0, всего объектов - 1, неизвестных - 0")
        << manager.Text();

    test::CommsimProcess communicator(
        {"--server", "127.0.0.1:" + std::to_string(gsm), "--id", "12345"});
    EXPECT_TRUE(manager.WaitForLine("STATUS=Активных - 1, всего объектов - 1, неизвестных - 0"))
        << server->Everything() << manager.Text();
    communicator.Signal(SIGTERM);
    EXPECT_EQ(communicator.WaitExit(), 0);

    server->Signal(SIGTERM);
    EXPECT_TRUE(manager.WaitForLine("STOPPING=1")) << manager.Text();
    EXPECT_EQ(server->WaitExit(), 0) << server->Everything();
    const auto& lines = manager.Lines();
    // The whole history is examined after the exit: neither the communicator's coming nor its
    // going may announce the server as ready again.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "READY=1"), 1) << manager.Text();
    std::vector<std::string> statuses;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(statuses),
                 [](const std::string& line) { return line.starts_with("STATUS="); });
    // Only neighbours are compared. The counts 0, 1, 0 are right, since the site came and went,
    // while 0, 0 would be a status sent without a change.
    EXPECT_EQ(std::adjacent_find(statuses.begin(), statuses.end()), statuses.end())
        << "a status sent again unchanged:\n"
        << manager.Text();
}

TEST_F(HeadlessServer, ServerThatFailsToStartNeverTellsTheServiceManagerItIsReady) {
    // On Linux a leading @ means a socket in the abstract namespace, which leaves no file behind.
    // The process id keeps tests that run at the same time apart.
    test::NotifySocket manager("@identsrv-notify-" + std::to_string(getpid()));
    ASSERT_TRUE(manager.Bound());
    const auto server = Start({"--project", WriteProject("nogsm.csr", false).file}, true,
                              {{"NOTIFY_SOCKET", manager.Name()}});
    EXPECT_EQ(server->WaitExit(), 1) << server->Everything();
    ASSERT_TRUE(manager.WaitForLine("STOPPING=1")) << manager.Text();
    // The process has exited and its STOPPING=1 has been read, so there is nothing left to wait
    // for, and a time-out of zero is enough.
    EXPECT_FALSE(manager.WaitForLine("READY=1", std::chrono::milliseconds(0))) << manager.Text();
}

// What a scraper reads from /metrics, or a fault when there is no page.
test::Exposition Scrape(uint16_t port) {
    httplib::Client scraper(test::kLoopback, port);
    const auto reply = scraper.Get("/metrics");
    // No connection and a status other than 200 give the same result, a page whose only content is
    // a fault. A caller inside WaitFor can then simply try again.
    if (!reply || reply->status != 200) return {{}, {}, {"no page"}};
    return test::ParseExposition(reply->body);
}

int HealthStatus(uint16_t port) {
    httplib::Client checker(test::kLoopback, port);
    const auto reply = checker.Get("/healthz");
    // 0 is no HTTP status, so it can stand for no answer at all. The window test waits for
    // anything else before it looks at the code.
    return reply ? reply->status : 0;
}

// A running server's metrics: a simulated communicator's bytes to the byte on both sides, the
// site online, its identification, and a second client of its internal port refused.
TEST_F(HeadlessServer, MetricsCountWhatASiteCarriedAndWhatWasRefused) {
    const uint16_t gsm = test::FreeFixedPort();
    const uint16_t internal = test::FreeFixedPort();
    const uint16_t metrics = test::FreeFixedPort();
    const std::string file = WriteRelayProject("metrics.csr", gsm, internal, [](auto&) {});
    // PerObject=1 asks for the series labelled with an object's id and port, which the checks
    // through the series helper read.
    WriteSettings("[Metrics]\nPort=" + std::to_string(metrics) + "\nPerObject=1\n");
    auto server = Start({"--project", file});
    ASSERT_TRUE(server->WaitForOutput(kRunning)) << server->Everything();
    EXPECT_TRUE(server->WaitForOutput("/metrics")) << server->Everything();
    EXPECT_EQ(HealthStatus(metrics), 200);
    test::CommsimProcess communicator(
        {"--server", "127.0.0.1:" + std::to_string(gsm), "--id", "12345", "--echo"});
    ASSERT_TRUE(server->WaitForOutput("Идентифицирован объект")) << server->Everything();

    test::Client client(internal);
    const std::string bytes = test::Pattern(100'000, 3);
    client.Send(bytes);
    EXPECT_EQ(client.Receive(bytes.size()), bytes);
    // The first client still holds the internal port, so this one is accepted and then closed.
    // That gives the one refusal counted below.
    test::Client second(internal);
    EXPECT_TRUE(second.WaitClosed()) << "the port has its client";

    const std::string site = "id=\"0000012345\",port=\"" + std::to_string(internal) + "\"";
    // The second argument carries its own leading comma. With ",side=\"external\"" the result is
    // name{id="0000012345",port="N",side="external"}, and without it the braces hold just the two
    // labels of the site.
    const auto series = [&](const std::string& name, const std::string& more = "") {
        return name + "{" + site + more + "}";
    };
    const std::string busy = ",reason=\"internal_port_busy\"";
    test::Exposition page;
    // The counters may reach the page a little after the client has its bytes, so it is fetched
    // until two of them are right. The last page fetched is kept, and the checks below read that
    // one page.
    EXPECT_TRUE(test::WaitFor([&] {
        page = Scrape(metrics);
        return page.Value("identsrv_refusals_total{reason=\"internal_port_busy\"}") == 1 &&
               page.Value(series("identsrv_object_received_bytes_total", ",side=\"external\"")) ==
                   bytes.size();
    })) << server->Everything();
    ASSERT_TRUE(page.faults.empty()) << page.faults.front();
    for (const char* side : {",side=\"external\"", ",side=\"internal\""}) {
        SCOPED_TRACE(side);
        // The echo makes all four byte counts 100,000: each side receives the pattern once and
        // sends it once. The identification exchange also crosses the external connection, yet the
        // exact match shows that its bytes are not counted.
        EXPECT_EQ(page.Value(series("identsrv_object_received_bytes_total", side)), bytes.size());
        EXPECT_EQ(page.Value(series("identsrv_object_sent_bytes_total", side)), bytes.size());
        EXPECT_EQ(page.Value(series("identsrv_object_connections_total", side)), 1);
        // side + 1 steps over the leading comma, which would be wrong here where side is the first
        // and only label.
        EXPECT_EQ(page.Value("identsrv_received_bytes_total{" + std::string(side + 1) + "}"),
                  bytes.size());
    }
    EXPECT_EQ(page.Value(series("identsrv_object_refusals_total", busy)), 1);
    EXPECT_EQ(page.Value(series("identsrv_object_online")), 1);
    EXPECT_EQ(page.Value(series("identsrv_object_identifications_total")), 1);
    // A present-day Unix time in seconds lies above this bound, while 0 or a time counted from the
    // start of the program does not.
    EXPECT_GT(page.Value(series("identsrv_object_last_byte_timestamp_seconds")), 1.7e9);
    EXPECT_EQ(page.Value("identsrv_sites_online{}"), 1);
    EXPECT_EQ(page.Value("identsrv_sites_known{}"), 1);
    EXPECT_EQ(page.Value("identsrv_identifications_total{}"), 1);
    // Two, although only one client was served: the refused one had been accepted before it was
    // closed. The object's own connection count above stays at 1.
    EXPECT_EQ(page.Value("identsrv_connections_accepted_total{type=\"internal\"}"), 2);
    EXPECT_EQ(page.Value("identsrv_server_running{}"), 1);

    communicator.Signal(SIGTERM);
    EXPECT_EQ(communicator.WaitExit(), 0);
    EXPECT_TRUE(
        test::WaitFor([&] { return Scrape(metrics).Value("identsrv_sites_online{}") == 0; }));
    EXPECT_EQ(
        Scrape(metrics).Value(series("identsrv_object_received_bytes_total", ",side=\"external\"")),
        bytes.size())
        << "the counts outlive the connection";
    server->Signal(SIGTERM);
    EXPECT_EQ(server->WaitExit(), 0) << server->Everything();
}

// A settings file's metrics port that is not a port is told, and the server runs without it.
TEST_F(HeadlessServer, AMetricsPortThatIsNoPortIsReported) {
    const TestProject project = WriteProject("badmetrics.csr");
    // Port numbers end at 65535, so this one is well formed as a number but cannot be listened on.
    WriteSettings("[Metrics]\nPort=99999\n");
    const auto server = Start({"--project", project.file});
    ASSERT_TRUE(server->WaitForOutput(kRunning)) << server->Everything();
    EXPECT_TRUE(server->WaitForOutput("порт \"99999\"")) << server->Everything();
    server->Signal(SIGTERM);
    EXPECT_EQ(server->WaitExit(), 0) << server->Everything();
}

// The window does not start the server by itself: the health check says so until it runs.
TEST_F(WindowProcess, TheHealthCheckFailsWhileTheServerIsNotStarted) {
    const TestProject project = WriteProject("window-metrics.csr");
    const uint16_t metrics = test::FreeFixedPort();
    WriteSettings("[Metrics]\nPort=" + std::to_string(metrics) + "\n");
    test::ServerProcess window({"--project", project.file}, {{"XDG_CONFIG_HOME", config_.string()},
                                                             {"XDG_RUNTIME_DIR", runtime_.string()},
                                                             {"QT_QPA_PLATFORM", "offscreen"}});
    ASSERT_TRUE(window.Started());
    // The metrics page answers although the server has not been started, so any status other than
    // 0 shows that the program is up.
    ASSERT_TRUE(test::WaitFor([&] { return HealthStatus(metrics) != 0; })) << window.Everything();
    EXPECT_EQ(HealthStatus(metrics), 503);
    EXPECT_EQ(Scrape(metrics).Value("identsrv_server_running{}"), 0);
    window.Signal(SIGTERM);
    EXPECT_EQ(window.WaitExit(), 0) << window.Everything();
}

// A line of /proc/<pid>/status in kilobytes ("VmRSS", "VmHWM").
long StatusKilobytes(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // The rest of such a line looks like "   5120 kB": stol skips the blanks in front and
        // stops at the unit, which gives 5120.
        if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
    }
    // Reached when the process is gone or the field is not in its status.
    return -1;
}

TEST_F(HeadlessServer, AManagerFloodCostsLittleMemoryAndSitesAreIdentifiedMeanwhile) {
    const uint16_t gsm = test::FreeFixedPort();
    const uint16_t manager = test::FreeFixedPort();
    const std::string file =
        WriteRelayProject("flood.csr", gsm, test::FreeFixedPort(), [&](auto& project) {
            project.ManagerPort = manager;
            project.ManagerEnabled = true;
        });
    auto server = Start({"--project", file});
    ASSERT_TRUE(server->WaitForOutput(kRunning)) << server->Everything();
    const long before = StatusKilobytes(server->Pid(), "VmRSS");

    // Flooders one after another, for as long as the communicator takes to be identified and at
    // least kMeasured of them. The server's peak memory is read once kMeasured are refused: a
    // flooder whose bytes stayed would cost 64 MiB on its own, while a refused one costs only what
    // the allocator keeps of what it freed (AddressSanitizer keeps all of it for a while), so a
    // figure read after however many flooders the identification's time let in grows with load.
    constexpr int kMeasured = 4;
    std::atomic<bool> identified{false};
    std::atomic<int> refused{0};
    std::atomic<long> peak{0};
    std::thread flooders([&, until = std::chrono::steady_clock::now() + test::kDeadline] {
        const std::string bytes(64 << 20, 'A');
        while ((!identified || refused < kMeasured) && std::chrono::steady_clock::now() < until) {
            test::Client flood(manager);
            if (!flood.TrySend(bytes) && ++refused == kMeasured)
                peak = StatusKilobytes(server->Pid(), "VmHWM");
        }
    });
    test::CommsimProcess communicator(
        {"--server", "127.0.0.1:" + std::to_string(gsm), "--id", "12345"});
    EXPECT_TRUE(server->WaitForOutput("Идентифицирован объект")) << server->Everything();
    identified = true;
    flooders.join();
    ASSERT_GE(refused, kMeasured);
    EXPECT_TRUE(server->WaitForOutput("команда длиннее")) << server->Everything();
    // Every flooder was closed before it got far: none of its bytes stayed in the server.
    EXPECT_LT(peak - before, 32 * 1024);

    communicator.Signal(SIGTERM);
    EXPECT_EQ(communicator.WaitExit(), 0);
    server->Signal(SIGTERM);
    EXPECT_EQ(server->WaitExit(), 0) << server->Everything();
}

TEST_F(HeadlessServer, KeepsServingThroughAStormOfStrangersAndGarbage) {
    const uint16_t gsm = test::FreeFixedPort();
    const uint16_t internal = test::FreeFixedPort();
    // The read time-out is what gets rid of the connections that send half a frame or nothing, so
    // it is set here to let the test see them closed.
    const std::string file = WriteRelayProject(
        "storm.csr", gsm, internal, [](auto& project) { project.ServerReadTimeOut = 2000; });
    auto server = Start({"--project", file});
    ASSERT_TRUE(server->WaitForOutput(kRunning)) << server->Everything();
    const std::string address = "127.0.0.1:" + std::to_string(gsm);

    // Strangers with identifiers of no object, and no port for unknown ones: each is told to
    // hang up, and does.
    // 10,000 of them, or as many as the open-file limit lets both processes hold.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    // The hard limit is used, with 500 descriptors kept back for everything else. A limit of 4096
    // gives 3596 strangers, a limit of 1000 or less gives 500, and a very large or unlimited one
    // gives the full 10,000.
    const auto count = std::min<rlim_t>(10000, files.rlim_max > 1000 ? files.rlim_max - 500 : 500);
    test::CommsimProcess strangers({"--server", address, "--id", "500000", "--count",
                                    std::to_string(count), "--source-addresses",
                                    "127.0.0.1,127.0.0.2,127.0.0.3", "--report"});
    // Garbage, a flood, a half frame and silence.
    test::Client garbage(gsm);
    garbage.Send(test::Pattern(4096, 3));
    test::Client flood(gsm);
    // TrySend and not Send, because the server may close the connection before all 4 MiB are out.
    // Its result does not matter here; the close itself is checked further down.
    flood.TrySend(test::Pattern(4 << 20, 4));
    test::Client half(gsm);
    half.Send(std::string("\x02\xAA\xAA\x86\x81\x90\x91", 7));
    test::Client silent(gsm);

    test::CommsimProcess known({"--server", address, "--id", "12345", "--echo"});
    // Waits for the name of the object, because with so many strangers connecting a more general
    // text could be about one of them.
    ASSERT_TRUE(server->WaitForOutput("\"Котельная\".")) << server->Everything();
    test::Client client(internal);
    const std::string bytes = test::Pattern(100000, 5);
    client.Send(bytes);
    EXPECT_EQ(client.Receive(bytes.size()), bytes);

    // Checked after the known site has been served, so the relay above had to work while these
    // four were being dealt with.
    for (test::Client* refused : {&garbage, &flood, &half, &silent})
        EXPECT_TRUE(refused->WaitClosed());
    // On a loaded machine some of the simultaneous connects wait for SYN retries of seconds.
    EXPECT_EQ(strangers.WaitExit(std::chrono::minutes(3)), 0) << strangers.Errors();
    // The simulator's own totals must all equal the number asked for, so not one stranger may have
    // been left without a connection or without being asked for its identifier.
    const std::string all = std::to_string(count);
    EXPECT_NE(
        strangers.Output().find("total sites=" + all + " connected=" + all + " identified=" + all),
        std::string::npos)
        << strangers.Output();

    known.Signal(SIGTERM);
    EXPECT_EQ(known.WaitExit(), 0);
    server->Signal(SIGTERM);
    EXPECT_EQ(server->WaitExit(), 0);
}

TEST_F(HeadlessServer, CallsAnObjectThroughTheProjectsModemOnTheManagersCall) {
    const fs::path link = home_.path() / "modem0";
    // The simulator offers its device under the link path and answers a voice call to number 100
    // with OK. The phone number given to the object below has to match it.
    test::TModemsimProcess modem({"--link", link.string(), "--voice", "100=OK"});
    ASSERT_FALSE(modem.Device().empty()) << modem.Output();
    // The project knows the modem by its port number, and this setting ties COM1 to the
    // simulator's link.
    WriteSettings("[ComPorts]\nCOM1=" + link.string() + "\n");
    const uint16_t gsm = test::FreeFixedPort();
    const uint16_t manager = test::FreeFixedPort();
    const std::string file =
        WriteRelayProject("modem.csr", gsm, test::FreeFixedPort(), [&](TCSRProjectFile& project) {
            project.ManagerPort = manager;
            project.ManagerEnabled = true;
            project.ModemWaitAnswer = 2000;
            // COM1 at 9600 baud, marked for calling objects.
            project.ModemList.Add(
                std::make_shared<TModemSettings>("1,9600,0,17,0,150,30,0,0,1", "AT"));
            // The object made by WriteRelayProject is reached through the registry, where it stays
            // until the project has been written.
            for (const auto& object : AllObjects()->Snapshot()) {
                object->PhoneBook().SetPhone0("100");
                object->PhoneBook().SetMode(pmVoice1);
            }
        });
    auto server = Start({"--project", file});
    ASSERT_TRUE(server->WaitForOutput(kRunning)) << server->Everything();

    test::Client dispatcher(manager);
    EXPECT_EQ(dispatcher.Receive(19), "204 Kestrelix ready");
    dispatcher.Send("CALL ID=0000012345\r\n");
    // Comes from the simulator, so it proves that the manager's command went all the way to the
    // modem. The communicator starts only after it and plays the site that connects because it was
    // called.
    ASSERT_TRUE(modem.WaitForLine("dial number=100 mode=voice result=OK")) << server->Everything();
    test::CommsimProcess communicator(
        {"--server", "127.0.0.1:" + std::to_string(gsm), "--id", "12345"});
    ASSERT_TRUE(server->WaitForOutput("Идентифицирован объект")) << server->Everything();
    EXPECT_TRUE(server->WaitForOutput("Автодозвон с \"")) << server->Everything();
    // The semicolon at the end of the dial command asks the modem for a voice call, which is the
    // mode set for the object.
    EXPECT_TRUE(server->WaitForOutput("(COM1) ATD100;")) << server->Everything();
    // The modem's port is opened for the call and has to be closed again after it, while the
    // server itself goes on running until the signal below.
    EXPECT_TRUE(server->WaitForOutput("Порт COM1 закрыт")) << server->Everything();

    communicator.Signal(SIGTERM);
    EXPECT_EQ(communicator.WaitExit(), 0);
    server->Signal(SIGTERM);
    EXPECT_EQ(server->WaitExit(), 0) << server->Everything();
}

}  // namespace
}  // namespace identsrv
