// The built identsrv-modemsim on a real pseudo-terminal, its data calls to loopback listeners:
// the AT dialogue, dial results, bridged data calls with their escape, the control lines and
// bad input.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TempFolder.h"
#include "tests/tools/ModemsimProcess.h"
#include "tests/tools/ServerPort.h"
#include "tests/tools/TestListener.h"

namespace identsrv {
namespace {

using namespace std::chrono_literals;
using test::Framed;

constexpr auto kGuardTime = 100ms;

std::string Endpoint(const test::TestListener& listener) {
    return "127.0.0.1:" + std::to_string(listener.Port());
}

std::string AllByteValues() {
    std::string bytes;
    for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
    return bytes;
}

// The fixed-seed bytes of a test, every value possible.
std::string RandomBytes(size_t count, uint32_t seed) {
    std::mt19937 generator(seed);
    std::string bytes;
    for (size_t i = 0; i < count; ++i) bytes.push_back(static_cast<char>(generator() & 0xff));
    return bytes;
}

// A modem with its port opened by the server; echo is turned off unless echo is asked for.
class Modemsim : public testing::Test {
  protected:
    void Start(std::vector<std::string> arguments, bool echo = false) {
        Process = std::make_unique<test::TModemsimProcess>(arguments);
        Device = Process->Device();
        ASSERT_FALSE(Device.empty()) << Process->Output();
        Port = std::make_unique<test::TServerPort>(Device);
        ASSERT_TRUE(Port->IsOpen());
        if (!echo) {
            Port->Command("ATE0");
            ASSERT_TRUE(Port->Expect("ATE0\r" + Framed("OK")));
        }
    }

    // A data call to the listener, dialled as number 456; the accepted peer.
    std::unique_ptr<test::Peer> Call(test::TestListener& listener,
                                     std::vector<std::string> more = {}) {
        std::vector<std::string> arguments{"--data", "456=" + Endpoint(listener), "--guard-time",
                                           std::to_string(kGuardTime.count())};
        arguments.insert(arguments.end(), more.begin(), more.end());
        Start(arguments);
        return Dial(listener);
    }

    // Dials 456 on the running modem; the accepted peer.
    std::unique_ptr<test::Peer> Dial(test::TestListener& listener) {
        Port->Command("ATD456");
        auto peer = listener.Accept();
        EXPECT_TRUE(peer);
        EXPECT_TRUE(Port->Expect(Framed("CONNECT 9600")));
        EXPECT_TRUE(Process->WaitForLine("connect number=456 endpoint=" + Endpoint(listener)));
        return peer;
    }

    // The escape as the server sends it: the guard time of silence on each side of "+++". The
    // silence before is the sender's part of the rule, so it is kept here.
    void Escape() {
        std::this_thread::sleep_for(kGuardTime * 2);
        Port->Send("+++");
        EXPECT_TRUE(Port->Expect(Framed("OK")));
        EXPECT_TRUE(Process->WaitForLine("escape"));
    }

    std::unique_ptr<test::TModemsimProcess> Process;
    std::string Device;
    std::unique_ptr<test::TServerPort> Port;
};

TEST_F(Modemsim, AnswersTheAtDialogueWithEchoAndErrors) {
    Start({}, true);
    struct TStep {
        std::string Sent;
        std::string Answer;
    };
    // Echo covers every byte up to the command's CR; its LF is echoed after the result.
    const TStep steps[] = {
        {"AT\r\n", "AT\r" + Framed("OK") + "\n"},
        {"at v1\r\n", "at v1\r" + Framed("OK") + "\n"},
        {"AT&W\r\n", "AT&W\r" + Framed("OK") + "\n"},
        {"hello\r\n", "hello\r" + Framed("ERROR") + "\n"},
        {"ATO\r\n", "ATO\r" + Framed("NO CARRIER") + "\n"},
        {"ATE0\r\n", "ATE0\r" + Framed("OK")},
        {"AT\r\n", Framed("OK")},
        {"nonsense\r\n", Framed("ERROR")},
        {"\r\n\r\n", ""},
        {"ATH\r\n", Framed("OK")},
        {"AT+CHUP\r\n", Framed("OK")},
        {"ATE1\r\n", Framed("OK") + "\n"},
        {"AT\r", "AT\r" + Framed("OK")},
    };
    for (const auto& step : steps) {
        Port->Send(step.Sent);
        EXPECT_EQ(Port->Receive(step.Answer.size()), step.Answer) << step.Sent;
    }
    EXPECT_TRUE(Process->WaitForLine("command=atv1"));
    EXPECT_TRUE(Process->WaitForLine("command=hello"));
}

TEST_F(Modemsim, AnswersDialsWithTheConfiguredResults) {
    Start({"--voice", "1=OK", "--voice", "2=BUSY", "--voice", "3=NO CARRIER", "--voice",
           "4=no dialtone", "--voice", "5=ERROR", "--data-result", "6=BUSY", "--data-result",
           "7=NO_DIALTONE", "--answer-delay", "20"});
    struct TCase {
        std::string Dial;
        std::string Result;
        std::string Event;
    };
    const TCase cases[] = {
        {"ATD1;", "OK", "dial number=1 mode=voice result=OK"},
        {"ATD2;", "BUSY", "dial number=2 mode=voice result=BUSY"},
        {"ATD3;", "NO CARRIER", "dial number=3 mode=voice result=NO_CARRIER"},
        {"ATD4;", "NO DIALTONE", "dial number=4 mode=voice result=NO_DIALTONE"},
        {"ATD5;", "ERROR", "dial number=5 mode=voice result=ERROR"},
        {"ATD9;", "NO CARRIER", "dial number=9 mode=voice result=NO_CARRIER"},
        {"ATD6", "BUSY", "dial number=6 mode=data result=BUSY"},
        {"ATD7", "NO DIALTONE", "dial number=7 mode=data result=NO_DIALTONE"},
        {"ATD9", "NO CARRIER", "dial number=9 mode=data result=NO_CARRIER"},
    };
    for (const auto& c : cases) {
        Port->Command(c.Dial);
        EXPECT_EQ(Port->Receive(Framed(c.Result).size()), Framed(c.Result)) << c.Dial;
        EXPECT_TRUE(Process->WaitForLine(c.Event)) << c.Dial;
    }
    EXPECT_TRUE(Process->WaitForLine("command=ATD1;"));
}

TEST_F(Modemsim, DataCallToAClosedPortGetsNoCarrier) {
    std::string refused;
    {
        test::TestListener listener;
        refused = Endpoint(listener);
    }
    Start({"--data", "8=" + refused});
    Port->Command("ATD8");
    EXPECT_EQ(Port->Receive(Framed("NO CARRIER").size()), Framed("NO CARRIER"));
    EXPECT_TRUE(Process->WaitForLine("dial number=8 mode=data result=NO_CARRIER"));
}

TEST_F(Modemsim, SilentDialStaysSilentUntilHangUp) {
    Start({"--voice", "6=NONE"});
    Port->Command("ATD6;");
    ASSERT_TRUE(Process->WaitForLine("dial number=6 mode=voice result=NONE"));
    Port->Command("AT+CHUP");
    // Nothing came for the dial: the first answer is the hang-up's.
    EXPECT_EQ(Port->Receive(Framed("OK").size()), Framed("OK"));
    EXPECT_TRUE(Process->WaitForLine("hangup reason=command"));
}

TEST_F(Modemsim, BridgesEveryByteValueBothWays) {
    test::TestListener listener;
    auto peer = Call(listener);
    ASSERT_TRUE(peer);
    const std::string bytes = AllByteValues();
    Port->Send(bytes);
    EXPECT_EQ(peer->Receive(bytes.size()), bytes);
    peer->Send(bytes);
    EXPECT_EQ(Port->Receive(bytes.size()), bytes);
}

TEST_F(Modemsim, GuardedEscapeHoldsTheCallAndAtoResumesIt) {
    test::TestListener listener;
    auto peer = Call(listener);
    ASSERT_TRUE(peer);
    Port->Send("before");
    EXPECT_EQ(peer->Receive(6), "before");
    Escape();
    // Command mode while the call stays up; what the peer sends meanwhile waits for ATO.
    Port->Command("AT");
    EXPECT_EQ(Port->Receive(Framed("OK").size()), Framed("OK"));
    peer->Send("held");
    Port->Command("ATO");
    EXPECT_EQ(Port->Receive(Framed("CONNECT 9600").size() + 4), Framed("CONNECT 9600") + "held");
    EXPECT_TRUE(Process->WaitForLine("online"));
    Port->Send("after");
    EXPECT_EQ(peer->Receive(5), "after");
    // A second escape, then the call ends by command.
    Escape();
    Port->Command("ATH0");
    EXPECT_EQ(Port->Receive(Framed("OK").size()), Framed("OK"));
    EXPECT_TRUE(peer->WaitClosed());
    EXPECT_TRUE(Process->WaitForLine("hangup reason=command"));
    Port->Command("ATO");
    EXPECT_EQ(Port->Receive(Framed("NO CARRIER").size()), Framed("NO CARRIER"));
}

TEST_F(Modemsim, UnguardedPlusesAreData) {
    test::TestListener listener;
    auto peer = Call(listener);
    ASSERT_TRUE(peer);
    const std::string sent[] = {"x+++y", "+++", "a+++", "++++"};
    std::string all;
    for (const auto& bytes : sent) {
        Port->Send(bytes);
        all += bytes;
    }
    EXPECT_EQ(peer->Receive(all.size()), all);
    // A run of pluses after silence but followed by data is data too.
    std::this_thread::sleep_for(kGuardTime * 2);
    Port->Send("+++z");
    EXPECT_EQ(peer->Receive(4), "+++z");
    // None of it was an escape: the next thing on the port is the real escape's OK.
    Escape();
    EXPECT_EQ(Process->Output().find("escape\n"), Process->Output().rfind("escape\n"));
}

TEST_F(Modemsim, RemoteCloseEndsTheCallWithNoCarrier) {
    test::TestListener listener;
    {
        auto peer = Call(listener);
        ASSERT_TRUE(peer);
        peer->Send("last words");
        peer->Close();
        // What came before the close is delivered first.
        EXPECT_EQ(Port->Receive(10 + Framed("NO CARRIER").size()),
                  "last words" + Framed("NO CARRIER"));
        EXPECT_TRUE(Process->WaitForLine("hangup reason=remote"));
    }
    // Closed while the call is in command mode.
    auto peer = Dial(listener);
    ASSERT_TRUE(peer);
    Escape();
    peer->Close();
    EXPECT_TRUE(Port->Expect(Framed("NO CARRIER")));
    // The control line ends a call the same way.
    peer = Dial(listener);
    ASSERT_TRUE(peer);
    Process->Control("hangup");
    EXPECT_TRUE(Port->Expect(Framed("NO CARRIER")));
    EXPECT_TRUE(peer->WaitClosed());
    Port->Command("AT");
    EXPECT_EQ(Port->Receive(Framed("OK").size()), Framed("OK"));
}

TEST_F(Modemsim, FloodingPeerIsDeliveredWhole) {
    test::TestListener listener;
    auto peer = Call(listener);
    ASSERT_TRUE(peer);
    const std::string toPort = RandomBytes(4 << 20, 1);
    const std::string toPeer = RandomBytes(1 << 20, 2);
    std::thread flood([&] { peer->Send(toPort); });
    std::thread upload([&] { Port->Send(toPeer); });
    // The port is read only after the peer's whole upload came: until then the modem must hold
    // the flood back rather than lose or pile it up.
    EXPECT_TRUE(peer->Receive(toPeer.size()) == toPeer);
    EXPECT_TRUE(Port->Receive(toPort.size()) == toPort);
    upload.join();
    flood.join();
}

TEST_F(Modemsim, ControlLinesRingAndQuit) {
    Start({});
    Process->Control("ring");
    EXPECT_EQ(Port->Receive(Framed("RING").size()), Framed("RING"));
    EXPECT_TRUE(Process->WaitForLine("ring"));
    Process->Control("no such thing");
    Process->Control("hangup");
    Port->Command("AT");
    EXPECT_EQ(Port->Receive(Framed("OK").size()), Framed("OK"));
    // The last line counts even without its line end.
    Process->Control("quit", false);
    Process->CloseInput();
    EXPECT_EQ(Process->WaitExit(), 0);
}

TEST_F(Modemsim, KeepsWorkingWithoutInputAndAfterThePortIsReopened) {
    Start({});
    Process->CloseInput();
    Port->Command("AT");
    EXPECT_EQ(Port->Receive(Framed("OK").size()), Framed("OK"));
    for (int i = 0; i < 3; ++i) {
        Port->Close();
        ASSERT_TRUE(Port->Open(Device));
        Port->Command("AT");
        EXPECT_EQ(Port->Receive(Framed("OK").size()), Framed("OK"));
    }
    Process->Signal(SIGTERM);
    EXPECT_EQ(Process->WaitExit(), 0);
}

TEST_F(Modemsim, SurvivesGarbageAndOverlongLines) {
    Start({}, true);
    // Random bytes, then a sure end of line and a command to find the answer by.
    Port->Send(RandomBytes(16 << 10, 3));
    Port->Send("\rAT+MARK\r");
    EXPECT_TRUE(Port->Expect("AT+MARK\r" + Framed("OK")));
    EXPECT_TRUE(Process->WaitForLine("command=AT+MARK"));
    Port->Command("ATE0");
    EXPECT_TRUE(Port->Expect(Framed("OK")));
    // A line at the limit is a command; one byte more is answered ERROR once, and the rest of
    // the line is dropped.
    Port->Command("AT" + std::string(254, 'X'));
    EXPECT_EQ(Port->Receive(Framed("OK").size()), Framed("OK"));
    Port->Command("AT" + std::string(5000, 'X'));
    Port->Command("AT");
    const std::string answers = Framed("ERROR") + Framed("OK");
    EXPECT_EQ(Port->Receive(answers.size()), answers);
    EXPECT_TRUE(Process->WaitForLine("overlong"));
}

TEST(ModemsimLink, PointsAtTheDeviceAndIsRemovedAtTheEnd) {
    test::TempFolder folder;
    const std::filesystem::path link = folder.path() / "ttyModem";
    std::filesystem::create_symlink("stale-target", link);
    {
        test::TModemsimProcess process({"--link", link.string()});
        const std::string device = process.Device();
        ASSERT_FALSE(device.empty()) << process.Output();
        EXPECT_EQ(std::filesystem::read_symlink(link), device);
        test::TServerPort port(link.string());
        ASSERT_TRUE(port.IsOpen());
        port.Command("AT");
        EXPECT_TRUE(port.Expect(Framed("OK")));
        process.Signal(SIGINT);
        EXPECT_EQ(process.WaitExit(), 0);
    }
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    // Another kind of file is never replaced.
    const std::filesystem::path file = folder.path() / "file";
    { std::ofstream(file) << "kept"; }
    test::TModemsimProcess process({"--link", file.string()});
    EXPECT_EQ(process.WaitExit(), 1);
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
}

TEST(ModemsimCommandLine, RefusesBadOptions) {
    const std::vector<std::string> cases[] = {
        {"--voice", "1=MAYBE"},          {"--voice", "=OK"},
        {"--data-result", "1=OK"},       {"--data", "1=127.0.0.1"},
        {"--data", "1=127.0.0.1:70000"}, {"--guard-time", "0"},
        {"--answer-delay", "-1"},        {"--unknown"},
    };
    for (const auto& arguments : cases) {
        test::TModemsimProcess process(arguments);
        const auto code = process.WaitExit();
        ASSERT_TRUE(code.has_value()) << testing::PrintToString(arguments);
        EXPECT_NE(*code, 0) << testing::PrintToString(arguments);
        EXPECT_EQ(process.Output(), "") << testing::PrintToString(arguments);
    }
}

}  // namespace
}  // namespace identsrv
