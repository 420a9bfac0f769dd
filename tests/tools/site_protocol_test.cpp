// A simulated site's protocol driven byte by byte: the answers the server reads, the closed
// channel, hang-up, frames split or mixed with garbage, and data once identified.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "protocol/CheckSum.h"
#include "protocol/DeviceCommands.h"
#include "protocol/PacketString.h"
#include "server/ContextInfo.h"
#include "tests/tools/TestListener.h"
#include "tools/commsim/SiteProtocol.h"

namespace identsrv::commsim {
namespace {

using namespace std::string_literals;
using test::Request;

// No password or data mode is set here; a test that needs one changes the returned settings before
// it builds the site. The model family and code come back as bytes 9 and 10 of the identification
// reply.
TSiteSettings Site(uint32_t identifier = 12345) {
    TSiteSettings settings;
    settings.Identifier = identifier;
    settings.ModelFamily = 1;
    settings.ModelCode = 0x28;
    settings.Phone1 = "+79001234567";
    settings.Phone2 = "89007654321";
    return settings;
}

// The elements of the one response in output.
std::vector<std::string> Elements(const TSiteProtocol::TOutput& output) {
    const auto response = TPacketString::CreateResponse(output.Bytes, false);
    // This is an EXPECT because gtest's ASSERT macros return without a value and cannot be used in
    // a function that returns one.
    EXPECT_TRUE(response->FullPacket()) << "no whole response";
    return response->Items();
}

// Sends the items as one request; the tests rely on getting one element back for each item, in the
// same order.
std::vector<std::string> Ask(TSiteProtocol& site, const std::vector<std::string>& items) {
    return Elements(site.Receive(Request(items)));
}

const std::string kIdentify(device::kIdentificationRequest);

TEST(SiteProtocol, IdentificationReplyCarriesIdentifierAndModel) {
    // The identifiers include both ends of the 32-bit range. The s suffix keeps the zero bytes, at
    // which a plain literal would be cut off.
    const struct {
        uint32_t identifier;
        std::string bytes;
    } cases[] = {
        {12345, "\x00\x00\x30\x39"s},
        {4294967295u, "\xFF\xFF\xFF\xFF"s},
        {0, "\x00\x00\x00\x00"s},
    };
    for (const auto& c : cases) {
        // Identified and Requests belong to the site object, so each case needs a fresh one.
        TSiteProtocol site(Site(c.identifier));
        EXPECT_FALSE(site.Identified());
        const auto elements = Ask(site, {kIdentify});
        ASSERT_EQ(elements.size(), 1u);
        const std::string& reply = elements[0];
        // The size is asserted first because the checks below index into the reply.
        ASSERT_EQ(reply.size(), device::kIdentificationReplySize);
        EXPECT_EQ(reply[0], device::kCommunicatorMark);
        EXPECT_EQ(reply.substr(1, 4), c.bytes);
        EXPECT_EQ(reply[9], '\x01');
        EXPECT_EQ(reply[10], '\x28');
        EXPECT_TRUE(VerifyCheckSum(reply, ctsCrc16Modbus));
        EXPECT_TRUE(site.Identified());
        EXPECT_EQ(site.Requests(), 1u);
    }
}

TEST(SiteProtocol, ResponseKeepsTheRequestsRoutingAndModel) {
    TSiteProtocol site(Site());
    TPacketString request;
    request.SetRout(0x1234);
    request.SetModelIndex(0x90);
    request.Items().push_back(kIdentify);
    // The response is decoded here rather than through Elements, which would drop the routing and
    // model fields under test.
    const auto response =
        TPacketString::CreateResponse(site.Receive(request.EncodeRequest()).Bytes, false);
    EXPECT_TRUE(response->FullPacket());
    EXPECT_EQ(response->Rout(), 0x1234);
    EXPECT_EQ(response->ModelIndex(), 0x90);
}

TEST(SiteProtocol, ClosedChannelOpensOnlyWithItsPassword) {
    for (const auto closed : {TClosedReply::A, TClosedReply::B}) {
        const std::string closedReply(closed == TClosedReply::A ? device::kChannelClosedA
                                                                : device::kChannelClosedB);
        TSiteSettings settings = Site();
        settings.Password = "123456";
        settings.ClosedReply = closed;
        TSiteProtocol site(settings);

        // Without an open-channel packet the request still gets an answer, but it is the closed
        // reply and does not identify the site.
        EXPECT_EQ(Ask(site, {kIdentify}), std::vector<std::string>{closedReply});
        // A wrong password leaves the channel closed, so both the opening and the item after it
        // get the closed reply.
        EXPECT_EQ(Ask(site, {OpenChannelPacket("739251"), kIdentify}),
                  (std::vector<std::string>{closedReply, closedReply}));
        EXPECT_FALSE(site.Identified());

        // Three open-channel packets and the identification request: four answers in order.
        const auto elements = Ask(site, {OpenChannelPacket("739251"), OpenChannelPacket("123456"),
                                         OpenChannelPacket("000000"), kIdentify});
        ASSERT_EQ(elements.size(), 4u);
        // Items are handled in order within one request: the second packet opens the channel, and
        // the wrong password in the third does not shut it again, as the full identification reply
        // in the fourth place shows.
        EXPECT_EQ(elements[0], closedReply);
        EXPECT_NE(elements[1], closedReply);
        EXPECT_TRUE(VerifyCheckSum(elements[1], ctsCrc16Modbus));
        EXPECT_EQ(elements[3].size(), device::kIdentificationReplySize);
        EXPECT_TRUE(site.Identified());
        // The channel stays open for later requests, so this one needs no password.
        EXPECT_EQ(Ask(site, {kIdentify})[0].size(), device::kIdentificationReplySize);
    }
}

TEST(SiteProtocol, QueryItemsGetRepliesTheServerReads) {
    TSiteProtocol site(Site());
    const auto elements =
        Ask(site, {OpenChannelPacket("739251"), std::string(device::kFirstPhone),
                   std::string(device::kSecondPhone), kIdentify, std::string(device::kVersion),
                   std::string(device::kBaseStation), std::string(device::kFiller),
                   std::string(device::kMeterAddress), std::string(device::kMeterVersion)});
    ASSERT_EQ(elements.size(), 9u);
    for (const auto& element : elements) {
        EXPECT_TRUE(VerifyCheckSum(element, ctsCrc16Modbus));
    }
    // Takes off the mark in front and the two checksum bytes at the end, three in all: a reply of
    // 15 bytes leaves the 12 characters of the first phone.
    const auto payload = [](const std::string& reply) {
        EXPECT_EQ(reply[0], device::kCommunicatorMark);
        return reply.substr(1, reply.size() - 3);
    };
    EXPECT_EQ(payload(elements[1]), "+79001234567");
    EXPECT_EQ(payload(elements[2]), "89007654321");
    EXPECT_EQ(elements[3].size(), device::kIdentificationReplySize);
    EXPECT_EQ(payload(elements[4]), "\x01\x02\x0A"s);
    EXPECT_GT(payload(elements[5]).size(), 2u);
    // The filler comes back unchanged, and it passes the checksum test above as it stands.
    EXPECT_EQ(elements[6], std::string(device::kFiller));
    // Meter: network address and a zero byte; then the address and three version bytes.
    ASSERT_EQ(elements[7].size(), 4u);
    EXPECT_EQ(elements[7][1], '\0');
    // One address byte, three version bytes and two of checksum make six. The meter's replies have
    // no communicator mark, so the payload helper is not used for them.
    ASSERT_EQ(elements[8].size(), 6u);
    EXPECT_EQ(elements[8][0], elements[7][0]);
}

TEST(SiteProtocol, HangUpEndsTheConnectionOnlyThroughAnOpenChannel) {
    TSiteSettings settings = Site();
    settings.Password = "123456";
    TSiteProtocol site(settings);
    const auto refused = site.Receive(Request(TContextInfo::HangUpItems("739251")));
    // With the wrong password both items are still answered and the connection stays up.
    EXPECT_FALSE(refused.HangUp);
    EXPECT_EQ(Elements(refused).size(), 2u);

    const auto ordered = site.Receive(Request(TContextInfo::HangUpItems("123456")));
    EXPECT_TRUE(ordered.HangUp);
    // An accepted hang-up drops the whole output, so even the item that opened the channel gets no
    // answer.
    EXPECT_EQ(ordered.Bytes, "");
}

TEST(SiteProtocol, FramesSplitOrAmongGarbageAreAnsweredOnce) {
    const std::string frame = Request({kIdentify});
    std::string badChecksum = frame;
    // One flipped bit in the last byte but one keeps the frame's length and shape, so only the
    // checksum can tell that it is bad.
    badChecksum[badChecksum.size() - 2] ^= 0x01;
    // Each piece is one call to Receive. For the half frame the site has to begin again at the
    // second frame's start instead of joining the two, and the frame with the bad checksum must
    // not take the good one behind it along.
    const struct {
        const char* name;
        std::vector<std::string> pieces;
    } cases[] = {
        {"byte by byte",
         [&] {
             std::vector<std::string> bytes;
             // The arguments 1 and c build a string of one character, so the site gets the frame
             // one byte per call.
             for (char c : frame) bytes.emplace_back(1, c);
             return bytes;
         }()},
        {"garbage around",
         {"\x03\x02\x02\x41\x03zz"s + frame.substr(0, 5), frame.substr(5) + "\x02"}},
        {"half frame, then a whole one", {frame.substr(0, frame.size() / 2) + frame}},
        {"bad checksum first", {badChecksum + frame}},
        {"header holding 03", {"\x02\xAA\x03\x86\x81\xFF"s + frame}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TSiteProtocol site(Site());
        std::string out;
        // The output is joined over the calls, since the answer may come with any piece. A second
        // answer would also show in the request count below.
        for (const auto& piece : c.pieces) out += site.Receive(piece).Bytes;
        EXPECT_EQ(site.Requests(), 1u);
        const auto response = TPacketString::CreateResponse(out, false);
        EXPECT_TRUE(response->FullPacket());
        EXPECT_EQ(response->Items().size(), 1u);
    }
}

TEST(SiteProtocol, RandomBytesNeitherCrashNorAnswer) {
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(7);
    TSiteProtocol site(Site());
    std::string out;
    for (int i = 0; i < 2000; ++i) {
        std::string chunk(random() % 300, '\0');
        // The bytes are drawn from a few values, frame starts (02) among them, so that many
        // beginnings of frames turn up. The remainder by 6 stays within the six listed bytes and
        // does not reach the literal's closing zero.
        for (char& c : chunk) c = "\x02\x03\xFD\x80\xAA\x41"[random() % 6];
        out += site.Receive(chunk).Bytes;
    }
    EXPECT_EQ(out, "");
    // A long run of frame starts without an end is given up, not held without bound.
    site.Receive(std::string(200 * 1024, '\x02'));
    // After 200 * 1024 = 204800 frame starts a normal request must still be recognised and get its
    // one answer.
    EXPECT_EQ(Ask(site, {kIdentify}).size(), 1u);
}

TEST(SiteProtocol, DataOnceIdentified) {
    TSiteSettings settings = Site();
    settings.DataMode = TDataMode::Echo;
    TSiteProtocol site(settings);
    // Echo works only after identification; data that comes earlier is dropped, not kept for
    // later.
    EXPECT_EQ(site.Receive("before").Bytes, "");
    // The answer is not needed; the request is sent to get the site identified.
    Ask(site, {kIdentify});

    // 03 and FE do not begin a frame, so they are echoed at once with the rest.
    EXPECT_EQ(site.Receive("hello\x03\xFE").Bytes, "hello\x03\xFE");
    // A request frame among the data is answered in place of being echoed.
    const auto mixed = site.Receive("ab" + Request({std::string(device::kVersion)}) + "cd");
    // The output keeps the order of the input: the echo of "ab", then the response, then the echo
    // of "cd". The response is therefore decoded from offset 2.
    EXPECT_EQ(mixed.Bytes.substr(0, 2), "ab");
    EXPECT_EQ(mixed.Bytes.substr(mixed.Bytes.size() - 2), "cd");
    EXPECT_EQ(TPacketString::CreateResponse(mixed.Bytes.substr(2), false)->Items().size(), 1u);

    // A frame start waits for the rest of its frame; given up, it is data.
    EXPECT_EQ(site.Receive("\x02xyz").Bytes, "");
    EXPECT_TRUE(site.HoldsBytes());
    // The site does not decide by itself when to stop waiting: its caller sees HoldsBytes and
    // calls FlushHeld, which in echo mode returns the held bytes.
    EXPECT_EQ(site.FlushHeld().Bytes, "\x02xyz");
    EXPECT_FALSE(site.HoldsBytes());

    // The meter answers a clock packet that comes on its own.
    const auto clock = site.Receive(MeterClockPacket(9, 5, 2));
    // This answer comes bare, without a response frame around it, so the checksum is verified over
    // the output as it is.
    EXPECT_TRUE(VerifyCheckSum(clock.Bytes, ctsCrc16Modbus));
    EXPECT_EQ(clock.Bytes[0], '\xFE');
}

TEST(SiteProtocol, SilentSiteSendsNoDataAndGeneratesACounter) {
    TSiteProtocol site(Site());
    Ask(site, {kIdentify});
    // Even an identified site sends nothing back for data when no data mode is set.
    EXPECT_EQ(site.Receive("data").Bytes, "");
    const std::string first = site.Generate(300);
    EXPECT_EQ(first[0], '\0');
    EXPECT_EQ(first[255], '\xFF');
    EXPECT_EQ(first[256], '\0');
    // The counter goes on from call to call: 300 bytes were made before, so the next one is 300 -
    // 256 = 44.
    EXPECT_EQ(site.Generate(1), std::string(1, static_cast<char>(300 % 256)));
}

TEST(SiteProtocol, EthernetModemSendsItsIdentifierAndPassesEverything) {
    TSiteSettings settings = Site(123456789);
    settings.Ethernet = true;
    settings.DataMode = TDataMode::Echo;
    TSiteProtocol ten(settings);
    EXPECT_EQ(ten.Greeting(), "0123456789");
    // No request was received: an Ethernet site counts as identified through its greeting.
    EXPECT_TRUE(ten.Identified());
    const std::string frame = Request({kIdentify});
    // Even a valid identification request is plain data for this kind of site, so it is echoed
    // whole and not answered.
    EXPECT_EQ(ten.Receive(frame).Bytes, frame);

    // With nine digits the same identifier fits exactly and gets no leading zero. The new length
    // is given to a new site, as the first was built from the earlier settings.
    settings.EthernetIdLength = 9;
    TSiteProtocol nine(settings);
    EXPECT_EQ(nine.Greeting(), "123456789");
}

}  // namespace
}  // namespace identsrv::commsim
