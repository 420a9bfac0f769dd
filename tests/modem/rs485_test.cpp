// The serial port against a real pseudo-terminal whose master side the test plays as the modem.
#include <gtest/gtest.h>
#include <termios.h>

#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "modem/RS485.h"
#include "tests/modem/PseudoModem.h"
#include "tests/support/RecordingLogBox.h"
#include "tests/support/WaitFor.h"

namespace identsrv {
namespace {

using namespace std::chrono_literals;
using test::TPseudoModem;
using test::WaitFor;

// A port that keeps the notifications it raises.
class TRecordingPort : public TRS485 {
  public:
    // The lambda ignores the COM number it is handed and returns its own copy of the path, so a
    // port stays on the same device even after its ComIndex changes.
    explicit TRecordingPort(const std::string& path)
        : TRS485(nullptr, [path](uint32_t) { return path; }) {}
    // The port must close here and not in the base destructor. By then FLock and the vectors would
    // be gone, and a virtual DoEvent call would no longer reach this class.
    ~TRecordingPort() override { SetActive(false); }

    size_t Count(int code) const {
        std::lock_guard lock(FLock);
        size_t count = 0;
        // The comparison gives 0 or 1, so the sum is the number of matching events.
        for (int each : FEvents) count += each == code;
        return count;
    }
    std::vector<uint8_t> Failures() const {
        std::lock_guard lock(FLock);
        return FFailures;
    }

  protected:
    // Runs on whichever thread uses the port, often the one started by ReadInBackground while the
    // test thread counts, hence the lock. The message code is copied at the moment of the failure
    // because a later call on the port may change it.
    void DoEvent(int code, TRS485*) override {
        std::lock_guard lock(FLock);
        FEvents.push_back(code);
        if (code == reFailure) FFailures.push_back(MessageCode());
    }

  private:
    // Mutable so that the const readers Count and Failures can lock it too.
    mutable std::mutex FLock;
    std::vector<int> FEvents;
    std::vector<uint8_t> FFailures;
};

class RS485 : public testing::Test {
  protected:
    void SetUp() override {
        // The answer time-out limits the wait for the first character, and the system time-out is
        // the silence that ends an answer already begun. Both are short here, and a test raises
        // the one that must not end its read.
        Port.Info().SetAnswerTimeOut(100);
        Port.Info().SetSystemTimeOut(100);
        Port.SetActive(true);
        ASSERT_TRUE(Port.Active());
    }

    // The explicit async policy matters: a deferred task would not start until get(), and wait_for
    // would never report it ready. The future's destructor also waits for the read, so a test that
    // leaves early through an ASSERT does not destroy Port under a running thread.
    std::future<bool> ReadInBackground(int32_t count) {
        return std::async(std::launch::async, [this, count] { return Port.Read(count); });
    }

    // Declared before Port because Port's initializer asks for its path. Destruction runs in
    // reverse, so the port closes while the master side still exists.
    TPseudoModem Modem;
    TRecordingPort Port{Modem.Path()};
    // Empty unless a test fills it. Being last, it is destroyed first, before Port closes.
    std::optional<TLogBoxInstallation> LogBoxInstallation;
};

TEST_F(RS485, OpensClosesAndReopens) {
    EXPECT_EQ(Port.MessageCode(), 0);
    EXPECT_EQ(Port.ModemStatus(), 0u);
    // Both start at 1 so that a zero in the incoming count must have been written by QueueCounts.
    uint32_t in = 1, out = 1;
    EXPECT_TRUE(Port.QueueCounts(in, out));
    EXPECT_EQ(in, 0u);
    Port.SetActive(false);
    EXPECT_FALSE(Port.Active());
    EXPECT_FALSE(Port.ResetBuffers());
    Port.SetActive(true);
    EXPECT_TRUE(Port.Active());
    EXPECT_TRUE(Port.ResetBuffers());
}

TEST_F(RS485, MissingOrTakenDeviceGivesCode253) {
    TRecordingPort missing("/dev/identsrv-no-such-port");
    // A failed open raises exactly one failure event and leaves the port inactive. The calls after
    // it must fail as well, without leaving the port marked busy.
    missing.SetActive(true);
    EXPECT_FALSE(missing.Active());
    EXPECT_EQ(missing.MessageCode(), kPortNotOpen);
    EXPECT_EQ(missing.Failures(), std::vector<uint8_t>{kPortNotOpen});
    EXPECT_FALSE(missing.Write("AT\r"));
    EXPECT_FALSE(missing.Read(-1));
    EXPECT_FALSE(missing.Busy());

    // The fixture's Port already holds this device, and a second port gets the same code as for a
    // missing one. The settings tests still expect a plain ::open of the same path to succeed, so
    // the refusal must not depend on blocking that.
    TRecordingPort second(Modem.Path());
    second.SetActive(true);
    EXPECT_FALSE(second.Active());
    EXPECT_EQ(second.MessageCode(), kPortNotOpen);

    // /dev/null can be opened but has no terminal settings, so a successful open alone must not
    // make the port active.
    TRecordingPort notTerminal("/dev/null");
    notTerminal.SetActive(true);
    EXPECT_FALSE(notTerminal.Active());
}

TEST_F(RS485, AutoOpenPortOpensForAWrite) {
    Port.SetActive(false);
    // With this flag a write on a closed port opens it first. Receiving the bytes on the modem
    // side shows that they were sent, not merely accepted.
    Port.SetAutoOpenPort(true);
    EXPECT_TRUE(Port.Write("ATZ\r"));
    EXPECT_TRUE(Port.Active());
    EXPECT_EQ(Modem.Receive(4), "ATZ\r");
}

TEST_F(RS485, WriteReachesTheModemByteForByte) {
    // Writeln adds CR and LF, so the six characters of the command become eight on the line, and
    // Query returns the text with that ending.
    EXPECT_TRUE(Port.Writeln("AT+CSQ"));
    EXPECT_EQ(Modem.Receive(8), "AT+CSQ\r\n");
    EXPECT_EQ(Port.Query(), "AT+CSQ\r\n");
    EXPECT_EQ(Port.Count(reBeforeWrite), 1u);
}

TEST_F(RS485, EmptyWriteFailsWithCode252AndSendsNothing) {
    // The empty text is refused before reBeforeWrite is raised, and the failure does not stop the
    // next write from working.
    EXPECT_FALSE(Port.Write(""));
    EXPECT_EQ(Port.MessageCode(), kPortEmptyWrite);
    EXPECT_EQ(Port.Failures(), std::vector<uint8_t>{kPortEmptyWrite});
    EXPECT_EQ(Port.Count(reBeforeWrite), 0u);
    EXPECT_TRUE(Port.Write("X"));
    EXPECT_EQ(Modem.Receive(1), "X");
}

TEST_F(RS485, ReadCollectsUntilCountOrQuietLine) {
    // With a count, the read succeeds only if that many bytes arrive: three of five give false,
    // yet the three stay in Answer. With -1 there is no count to miss, so the quiet line ends the
    // read with true.
    const struct {
        int32_t count;
        const char* sent;
        bool result;
        const char* answer;
    } cases[] = {{5, "ABCDEFGH", true, "ABCDE"},
                 {5, "ABC", false, "ABC"},
                 {-1, "\r\nOK\r\n", true, "\r\nOK\r\n"},
                 {1, "Z", true, "Z"}};
    for (const auto& c : cases) {
        // The first case leaves "FGH" unread. Without this reset the second case would start with
        // those bytes and collect "FGHAB".
        ASSERT_TRUE(Port.ResetBuffers());
        Modem.Send(c.sent);
        EXPECT_EQ(Port.Read(c.count), c.result) << c.sent;
        EXPECT_EQ(Port.Answer(), c.answer) << c.sent;
    }
    // The read that came up short also raises reAfterRead, and it does not count as a failure.
    EXPECT_EQ(Port.Count(reAfterRead), std::size(cases));
    EXPECT_TRUE(Port.Failures().empty());
}

TEST_F(RS485, ReadOfNothingAsksNothing) {
    // Bytes are waiting, yet a count of zero returns false at once and leaves them alone, without
    // a reAfterRead event.
    Modem.Send("OK");
    EXPECT_FALSE(Port.Read(0));
    EXPECT_EQ(Port.Answer(), "");
    EXPECT_EQ(Port.Count(reAfterRead), 0u);
}

TEST_F(RS485, SilentLineEndsAfterTheFirstCharacterTimeOut) {
    // Only the lower bound of the duration is checked, since a loaded machine may take longer.
    // Silence satisfies a read without a count but not one for two bytes, and neither case sets a
    // message code or raises a failure.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(Port.Read(-1));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
    EXPECT_EQ(Port.Answer(), "");
    EXPECT_FALSE(Port.Read(2));
    EXPECT_EQ(Port.MessageCode(), 0);
    EXPECT_TRUE(Port.Failures().empty());
    EXPECT_EQ(Port.Count(reAfterRead), 2u);
    EXPECT_GE(Port.Count(reWaitPass), 2u);
    EXPECT_FALSE(Port.Busy());
}

TEST_F(RS485, ReplyInTwoPiecesWithinTheQuietTimeIsOneAnswer) {
    // The quiet time is far longer than the test takes to send the second piece.
    Port.Info().SetSystemTimeOut(1500);
    // The first piece is given plenty of time, so a slow start of either thread cannot end the
    // read before it arrives.
    Port.Info().SetAnswerTimeOut(20000);
    auto read = ReadInBackground(-1);
    Modem.Send("+CSQ: ");
    // The second piece is sent only once the first is visible in Answer. Otherwise both could
    // arrive together and the pause between them would go untested. This also relies on Answer
    // being readable while Read is still running.
    ASSERT_TRUE(WaitFor([&] { return Port.Answer() == "+CSQ: "; }));
    Modem.Send("17,99\r\n");
    ASSERT_EQ(read.wait_for(20s), std::future_status::ready);
    EXPECT_TRUE(read.get());
    EXPECT_EQ(Port.Answer(), "+CSQ: 17,99\r\n");
}

TEST_F(RS485, QuietLineEndsTheAnswer) {
    // Only the wait for the first character is raised. The quiet time stays at 100 ms and is what
    // ends the read after "RING".
    Port.Info().SetAnswerTimeOut(20000);
    auto read = ReadInBackground(-1);
    Modem.Send("RING");
    ASSERT_EQ(read.wait_for(20s), std::future_status::ready);
    EXPECT_TRUE(read.get());
    EXPECT_EQ(Port.Answer(), "RING");
    // What comes after the pause is the next answer.
    Modem.Send("\r\nOK");
    EXPECT_TRUE(Port.Read(-1));
    EXPECT_EQ(Port.Answer(), "\r\nOK");
}

TEST_F(RS485, ReadCollectsAtMostBufferSizeAfterTheFirst) {
    // The first byte is collected outside the limit: 1 + 16 gives 17 of the 100 bytes sent, with
    // one reCharAdded event for each.
    Port.SetBufferSize(16);
    Modem.Send(std::string(100, 'x'));
    EXPECT_TRUE(Port.Read(-1));
    EXPECT_EQ(Port.Answer().size(), 17u);
    EXPECT_EQ(Port.Count(reCharAdded), 17u);
}

TEST_F(RS485, ResetBuffersFromAnotherThreadEndsARead) {
    Port.Info().SetAnswerTimeOut(60000);
    auto read = ReadInBackground(-1);
    // Busy alone could be seen before the wait has begun. A reWaitPass event shows that the read
    // is inside its waiting loop, so the reset interrupts a real wait. With a 60 s time-out,
    // finishing within 20 s can only come from the reset.
    ASSERT_TRUE(WaitFor([&] { return Port.Busy() && Port.Count(reWaitPass) > 0; }));
    EXPECT_TRUE(Port.ResetBuffers());
    ASSERT_EQ(read.wait_for(20s), std::future_status::ready);
    // The result is deliberately left unchecked; get() only passes on an exception from the
    // reading thread.
    read.get();
    EXPECT_EQ(Port.Answer(), "");
    EXPECT_FALSE(Port.Busy());
}

TEST_F(RS485, ResetBuffersEndsTheCollectingOfAnAnswer) {
    // Here the quiet time is the long one, so the reset has to end the second phase of a read.
    // Waiting for all 12 characters of "CONNECT 9600" makes sure that phase has been reached.
    Port.Info().SetSystemTimeOut(60000);
    auto read = ReadInBackground(-1);
    Modem.Send("CONNECT 9600");
    ASSERT_TRUE(WaitFor([&] { return Port.Answer().size() == 12; }));
    Port.ResetBuffers();
    ASSERT_EQ(read.wait_for(20s), std::future_status::ready);
    read.get();
    EXPECT_FALSE(Port.Busy());
}

TEST_F(RS485, BusyPortRefusesASecondUser) {
    Port.Info().SetAnswerTimeOut(60000);
    auto read = ReadInBackground(-1);
    ASSERT_TRUE(WaitFor([&] { return Port.Busy(); }));
    EXPECT_FALSE(Port.Write("AT\r"));
    EXPECT_EQ(Port.MessageCode(), kPortBusy);
    EXPECT_FALSE(Port.WriteAndRead("AT\r", 2));
    EXPECT_FALSE(Port.Read(-1));
    // Each refused call adds one entry, including WriteAndRead, which stops at its write and does
    // not report a second time for its read.
    EXPECT_EQ(Port.Failures(), (std::vector<uint8_t>{kPortBusy, kPortBusy, kPortBusy}));
    Port.ResetBuffers();
    ASSERT_EQ(read.wait_for(20s), std::future_status::ready);
    // Nothing from the refused writes may reach the line. The call waits 300 ms for a single byte
    // and must come back empty.
    EXPECT_EQ(Modem.Receive(1, 300ms), "");
}

TEST_F(RS485, ClosingEndsARunningRead) {
    Port.Info().SetAnswerTimeOut(60000);
    auto read = ReadInBackground(-1);
    ASSERT_TRUE(WaitFor([&] { return Port.Busy(); }));
    // Closing from this thread has to wake the reader, which would otherwise wait up to 60 s.
    Port.SetActive(false);
    ASSERT_EQ(read.wait_for(20s), std::future_status::ready);
    EXPECT_FALSE(Port.Active());
}

TEST_F(RS485, WriteAndReadExchangesWithTheModem) {
    Port.Info().SetAnswerTimeOut(20000);
    // WriteAndRead blocks until the reply, so it runs in the background while this thread receives
    // the command and answers as the modem.
    auto exchange =
        std::async(std::launch::async, [this] { return Port.WriteAndRead("ATI\r", 4); });
    EXPECT_EQ(Modem.Receive(4), "ATI\r");
    Modem.Send("OK\r\n");
    ASSERT_EQ(exchange.wait_for(20s), std::future_status::ready);
    EXPECT_TRUE(exchange.get());
    EXPECT_EQ(Port.Answer(), "OK\r\n");
    // A count of zero makes this a plain write that succeeds without a reply, whereas Read(0)
    // returns false.
    EXPECT_TRUE(Port.WriteAndRead("AT\r", 0));
}

TEST_F(RS485, RandomBytesSurviveBothWays) {
    // The fixed seed gives the same bytes on every run. They cover control characters, which a
    // line that is not raw would translate, swallow or act upon.
    std::mt19937 random(20261215);
    std::string bytes(1500, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    Port.SetBufferSize(4096);
    Port.Info().SetSystemTimeOut(300);
    Modem.Send(bytes);
    EXPECT_TRUE(Port.Read(static_cast<int32_t>(bytes.size())));
    EXPECT_EQ(Port.Answer(), bytes);

    EXPECT_TRUE(Port.Write(bytes));
    EXPECT_EQ(Modem.Receive(bytes.size()), bytes);
}

// Terminal settings belong to the device and not to one descriptor, so tcgetattr on this second
// descriptor shows what the port has set. O_NOCTTY keeps the terminal from becoming the
// controlling one of the test process.
TEST_F(RS485, SettingsApplyToTheOpenLine) {
    // A second look at the terminal the port holds.
    const int slave = ::open(Modem.Path().c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    // A pseudo-terminal always keeps eight bits without parity, so only the rest shows.
    termios line{};
    Port.Info().SetBaudrate(19200);
    ASSERT_EQ(::tcgetattr(slave, &line), 0);
    EXPECT_EQ(::cfgetospeed(&line), B19200);
    EXPECT_FALSE(line.c_iflag & IXON);
    Port.Info().SetFlag(fOutX, true);
    ASSERT_EQ(::tcgetattr(slave, &line), 0);
    EXPECT_TRUE(line.c_iflag & IXON);

    // The text form closes the port, takes the settings and opens it again.
    Port.Info().SetAsString("3,4800,1,17,2,150,30,0,-1,0");
    // The first field, 3, appears as ComIndex and the second, 4800, as the line speed. The new
    // index does not change the device, because this port's path function ignores it.
    EXPECT_TRUE(Port.Active());
    EXPECT_EQ(Port.Info().ComIndex(), 3u);
    ASSERT_EQ(::tcgetattr(slave, &line), 0);
    EXPECT_EQ(::cfgetospeed(&line), B4800);
    EXPECT_TRUE(line.c_cflag & CSTOPB);
    ::close(slave);
}

TEST_F(RS485, ARateTheDriverDoesNotKnowBecomesTheNearestAndTheLineIsRawAnyway) {
    // The log box is installed only for this test, after the fixture has opened the port, and is
    // kept so that each case can look at its own lines.
    const auto log = std::make_shared<test::TRecordingLogBox>();
    LogBoxInstallation.emplace(log);
    const int slave = ::open(Modem.Path().c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    // A tie goes to the higher rate: 14400 lies 4800 from both 9600 and 19200 and becomes 19200.
    // Otherwise distance decides: 128000 is 12800 from 115200 but 102400 from 230400. Named is 0
    // where the rate is supported and no line is expected.
    const struct {
        uint32_t Asked;
        speed_t Set;
        uint32_t Named;
    } cases[] = {
        {14400, B19200, 19200},    {28800, B38400, 38400},    {56000, B57600, 57600},
        {128000, B115200, 115200}, {256000, B230400, 230400}, {9600, B9600, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Asked);
        // Clears the lines of the previous case, so that the size check below counts only this
        // one.
        log->Forget();
        // Cooked mode, as another program may have left the terminal.
        termios line{};
        ASSERT_EQ(::tcgetattr(slave, &line), 0);
        line.c_lflag |= ICANON | ECHO;
        ASSERT_EQ(::tcsetattr(slave, TCSANOW, &line), 0);
        // Setting the rate must also put the line back into raw mode, even when the driver lacks
        // the requested rate. Otherwise the ICANON and ECHO flags set above would survive.
        Port.Info().SetBaudrate(c.Asked);
        ASSERT_EQ(::tcgetattr(slave, &line), 0);
        EXPECT_EQ(::cfgetospeed(&line), c.Set);
        EXPECT_FALSE(line.c_lflag & (ICANON | ECHO)) << "the line was left cooked";
        const auto lines = log->OfType(lbModemInfo);
        if (c.Named == 0) {
            EXPECT_TRUE(lines.empty());
        } else {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].Text, "Порт COM" + std::to_string(Port.Info().ComIndex()) +
                                         ": скорость " + std::to_string(c.Asked) +
                                         " бод не поддерживается, установлена " +
                                         std::to_string(c.Named) + " бод");
        }
    }
    ::close(slave);
}

// Positions are compared with the first one, since ports made earlier in the process may already
// have taken some. A port gets its position when constructed, without being opened. After
// destruction its position yields null and the others do not move up; a negative index yields null
// too.
TEST(DeviceList, PortsKeepTheirPositions) {
    TDeviceList& list = TDeviceList::Instance();
    int first;
    {
        TRecordingPort port("/dev/identsrv-no-such-port");
        first = port.hIndex();
        EXPECT_EQ(list.Item(first), &port);
        TRecordingPort other("/dev/identsrv-no-such-port");
        EXPECT_EQ(other.hIndex(), first + 1);
        EXPECT_EQ(list.Count(), static_cast<size_t>(first + 2));
    }
    EXPECT_EQ(list.Item(first), nullptr);
    EXPECT_EQ(list.Item(first + 1), nullptr);
    EXPECT_EQ(list.Item(-1), nullptr);
}

}  // namespace
}  // namespace identsrv
