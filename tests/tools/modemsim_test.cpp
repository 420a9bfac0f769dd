// The simulated modem's parts that decide without I/O: command lines, the guarded escape and the
// configured results.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tools/modemsim/AtCommand.h"
#include "tools/modemsim/EscapeGuard.h"
#include "tools/modemsim/ModemSettings.h"

namespace identsrv::modemsim {
namespace {

using namespace std::chrono_literals;

TEST(ModemsimAtCommand, ParsesCommandLines) {
    struct TCase {
        std::string Line;
        TAtKind Kind;
        std::string Number;
    };
    // Letter case does not matter, and an AT command with no meaning of its own is answered Ok.
    // For a dial the closing ';' chooses voice and its absence data, so "ATD123;" and "ATD456"
    // differ in kind. A dial without a number is an error, with or without the ';'.
    const TCase cases[] = {
        {"AT", TAtKind::Ok, ""},
        {"at", TAtKind::Ok, ""},
        {"ATV1", TAtKind::Ok, ""},
        {"AT&W", TAtKind::Ok, ""},
        {"AT+CSQ", TAtKind::Ok, ""},
        {"ATE0", TAtKind::EchoOff, ""},
        {"ate1", TAtKind::EchoOn, ""},
        {"ATH", TAtKind::HangUp, ""},
        {"ATH0", TAtKind::HangUp, ""},
        {"AT+chup", TAtKind::HangUp, ""},
        {"ATO", TAtKind::Online, ""},
        {"ATD123;", TAtKind::DialVoice, "123"},
        {"atd+7912;", TAtKind::DialVoice, "+7912"},
        {"ATD456", TAtKind::DialData, "456"},
        {"ATD", TAtKind::Error, ""},
        {"ATD;", TAtKind::Error, ""},
        {"HELLO", TAtKind::Error, ""},
        {"A", TAtKind::Error, ""},
        {std::string("\x01\xff", 2), TAtKind::Error, ""},
    };
    for (const auto& c : cases) {
        const TAtCommand command = ParseAtCommand(c.Line);
        EXPECT_EQ(command.Kind, c.Kind) << c.Line;
        EXPECT_EQ(command.Number, c.Number) << c.Line;
    }
    // Blanks are removed but the letters keep their case, so the parser itself has to accept both
    // cases.
    EXPECT_EQ(CompactLine(" at d 12 3 ; "), "atd123;");
}

// Time is passed in as an argument, so these tests run through hundreds of milliseconds without
// sleeping.
class ModemsimEscapeGuard : public testing::Test {
  protected:
    using TClock = TEscapeGuard::TClock;

    // Feeds bytes at the given time since data mode began.
    std::string Feed(std::string_view bytes, std::chrono::milliseconds at) {
        return Guard.Feed(bytes, Begin + at);
    }
    bool DueAt(std::chrono::milliseconds at) const {
        // The check for a value comes first, so a guard that holds nothing gives false instead of
        // reading an empty optional.
        return Guard.Deadline().has_value() && *Guard.Deadline() == Begin + at;
    }

    TEscapeGuard Guard{100ms};
    const TClock::time_point Begin = TClock::now();

    // Silence is counted from this start: pluses at 10 ms come too early to be guarded, while one
    // at 150 ms has the 100 ms before it.
    void SetUp() override { Guard.Start(Begin); }
};

TEST_F(ModemsimEscapeGuard, HeldRunIsDecidedAfterTheSilence) {
    // "+++" over two reads after silence: an escape once the guard time after it passed.
    EXPECT_EQ(Feed("+", 150ms), "");
    EXPECT_EQ(Feed("++", 160ms), "");
    // The deadline runs from the last plus, not the first: 160 + 100 = 260 ms.
    EXPECT_TRUE(DueAt(260ms));
    std::string data;
    // Decide is given no time, so the caller has to wait for the deadline first. True means an
    // escape; false means the held bytes were put into data.
    EXPECT_TRUE(Guard.Decide(data));
    EXPECT_FALSE(Guard.Deadline());
    // A shorter run is data, let go only then.
    EXPECT_EQ(Feed("ab", 400ms), "ab");
    // The last bytes came at 400 ms, so 200 ms of silence allow this run to be held.
    EXPECT_EQ(Feed("++", 600ms), "");
    EXPECT_TRUE(DueAt(700ms));
    EXPECT_FALSE(Guard.Decide(data));
    EXPECT_EQ(data, "++");
}

TEST_F(ModemsimEscapeGuard, UnguardedPlusesAreData) {
    // Right at the start of data mode: no silence before.
    EXPECT_EQ(Feed("+++", 10ms), "+++");
    // After other bytes of the same read.
    EXPECT_EQ(Feed("x+++", 500ms), "x+++");
    // Nothing is held after an unguarded run, so there is no deadline to wait for.
    EXPECT_FALSE(Guard.Deadline());
    // Followed by data: the held run goes out before it, in order.
    EXPECT_EQ(Feed("+++", 700ms), "");
    // 750 ms is before the deadline of 700 + 100 = 800 ms, so the new byte breaks the run.
    EXPECT_EQ(Feed("y", 750ms), "+++y");
    // A fourth '+'.
    EXPECT_EQ(Feed("++++", 900ms), "++++");
}

TEST(ModemsimSettings, ReadsRulesAndRefusesBadOnes) {
    TModemSettings settings;
    // The Add functions return an error text, and an empty one means the rule was taken.
    EXPECT_EQ(AddVoiceResult("1=OK", settings), "");
    EXPECT_EQ(AddVoiceResult("2=no carrier", settings), "");
    EXPECT_EQ(AddVoiceResult(" 3 =NO_DIALTONE", settings), "");
    EXPECT_EQ(AddVoiceResult("4=none", settings), "");
    EXPECT_EQ(AddDataResult("5=BUSY", settings), "");
    EXPECT_EQ(AddDataEndpoint("6=127.0.0.1:7000", settings), "");
    EXPECT_EQ(AddDataEndpoint("7=[::1]:7001", settings), "");
    EXPECT_EQ(settings.VoiceResults.at("1"), TDialResult::Ok);
    EXPECT_EQ(settings.VoiceResults.at("2"), TDialResult::NoCarrier);
    EXPECT_EQ(settings.VoiceResults.at("3"), TDialResult::NoDialtone);
    EXPECT_EQ(settings.VoiceResults.at("4"), TDialResult::None);
    EXPECT_EQ(settings.DataResults.at("5"), TDialResult::Busy);
    EXPECT_EQ(settings.DataEndpoints.at("6").Text, "127.0.0.1:7000");
    ASSERT_EQ(settings.DataEndpoints.at("6").Endpoints.size(), 1u);
    EXPECT_EQ(settings.DataEndpoints.at("6").Endpoints[0].port(), 7000);
    // The brackets keep the colons of an IPv6 address apart from the one before the port.
    EXPECT_TRUE(settings.DataEndpoints.at("7").Endpoints.at(0).address().is_v6());

    const std::string badVoice[] = {"1", "=OK", "1=MAYBE", "1="};
    for (const auto& rule : badVoice) EXPECT_NE(AddVoiceResult(rule, settings), "") << rule;
    // OK is a result for voice dials alone; the same rule was accepted by AddVoiceResult above.
    EXPECT_NE(AddDataResult("1=OK", settings), "");
    // In order: no port, no host, port zero, a port one past the 16-bit limit, a letter after the
    // digits, and a name under .invalid, a domain reserved so that it does not resolve.
    const std::string badData[] = {"1=127.0.0.1",    "1=:7000",
                                   "1=127.0.0.1:0",  "1=127.0.0.1:65536",
                                   "1=127.0.0.1:7x", "1=no.such.host.invalid:1"};
    for (const auto& rule : badData) EXPECT_NE(AddDataEndpoint(rule, settings), "") << rule;
}

}  // namespace
}  // namespace identsrv::modemsim
