// The modem controller against a scripted modem on a pseudo-terminal: the AT dialogue and its
// results, dialling, hanging up, CSD mode, unsolicited lines and line noise; the backpressure a
// CSD call's line puts on the relay that feeds it.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "modem/ModemCtrl.h"
#include "registry/ObjectRecord.h"
#include "tests/modem/PseudoModem.h"
#include "tests/modem/ScriptedModem.h"
#include "tests/support/RecordingLogBox.h"
#include "tests/support/WaitFor.h"

namespace identsrv {
namespace {

using namespace std::chrono_literals;
using test::TPseudoModem;
using test::TRecordingLogBox;
using test::TScriptedModem;
using test::WaitFor;

class ModemCtrl : public testing::Test {
  protected:
    void SetUp() override {
        // This index is where the "COM4" in the expected log texts comes from.
        Modem->ModemInfo().SetComIndex(4);
        Modem->ModemInfo().SetAnswerTimeOut(20);
        Modem->ModemInfo().SetSystemTimeOut(20);
        // Kept short because several tests leave a command unanswered and sit the wait out.
        Modem->SetWaitAnswer([] { return 500u; });
        Modem->Open();
        ASSERT_TRUE(Modem->Active());
    }
    void TearDown() override { Modem->Shutdown(); }

    std::vector<std::string> Texts(int32_t type) const {
        std::vector<std::string> texts;
        for (const auto& entry : LogBox->OfType(type)) texts.push_back(entry.Text);
        return texts;
    }
    bool Posted(int32_t type, const std::string& text) const {
        for (const auto& entry : LogBox->OfType(type)) {
            if (entry.Text == text) return true;
        }
        return false;
    }

    std::shared_ptr<TRecordingLogBox> LogBox = std::make_shared<TRecordingLogBox>();
    TPseudoModem Line;
    std::optional<TScriptedModem> Scripted{std::in_place, Line};
    TScriptedModem& Script = *Scripted;
    std::shared_ptr<TModemCtrl> Modem =
        TModemCtrl::Create([path = Line.Path()](uint32_t) { return path; });
    TLogBoxInstallation LogBoxInstallation{LogBox};
};

TEST_F(ModemCtrl, OpeningLogsThePortAndAMissingDeviceGivesCode253) {
    EXPECT_TRUE(Posted(lbModemInfo, "Порт COM4 открыт"));
    const auto missing = TModemCtrl::Create([](uint32_t) { return "/dev/identsrv-no-such-port"; });
    missing->ModemInfo().SetComIndex(9);
    // Open does not throw for a missing device: the controller stays inactive, and a command sent
    // to it returns maNoResponse.
    missing->Open();
    EXPECT_FALSE(missing->Active());
    EXPECT_EQ(missing->SendATCommand("AT"), maNoResponse);
    const auto failures = LogBox->OfType(lbModemInfo);
    ASSERT_FALSE(failures.empty());
    // Both controllers post to the same log box; the address tells whose entry this is.
    EXPECT_EQ(failures.back().Address(), static_cast<void*>(missing.get()));
    EXPECT_NE(failures.back().Text, "Порт COM9 открыт");
    missing->Shutdown();
}

TEST_F(ModemCtrl, CommandsAreSentInUpperCaseWithoutSpacesAndAnswersDecoded) {
    struct TCase {
        const char* Command;
        const char* Sent;
        const char* Answer;
        TModemResponse Result;
    };
    // Sent is both the key of the scripted answer and the command expected at the modem. The
    // second answer begins with an echo of the command, which must not be taken for the result,
    // and the +CSQ line is passed over until OK arrives.
    const TCase cases[] = {
        {"at h0", "ATH0", "\r\nOK\r\n", maOk},
        {"AT", "AT", "AT\r\r\nOK\r\n", maOk},
        {"ATE0", "ATE0", "\r\nERROR\r\n", maError},
        {"AT+CSQ", "AT+CSQ", "\r\n+CSQ: 17,0\r\n\r\nOK\r\n", maOk},
        {"ATD 555 12;", "ATD55512;", "\r\nNO DIALTONE\r\n", maNoDial},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Command);
        Script.Answer(c.Sent, c.Answer);
        EXPECT_EQ(Modem->SendATCommand(c.Command), c.Result);
        EXPECT_EQ(Script.Commands().back(), c.Sent);
        Modem->Open();  // a failed dial asks for the port to be closed; it stays open here
    }
    // The script drops line feeds and cuts commands at CR, so only the raw bytes show that the
    // controller ends a command with CR LF.
    EXPECT_NE(Script.Raw().find("ATH0\r\n"), std::string::npos);
    EXPECT_TRUE(Posted(lbModemSent, "(COM4) ATD55512;"));
    EXPECT_TRUE(Posted(lbModemReceived, "(COM4) +CSQ: 17,0"));
    // Back at rest after all five commands, the failed ones included.
    EXPECT_EQ(Modem->RecursyCounter(), 0);
    EXPECT_FALSE(Modem->Captured());
}

TEST_F(ModemCtrl, AVoiceCallWaitsPastOkAndABusyAnswerAsksForTheClose) {
    Script.Answer("ATD12345;", "\r\nOK\r\n");
    // Runs on the modem's thread after OK has been sent, and holds BUSY back until the OK is
    // logged. The controller thus sees OK on its own first and would return maOk if it did not
    // keep waiting.
    Script.OnCommand("ATD12345;", [this] {
        WaitFor([this] { return Posted(lbModemReceived, "(COM4) OK"); });
        Line.Send("\r\nBUSY\r\n");
    });
    EXPECT_EQ(Modem->SendATCommand("ATD 123 45;"), maBusy);
    // The semicolon marks a voice call, which leaves no CSD number behind.
    EXPECT_EQ(Modem->CSDPhone(), "");
    EXPECT_FALSE(Modem->CSDMode());
    // The close is requested through a log box entry with a delay of 100, not carried out inside
    // SendATCommand.
    const auto closes = LogBox->OfType(lbModemEvent);
    ASSERT_FALSE(closes.empty());
    EXPECT_EQ(closes.back().Text, "Close()");
    EXPECT_EQ(closes.back().Delay, 100u);
}

TEST_F(ModemCtrl, ADataCallAnsweredConnectEntersCsdModeAndHangsUpThroughTheEscape) {
    // Without the closing semicolon this is a data call.
    Script.Answer("ATD+123456", "\r\nCONNECT 9600\r\n");
    EXPECT_EQ(Modem->SendATCommand("ATD+123456"), maConnect);
    EXPECT_TRUE(Modem->CSDMode());
    EXPECT_FALSE(Modem->ViewLog());
    EXPECT_EQ(Modem->CSDPhone(), "+123456");
    EXPECT_TRUE(Posted(lbModemEvent, "OnChangeCSD()"));
    EXPECT_FALSE(Posted(lbModemEvent, "Close()"));

    // Once connected, the line carries data, so the controller has to send the "+++" escape before
    // the modem will take ATH0 as a command.
    Script.Answer("+++", "\r\nOK\r\n");
    Script.Answer("ATH0", "\r\nOK\r\n");
    EXPECT_EQ(Modem->SendATCommand("ATH0"), maOk);
    const std::vector<std::string> commands = Script.Commands();
    // Guards the index size() - 2 below; the dial, the escape and the hang-up make three.
    ASSERT_GE(commands.size(), 3u);
    EXPECT_EQ(commands[commands.size() - 2], "+++");
    EXPECT_EQ(commands.back(), "ATH0");
    EXPECT_TRUE(Modem->CSDCommandMode());

    // ATO takes the modem back from command mode to the data connection. The "+++" answer is still
    // in the table should the next hang-up need it.
    Script.Answer("ATO", "\r\nCONNECT 9600\r\n");
    EXPECT_EQ(Modem->SendATCommand("ATO"), maConnect);
    EXPECT_FALSE(Modem->CSDCommandMode());
    Script.Answer("AT+CHUP", "\r\nOK\r\n");
    EXPECT_EQ(Modem->SendATCommand("AT+CHUP"), maOk);
    EXPECT_FALSE(Modem->CSDMode());
}

TEST_F(ModemCtrl, AnUnansweredDialIsHungUpAndTheHangUpsAnswerIsTheResult) {
    Script.Answer("AT+CHUP", "\r\nOK\r\n");
    // The dial gets no answer, so the controller sends AT+CHUP itself and returns that command's
    // result. maOk here means hung up, not connected.
    EXPECT_EQ(Modem->SendATCommand("ATD777"), maOk);
    const std::vector<std::string> commands = Script.Commands();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0], "ATD777");
    EXPECT_EQ(commands[1], "AT+CHUP");
    EXPECT_EQ(Modem->CSDPhone(), "777");
}

TEST_F(ModemCtrl, AnUnansweredHangUpIsRetriedAfterTheEscape) {
    Script.Answer("+++", "\r\nOK\r\n");
    // The first AT+CHUP finds no answer in the table. This action adds one, and since the script
    // takes commands one at a time, it has finished before the second AT+CHUP is looked up.
    Script.OnCommand("+++", [this] { Script.Answer("AT+CHUP", "\r\nOK\r\n"); });
    EXPECT_EQ(Modem->SendATCommand("AT+CHUP"), maOk);
    EXPECT_EQ(Script.Commands(), (std::vector<std::string>{"AT+CHUP", "+++", "AT+CHUP"}));
}

TEST_F(ModemCtrl, ABreakEndsALongDialWithinTheStandardTime) {
    // Far longer than the 30 seconds allowed below, so the test passes only if the break cuts the
    // wait short.
    Modem->SetWaitAnswer([] { return 60000u; });
    std::atomic<bool> broken{false};
    Modem->SetProcessMessages([&] {
        // exchange returns the old value, so the break is requested on the first call of this hook
        // and not again.
        if (!broken.exchange(true)) Modem->SetBreakCommand();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Modem->SendATCommand("ATD5;"), maNoResponse);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    // Given up by the operator: no hang-up is sent after it.
    EXPECT_EQ(Script.Commands(), (std::vector<std::string>{"ATD5;"}));
}

TEST_F(ModemCtrl, TheWorkerLogsWhatTheModemSendsUnaskedAndSurvivesLineNoise) {
    Line.Send("\r\nRING\r\n");
    EXPECT_TRUE(WaitFor([this] { return Posted(lbModemReceived, "(COM4) RING"); }));
    std::string noise;
    // 131 is odd, so any 256 consecutive values of i give each byte value once: 7, 138, 13 and so
    // on, sixteen rounds in all. CR, LF and other control bytes are among them.
    for (int i = 0; i < 4096; ++i) noise += static_cast<char>((i * 131 + 7) % 256);
    Line.Send(noise);
    Script.Answer("AT", "\r\nOK\r\n");
    // Tried repeatedly, since leftover noise may spoil the first exchanges.
    EXPECT_TRUE(WaitFor([&] { return Modem->SendATCommand("AT") == maOk; }));
}

TEST_F(ModemCtrl, AFloodingModemEndsTheWaitAtItsLimit) {
    std::atomic<bool> flooding{true};
    // Bytes keep coming without a line end, so the wait can rely neither on a complete line nor on
    // a pause in the input.
    std::thread flood([&] {
        while (flooding) Line.Send(std::string(512, 'x'));
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Modem->SendATCommand("AT"), maNoResponse);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    // Cleared before the join, which would otherwise not return. The port is still open at this
    // point, which matters because Send loops until its bytes have been taken.
    flooding = false;
    flood.join();
}

// The source a relay feeds a CSD line from: counts how often the line pauses and resumes it, and
// runs a check on the line's thread as it is resumed.
class TThrottledSource : public TIOEndpoint {
  public:
    TTypeIOStream Kind() const override { return tioTIdContext; }
    bool Connected() override { return true; }
    bool InputBufferIsEmpty() override { return true; }
    bool Read(std::string&) override { return false; }
    bool Write(std::string_view) override { return true; }
    void Close(TStatusContext, TIOStream&) override {}
    void PauseInput(TDrainProgress) override { ++Pauses; }
    void ResumeInput() override {
        if (OnResume) OnResume();
        ++Resumes;
    }

    std::atomic<int> Pauses{0};
    std::atomic<int> Resumes{0};
    std::function<void()> OnResume;
};

// Reads the far end of a line once started, counting the bytes. The modem is shut down before
// the reader stops, so that no write of its line is left waiting for a reader that has gone.
class TLineReader {
  public:
    TLineReader(TPseudoModem& line, TModemCtrl& modem)
        : FLine(line), FModem(modem), FThread([this] { Serve(); }) {}
    ~TLineReader() {
        FStarted = true;
        FModem.Shutdown();
        FStop = true;
        FThread.join();
    }
    TLineReader(const TLineReader&) = delete;
    TLineReader& operator=(const TLineReader&) = delete;

    void Start() { FStarted = true; }
    size_t Received() const { return FReceived.load(); }

  private:
    void Serve() {
        while (!FStop) {
            if (FStarted)
                FReceived += FLine.Receive(1, 20ms).size();
            else
                std::this_thread::sleep_for(1ms);
        }
    }

    TPseudoModem& FLine;
    TModemCtrl& FModem;
    std::atomic<bool> FStarted{false};
    std::atomic<bool> FStop{false};
    std::atomic<size_t> FReceived{0};
    std::thread FThread;
};

TEST_F(ModemCtrl, ACsdLinePausesItsSourcePastTheHighMarkAndResumesItBelowTheLowMark) {
    constexpr size_t kChunk = 10 << 10;
    Script.Answer("ATD+123", "\r\nCONNECT 9600\r\n");
    ASSERT_EQ(Modem->SendATCommand("ATD+123"), maConnect);
    Scripted.reset();  // from here the test reads the line itself
    const auto source = std::make_shared<TThrottledSource>();

    // Without an owner the call takes nothing off its queue: the relay's seventh chunk of 10 KiB
    // takes it past 64 KiB.
    for (int chunk = 1; chunk <= 7; ++chunk) {
        SCOPED_TRACE(chunk);
        ASSERT_TRUE(Modem->Write(std::string(kChunk, 'a')));
        Modem->Throttle(source);
        ASSERT_EQ(source->Pauses.load(), chunk == 7 ? 1 : 0);
    }
    // A writer that takes no part in the backpressure queues more, up to 200 KiB: more than the
    // pseudo-terminal holds, so the first write of the queue waits for the test to read.
    const size_t first = 200 << 10;
    ASSERT_TRUE(Modem->Write(std::string(first - 7 * kChunk, 'b')));
    EXPECT_EQ(source->Resumes.load(), 0);

    TLineReader reader(Line, *Modem);
    std::atomic<bool> secondWritten{false};
    const size_t second = 40 << 10;
    source->OnResume = [&] {
        // The controller's worker waits here, so nothing more reaches the line meanwhile: what
        // the reader gets is what the line had taken when the source was resumed.
        secondWritten = WaitFor([&] { return reader.Received() >= first + second; }, 10s);
    };
    const auto owner = TTreeNodeData::Create();
    owner->Extern().StoreIOStream(Modem);
    Modem->SetOwner(owner);
    pollfd item{Line.Master(), POLLIN, 0};
    ASSERT_EQ(::poll(&item, 1, 20000), 1);
    // The first write is under way: 40 KiB now waits behind it, below the high mark and above the
    // low one, so the source stays paused until the line has taken those too.
    ASSERT_TRUE(Modem->Write(std::string(second, 'c')));
    reader.Start();
    EXPECT_TRUE(WaitFor([&] { return source->Resumes.load() == 1; }));
    EXPECT_TRUE(secondWritten.load());
    EXPECT_EQ(source->Pauses.load(), 1);
    owner->Extern().StoreIOStream(nullptr);
}

}  // namespace
}  // namespace identsrv
