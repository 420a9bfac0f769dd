// The simulator's sites on real loopback connections to a listener that plays the server.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "protocol/DeviceCommands.h"
#include "server/ContextInfo.h"
#include "tests/tools/TestListener.h"
#include "tools/commsim/Simulator.h"

namespace identsrv::commsim {
namespace {

using test::Request;

const std::string kIdentifyText(device::kIdentificationRequest);

// The identifier in an identification reply.
uint32_t IdentifierOf(const std::string& reply) {
    uint32_t identifier = 0;
    // Byte 0 is the mark, and the identifier follows with its high byte first: 00 00 30 39 gives
    // 0x3039, or 12345. Without the cast to uint8_t a byte above 0x7F could be sign-extended and
    // spoil the higher bits, as with the 0xEE that begins 4000000000.
    for (int i = 1; i <= 4; ++i) identifier = identifier << 8 | static_cast<uint8_t>(reply[i]);
    return identifier;
}

TSimulatorOptions Options(const test::TestListener& listener, uint32_t firstId) {
    TSimulatorOptions options;
    options.Port = listener.Port();
    options.Site.Identifier = firstId;
    // The short delay keeps the reconnecting test quick; it matters there alone, as reconnecting
    // has to be switched on separately.
    options.ReconnectDelay = std::chrono::milliseconds(10);
    return options;
}

TEST(Simulator, SiteIsIdentifiedEchoesAndHangsUp) {
    test::TestListener listener;
    TSimulatorOptions options = Options(listener, 12345);
    options.Site.DataMode = TDataMode::Echo;
    TSimulator simulator(options);
    simulator.Start();

    auto peer = listener.Accept();
    ASSERT_TRUE(peer);
    peer->Send(Request({kIdentifyText}));
    const auto reply = peer->ReceiveResponse();
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_EQ(IdentifierOf(reply[0]), 12345u);

    peer->Send("abc");
    EXPECT_EQ(peer->Receive(3), "abc");
    const std::string hangUp = Request(TContextInfo::HangUpItems("739251"));
    peer->Send(hangUp);
    EXPECT_TRUE(peer->WaitClosed());
    simulator.Wait();

    const auto stats = simulator.Stats();
    ASSERT_EQ(stats.size(), 1u);
    EXPECT_EQ(stats[0].Connects, 1u);
    EXPECT_TRUE(stats[0].Identified);
    EXPECT_EQ(stats[0].Requests, 2u);
    EXPECT_EQ(stats[0].HangUps, 1u);
    EXPECT_EQ(stats[0].ClosedByServer, 0u);
    TPacketString response;
    response.Items() = reply;
    EXPECT_EQ(stats[0].BytesIn, Request({kIdentifyText}).size() + 3 + hangUp.size());
    EXPECT_EQ(stats[0].BytesOut, response.EncodeResponse().size() + 3);
}

TEST(Simulator, ManySitesFromSeveralSourceAddresses) {
    test::TestListener listener;
    TSimulatorOptions options = Options(listener, 4000000000u);
    options.Count = 40;
    options.Threads = 3;
    options.SourceAddresses = {"127.0.0.1", "127.0.0.2"};
    TSimulator simulator(options);
    simulator.Start();

    std::vector<std::unique_ptr<test::Peer>> peers;
    std::set<uint32_t> identifiers;
    std::set<std::string> sources;
    for (size_t i = 0; i < options.Count; ++i) {
        peers.push_back(listener.Accept());
        ASSERT_TRUE(peers.back());
        sources.insert(peers.back()->RemoteAddress().to_string());
        peers.back()->Send(Request({kIdentifyText}));
    }
    for (auto& peer : peers) {
        const auto reply = peer->ReceiveResponse();
        ASSERT_EQ(reply.size(), 1u);
        identifiers.insert(IdentifierOf(reply[0]));
    }
    EXPECT_EQ(identifiers.size(), options.Count);
    EXPECT_EQ(*identifiers.begin(), 4000000000u);
    EXPECT_EQ(*identifiers.rbegin(), 4000000039u);
    EXPECT_EQ(sources, (std::set<std::string>{"127.0.0.1", "127.0.0.2"}));

    simulator.Stop();
    simulator.Wait();
    for (auto& peer : peers) EXPECT_TRUE(peer->WaitClosed());
    for (const auto& s : simulator.Stats()) {
        EXPECT_EQ(s.Connects, 1u);
        EXPECT_TRUE(s.Identified);
        EXPECT_EQ(s.ClosedByServer, 0u);
    }
}

TEST(Simulator, ClosedByServerAndReconnect) {
    test::TestListener listener;
    TSimulatorOptions options = Options(listener, 7);
    options.Reconnect = true;
    TSimulator simulator(options);
    simulator.Start();

    auto first = listener.Accept();
    ASSERT_TRUE(first);
    first->Send("\x02\x02garbage\x03\x03");
    first->Close();
    auto second = listener.Accept();
    ASSERT_TRUE(second);
    second->Send(Request({kIdentifyText}));
    EXPECT_EQ(second->ReceiveResponse().size(), 1u);
    simulator.Stop();
    simulator.Wait();

    const auto stats = simulator.Stats();
    EXPECT_EQ(stats[0].Connects, 2u);
    EXPECT_EQ(stats[0].ClosedByServer, 1u);
    EXPECT_TRUE(stats[0].Identified);
}

TEST(Simulator, UnreachableServerEndsTheSite) {
    // A listener is opened just to get a free port and then dropped, so that the port refuses
    // connections. Its number has to be copied into the options before the reset.
    auto closed = std::make_unique<test::TestListener>();
    const TSimulatorOptions options = Options(*closed, 1);
    closed.reset();
    TSimulator simulator(options);
    simulator.Start();
    // Without Reconnect one failed attempt ends the site, so Wait returns and a single failure is
    // counted.
    simulator.Wait();
    EXPECT_EQ(simulator.Stats()[0].Connects, 0u);
    EXPECT_EQ(simulator.Stats()[0].ConnectFailures, 1u);
}

TEST(Simulator, EthernetModemSendsItsIdentifierThenGeneratedData) {
    test::TestListener listener;
    TSimulatorOptions options = Options(listener, 123456789);
    options.Site.Ethernet = true;
    options.Site.DataMode = TDataMode::Rate;
    options.Site.Rate = 20000;
    TSimulator simulator(options);
    simulator.Start();

    auto peer = listener.Accept();
    ASSERT_TRUE(peer);
    // The identifier comes without a request, padded with a leading zero to ten digits.
    EXPECT_EQ(peer->Receive(10), "0123456789");
    const std::string data = peer->Receive(3000);
    ASSERT_EQ(data.size(), 3000u);
    for (size_t i = 0; i < data.size(); ++i) {
        // The data is a byte counter from 0 that starts again after 255, so a lost or repeated
        // byte shows at its position. The cast keeps values above 127 from being compared as
        // negative numbers.
        ASSERT_EQ(static_cast<uint8_t>(data[i]), i % 256) << "at " << i;
    }
}

}  // namespace
}  // namespace identsrv::commsim
