// The modem's port: what it writes and reads becomes modem log lines posted with its controller.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "modem/ModemResponse.h"
#include "modem/RS485X.h"
#include "registry/ObjectRecord.h"
#include "tests/modem/PseudoModem.h"
#include "tests/support/RecordingLogBox.h"

namespace identsrv {
namespace {

using test::TPseudoModem;
using test::TRecordingLogBox;

class TTestModemOwner : public TModemPortOwner {
  public:
    bool ViewLog() const override { return FViewLog; }
    TLogBoxData LogData() const override { return FData; }

    // When false, only standard modem commands and answers are logged, not the data exchanged with
    // an object.
    std::atomic<bool> FViewLog{true};
    // What the lines are about; a real owner gives its modem controller.
    std::shared_ptr<TTreeNodeData> FData = TTreeNodeData::Create();
};

class RS485X : public testing::Test {
  protected:
    void SetUp() override {
        // The index supplies the "(COM4)" prefix expected in the sent and received lines. It does
        // not affect which device is opened.
        Port.Info().SetComIndex(4);
        Port.Info().SetAnswerTimeOut(100);
        Port.Info().SetSystemTimeOut(100);
        Port.SetActive(true);
        ASSERT_TRUE(Port.Active());
    }

    std::vector<std::string> Lines(int32_t type) const {
        std::vector<std::string> lines;
        for (const auto& entry : LogBox->OfType(type)) {
            // Every line must carry the owner's data. EXPECT is used so that a wrong address is
            // reported while the remaining lines are still collected.
            EXPECT_EQ(entry.Address(), Owner.FData.get());
            lines.push_back(entry.Text);
        }
        return lines;
    }

    std::shared_ptr<TRecordingLogBox> LogBox = std::make_shared<TRecordingLogBox>();
    TPseudoModem Modem;
    TTestModemOwner Owner;
    // Port keeps a pointer to Owner and takes its path from Modem, so both are declared before it
    // and outlive it. The installation follows Port and is therefore removed before the port
    // closes.
    TRS485X Port{&Owner, [path = Modem.Path()](uint32_t) { return path; }};
    TLogBoxInstallation LogBoxInstallation{LogBox};
};

// One write or answer may hold several lines, and each becomes its own log entry. The empty lines
// that CR and LF leave around "OK" produce none.
TEST_F(RS485X, CommandsAndAnswersBecomeModemLogLines) {
    EXPECT_TRUE(Port.Write("AT\r\nATI\r\n"));
    Modem.Send("\r\nSIM800 R14\r\n\r\nOK\r\n");
    EXPECT_TRUE(Port.Read(-1));
    EXPECT_EQ(Lines(lbModemSent), (std::vector<std::string>{"(COM4) AT", "(COM4) ATI"}));
    EXPECT_EQ(Lines(lbModemReceived), (std::vector<std::string>{"(COM4) SIM800 R14", "(COM4) OK"}));
}

// The filter works line by line, not on the whole text: "+++" is logged although the payload
// before it is dropped, and "NO CARRIER" is kept while "meter data", ended by a lone CR, is not.
TEST_F(RS485X, ObjectDataIsNotLoggedOnlyStandardCommands) {
    Owner.FViewLog = false;
    EXPECT_TRUE(Port.Write("\x01\x02payload\r\n+++"));
    EXPECT_TRUE(Port.Write("AT"));
    Modem.Send("meter data\rNO CARRIER\r\n");
    EXPECT_TRUE(Port.Read(-1));
    EXPECT_EQ(Lines(lbModemSent), (std::vector<std::string>{"(COM4) +++", "(COM4) AT"}));
    EXPECT_EQ(Lines(lbModemReceived), std::vector<std::string>{"(COM4) NO CARRIER"});
}

// The read itself succeeds with an empty answer, so the absence of log lines cannot be explained
// by a failure.
TEST_F(RS485X, SilentReadLogsNothing) {
    EXPECT_TRUE(Port.Read(-1));
    EXPECT_TRUE(LogBox->Entries().empty());
}

TEST_F(RS485X, FailuresAreLoggedWithTheirTexts) {
    EXPECT_FALSE(Port.Write(""));
    // This second port shares Owner, so its line passes the address check in Lines and follows the
    // one from the empty write.
    TRS485X missing(&Owner, [](uint32_t) { return std::string("/dev/identsrv-no-such-port"); });
    missing.SetActive(true);
    const std::vector<std::string> lines = Lines(lbModemInfo);
    // An ASSERT, because the two index accesses below need both lines to exist.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0], "");
    EXPECT_EQ(lines[1], "Порт занят или не существует");
}

// With a null owner there is no data to post a line with. Both the failed open and the refused
// write must cope with that and stay silent.
TEST_F(RS485X, PortWithoutOwnerLogsNothing) {
    TRS485X lonely(nullptr, [](uint32_t) { return std::string("/dev/identsrv-no-such-port"); });
    lonely.SetActive(true);
    EXPECT_FALSE(lonely.Write(""));
    EXPECT_TRUE(LogBox->Entries().empty());
}

// The code and the returned line are found separately. For "OK" followed by "+CSQ: 17,99" the code
// stays maOk, from the last line that is recognised, while the line is simply the last one that is
// not blank. That is why "RING" is returned with maNoResponse, and the echoed dial command does
// not disturb the result.
TEST(ModemResponse, LastRecognisedLineDecides) {
    const struct {
        const char* text;
        TModemResponse result;
        const char* line;
    } cases[] = {{"\r\nOK\r\n", maOk, "OK"},
                 {"CONNECT 9600", maConnect, "CONNECT 9600"},
                 {"ATD123;\r\r\nNO DIALTONE\r\n", maNoDial, "NO DIALTONE"},
                 {"NO CARRIER", maNoCarrier, "NO CARRIER"},
                 {"BUSY\r\n", maBusy, "BUSY"},
                 {"+CME ERROR: 10", maError, "+CME ERROR: 10"},
                 {"\r\nRING\r\n", maNoResponse, "RING"},
                 {"OK\r\n+CSQ: 17,99\r\n", maOk, "+CSQ: 17,99"},
                 {"", maNoResponse, ""},
                 {" \r\n\r\n", maNoResponse, ""}};
    for (const auto& c : cases) {
        std::string line;
        EXPECT_EQ(DecodeModemResponse(c.text, line), c.result) << c.text;
        EXPECT_EQ(line, c.line) << c.text;
    }
    // CR and LF each end a line in any order, blanks around the text are trimmed, and lines left
    // empty are dropped.
    EXPECT_EQ(SplitModemLines(" AT \n\rOK\r\r\n"), (std::vector<std::string>{"AT", "OK"}));
}

}  // namespace
}  // namespace identsrv
