// The built identsrv-commsim against a loopback listener: a whole run with its report, a stop by
// signal, and refused command lines.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "protocol/DeviceCommands.h"
#include "server/ContextInfo.h"
#include "tests/support/ChildProcess.h"
#include "tests/tools/TestListener.h"

namespace identsrv {
namespace {

using test::Request;

// Each test starts the simulator as a child and judges it from outside, by the bytes on its
// connections, its exit code and its two output pipes. Where a site must connect, the listener is
// made first, because the system picks its port and the command line has to carry it. WaitExit
// comes before any search of the report: it alone reads the pipes, so Output and Errors stay empty
// until it has run.
std::string Server(const test::TestListener& listener) {
    return "127.0.0.1:" + std::to_string(listener.Port());
}

TEST(CommsimProcess, IdentifiedEchoesHangsUpAndReports) {
    test::TestListener listener;
    test::CommsimProcess process(
        {"--server", Server(listener), "--id", "12345", "--echo", "--report"});
    auto peer = listener.Accept();
    ASSERT_TRUE(peer);
    peer->Send(Request({std::string(device::kIdentificationRequest)}));
    const auto reply = peer->ReceiveResponse();
    ASSERT_EQ(reply.size(), 1u);
    // 12345 is 0x3039, sent high byte first after the element's leading byte. The explicit length
    // 4 keeps the zero bytes, at which the literal would otherwise end.
    EXPECT_EQ(reply[0].substr(1, 4), std::string("\x00\x00\x30\x39", 4));
    peer->Send("ping");
    EXPECT_EQ(peer->Receive(4), "ping");
    peer->Send(Request(TContextInfo::HangUpItems("739251")));
    EXPECT_TRUE(peer->WaitClosed());

    // No signal is sent here, so the hang-up alone must end the run.
    EXPECT_EQ(process.WaitExit(), 0) << process.Errors();
    // The two requests are the identification and the hang-up; the echoed ping is not counted. The
    // closing space keeps 2 from matching 20.
    EXPECT_NE(process.Output().find("site id=0000012345 connects=1 connect_failures=0 "
                                    "identified=1 requests=2 "),
              std::string::npos)
        << process.Output();
    EXPECT_NE(process.Output().find("hang_ups=1\n"), std::string::npos) << process.Output();
    EXPECT_NE(process.Output().find("total sites=1 connected=1 identified=1 "), std::string::npos)
        << process.Output();
}

TEST(CommsimProcess, StopsOnSignalWithItsReport) {
    test::TestListener listener;
    test::CommsimProcess process({"--server", Server(listener), "--id", "5", "--count", "3",
                                  "--password", "123456", "--report"});
    // Holds every peer until the end, since destroying one closes its connection.
    std::vector<std::unique_ptr<test::Peer>> peers;
    for (int i = 0; i < 3; ++i) {
        peers.push_back(listener.Accept());
        ASSERT_TRUE(peers.back());
    }
    // The channel is closed: each site answers, but is not identified. An accepted connection
    // may not be connected yet on the simulator's side; its answer shows that it is.
    for (const auto& peer : peers) {
        peer->Send(Request({std::string(device::kIdentificationRequest)}));
        EXPECT_EQ(peer->ReceiveResponse(),
                  std::vector<std::string>{std::string(device::kChannelClosedA)});
    }
    process.Signal(SIGTERM);
    // WaitExit gives nullopt for a child killed by a signal, so 0 proves that SIGTERM was handled.
    EXPECT_EQ(process.WaitExit(), 0) << process.Errors();
    EXPECT_NE(process.Output().find("total sites=3 connected=3 identified=0 "
                                    "connect_failures=0 requests=3 "),
              std::string::npos)
        << process.Output();
}

TEST(CommsimProcess, RefusesBadCommandLines) {
    // Some cases fail only by range or in combination: 70000 exceeds 65535, a second id after
    // 4294967295 overflows 32 bits, and 1000000000 has ten digits where nine are allowed.
    const std::vector<std::string> cases[] = {
        {},
        {"--server", "127.0.0.1"},
        {"--server", "127.0.0.1:70000"},
        {"--server", "127.0.0.1:1", "--model", "300:1"},
        {"--server", "127.0.0.1:1", "--echo", "--rate", "100"},
        {"--server", "127.0.0.1:1", "--id", "4294967295", "--count", "2"},
        {"--server", "127.0.0.1:1", "--ethernet", "--id-length", "9", "--id", "1000000000"},
        {"--server", "127.0.0.1:1", "--closed-reply", "C"},
        {"--server", "127.0.0.1:1", "--source-addresses", "not-an-address"},
    };
    for (const auto& arguments : cases) {
        test::CommsimProcess process(arguments);
        const auto code = process.WaitExit();
        // Fails when the simulator accepted the line and was still running at the deadline.
        ASSERT_TRUE(code.has_value());
        EXPECT_NE(*code, 0) << testing::PrintToString(arguments);
        EXPECT_FALSE(process.Errors().empty()) << testing::PrintToString(arguments);
    }
}

}  // namespace
}  // namespace identsrv
