// Encoding and decoding of communicator packet frames through the real libprotokit.so.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/CheckSum.h"
#include "protocol/PacketString.h"
#include "tests/support/ResponseFrames.h"

namespace identsrv {
namespace {

using namespace std::string_literals;

// Builds a string from byte values, so zeros and bytes above 0x7F need no escapes and a zero does
// not end the text.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

using test::Element;
using test::ResponseFrame;

TEST(HighBits, EncodeExamplesAndRoundTrip) {
    // Each group of up to seven bytes goes out with bit 7 set, followed by one byte that holds the
    // bits it replaced. The first byte of a group has its bit in bit 6: FD 03 2E becomes FD 83 AE
    // and then C0, which is 0x80 plus 0x40. Eight FF bytes need a second group, so they end in FF
    // C0.
    const struct {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {Bytes({0x01, 0x02, 0x03}), Bytes({0x81, 0x82, 0x83, 0x80})},
        {Bytes({0xFD, 0x03, 0x2E}), Bytes({0xFD, 0x83, 0xAE, 0xC0})},
        {std::string(7, '\0'), std::string(7, '\x80') + "\x80"},
        {std::string(8, '\xFF'), std::string(7, '\xFF') + "\xFF" + "\xFF\xC0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TPacketString::EncodeHighBits(c.in), c.out);
        EXPECT_EQ(TPacketString::DecodeHighBits(c.out), c.in);
    }
    std::string all;
    for (int i = 0; i < 256; ++i) all += char(i);
    // 256 bytes are 36 full groups and a last one of four, so both full and short groups are
    // decoded.
    const std::string packed = TPacketString::EncodeHighBits(all);
    // With bit 7 set no packed byte can read 02 or 03, the marks that bound a frame.
    for (char c : packed) EXPECT_TRUE(static_cast<uint8_t>(c) & 0x80);
    EXPECT_EQ(TPacketString::DecodeHighBits(packed), all);
}

TEST(PacketString, DefaultRequestFrame) {
    TPacketString packet;
    packet.Items().push_back(Bytes({0xFD, 0x03, 0x2E}));
    const std::string frame = packet.EncodeRequest();

    // The body before packing: eleven bytes of controller prefix, six of password, then the item
    // behind two bytes of its own. The first of these, 04, is one more than the three bytes of the
    // item.
    const std::string body =
        std::string(11, '\0') + "739251" + Bytes({0x04, 0x00, 0xFD, 0x03, 0x2E});
    const std::string packed = TPacketString::EncodeHighBits(body);
    // Six header bytes stay unpacked in front, and two checksum bytes and the end mark follow. The
    // 22 bytes of the body pack into 26, so the frame has 35.
    ASSERT_EQ(frame.size(), 6 + packed.size() + 3);
    EXPECT_EQ(frame.substr(0, 6), Bytes({0x02, 0xAA, 0xAA, 0x86, 0x81, 0xFF}));
    EXPECT_EQ(frame.substr(6, packed.size()), packed);
    // The checksum bytes have bit 7 set as well, so neither can be taken for the end mark.
    EXPECT_TRUE(static_cast<uint8_t>(frame[frame.size() - 3]) & 0x80);
    EXPECT_TRUE(static_cast<uint8_t>(frame[frame.size() - 2]) & 0x80);
    EXPECT_EQ(frame.back(), '\x03');
    EXPECT_EQ(FindCheckSumType(frame), 2);

    const auto decoded = TPacketString::CreateRequest(frame);
    EXPECT_FALSE(decoded->ErrorFrame());
    EXPECT_EQ(decoded->Items(), std::vector<std::string>{Bytes({0xFD, 0x03, 0x2E})});
    EXPECT_TRUE(decoded->FullPacket());
}

TEST(PacketString, RequestRoundTripKeepsItemsAndHeader) {
    TPacketString packet;
    packet.SetRout(0x1234);
    packet.SetModelIndex(0x90);
    packet.SetPacketIndex(0x05);
    packet.SetPassword("12");
    // The items hold 02, 03 and zero bytes, which must neither end a frame nor cut a string. The
    // item of 254 bytes is the longest whose size plus one still fits in a byte.
    std::vector<std::string> items = {"\x01\x02"s, std::string(254, '\xEE'), "\x03"s,
                                      "\x00\x00\x00"s};
    packet.Items() = items;
    const auto decoded = TPacketString::CreateRequest(packet.EncodeRequest());
    EXPECT_EQ(decoded->Items(), items);
    EXPECT_EQ(decoded->Rout(), 0x1234);
    EXPECT_EQ(decoded->ModelIndex(), 0x90);
    EXPECT_EQ(decoded->PacketIndex(), 0x05);
    EXPECT_FALSE(decoded->FullPacket()) << "bit 7 of the packet index is clear";
}

TEST(PacketString, EncodeWithoutItemsGivesTheLastDecodedText) {
    TPacketString fresh;
    // Nothing was decoded yet, so there is no text to fall back on.
    EXPECT_EQ(fresh.EncodeRequest(), "");
    EXPECT_FALSE(fresh.FullPacket());
    const auto rejected = TPacketString::CreateResponse("garbage", false);
    // The text given to the decoder is kept even when it is rejected, and encoding an empty list
    // hands it back.
    EXPECT_EQ(rejected->EncodeRequest(), "garbage");
}

TEST(PacketString, SettersKeepTheirRules) {
    TPacketString p;
    // 128 is replaced by the default 0x86, while its neighbour 129 is taken as given. A controller
    // index of 0 is likewise replaced, by 0xFF.
    p.SetModelIndex(128);
    EXPECT_EQ(p.ModelIndex(), 0x86);
    p.SetModelIndex(129);
    EXPECT_EQ(p.ModelIndex(), 129);
    p.SetControllerIndex(0);
    EXPECT_EQ(p.ControllerIndex(), 0xFF);
    // Both text fields have a fixed width. The password is filled with the character '0' or cut to
    // six, the prefix is filled with zero bytes or cut to eleven.
    p.SetPassword("42");
    EXPECT_EQ(p.Password(), "420000");
    p.SetPassword("12345678");
    EXPECT_EQ(p.Password(), "123456");
    p.SetControllerPrefix("ABCDEFGHIJKLMNO");
    EXPECT_EQ(p.ControllerPrefix(), "ABCDEFGHIJK");
    p.SetControllerPrefix("AB");
    EXPECT_EQ(p.ControllerPrefix(), "AB"s + std::string(9, '\0'));
    p.SetDefaults();
    EXPECT_EQ(p.ModelIndex(), 0x86);
    EXPECT_EQ(p.Password(), "739251");
}

TEST(PacketString, ResponseElementsWithAndWithoutOverhead) {
    // The empty element in the middle shows the difference between the modes: stripped of its
    // overhead nothing is left and it is dropped, with the overhead kept it stays in the list.
    const std::string body = Element("\xAA\xBB") + Element("") + Element("\xCC\xCD");
    const auto plain = TPacketString::CreateResponse(ResponseFrame(body), false);
    EXPECT_EQ(plain->Items(), (std::vector<std::string>{"\xAA\xBB", "\xCC\xCD"}));
    EXPECT_TRUE(plain->FullPacket());
    const auto whole = TPacketString::CreateResponse(ResponseFrame(body), true);
    EXPECT_EQ(whole->Items(),
              (std::vector<std::string>{Element("\xAA\xBB"), Element(""), Element("\xCC\xCD")}));
}

TEST(PacketString, ShortTailAndCutElements) {
    // A last element shorter than five bytes is not read; an element whose length runs past
    // the body is cut at its end.
    const auto tail = TPacketString::CreateResponse(
        ResponseFrame(Element("\x01\x02") + "\x05\x00\x00\x01"s), false);
    EXPECT_EQ(tail->Items(), std::vector<std::string>{"\x01\x02"});
    // The length 0x30 claims 48 bytes after it, but the body has four: two of overhead and the
    // content 41 42, which is kept.
    const auto cut = TPacketString::CreateResponse(ResponseFrame("\x30\x00\x00\x41\x42"s), false);
    EXPECT_EQ(cut->Items(), std::vector<std::string>{"\x41\x42"});
}

TEST(PacketString, RejectedFrames) {
    const std::string good = ResponseFrame(Element("\x01\x02"));
    std::string badSum = good;
    // One flipped bit inside the frame leaves its start and end marks in place, so the checksum
    // has to refuse it.
    badSum[5] ^= 0x01;
    // The routing word 0x0301 and the packet index 0x03 put the value of the end mark inside the
    // header, where the frame may not have it. Their checksums are computed over these values, so
    // a wrong sum is not what rejects them.
    const struct {
        const char* what;
        std::string frame;
    } cases[] = {
        {"checksum", badSum},
        {"routing word holds 03", ResponseFrame(Element("\x01\x02"), 0x81, 0x0301)},
        {"packet index 03", ResponseFrame(Element("\x01\x02"), 0x03)},
        {"no element", ResponseFrame("\x01\x02")},
        {"too short", good.substr(0, 8)},
        {"no start", std::string("\x05").append(good, 1)},
        {"no end", good.substr(0, good.size() - 1)},
        {"empty", ""},
    };
    // A rejected frame must leave no trace of a partial decode: no items, no next packet and no
    // full state.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto p = TPacketString::CreateResponse(c.frame, false);
        EXPECT_TRUE(p->ErrorFrame());
        EXPECT_TRUE(p->Items().empty());
        EXPECT_FALSE(p->FullPacket());
        EXPECT_EQ(p->NextPacket(), nullptr);
    }
    const auto ok = TPacketString::CreateResponse(good, false);
    EXPECT_FALSE(ok->ErrorFrame());
}

TEST(PacketString, ChainOfFrames) {
    // Index 0x01 has bit 7 clear, so another frame is expected; 0x81 in the second one ends the
    // chain.
    const std::string first = ResponseFrame(Element("\x11\x12"), 0x01);
    const std::string last = ResponseFrame(Element("\x22\x23") + Element("\x33\x34"), 0x81);
    const auto both = TPacketString::CreateResponse(first + last, false);
    // The first packet collects the items of the whole chain in frame order.
    EXPECT_EQ(both->Items(), (std::vector<std::string>{"\x11\x12", "\x22\x23", "\x33\x34"}));
    EXPECT_TRUE(both->FullPacket());
    ASSERT_NE(both->NextPacket(), nullptr);
    // Each packet keeps the text from its own start to the end of the input, so the second one
    // holds just the last frame.
    EXPECT_EQ(both->NextPacket()->Source(), last);
    EXPECT_EQ(both->Source(), first + last);

    EXPECT_FALSE(TPacketString::CreateResponse(first, false)->FullPacket());
    // Seven bytes of a second frame do not complete the chain, although the first frame is sound.
    EXPECT_FALSE(TPacketString::CreateResponse(first + last.substr(0, 7), false)->FullPacket());

    // A rejected first frame stops the chain: the frames after it are not decoded.
    const auto stopped = TPacketString::CreateResponse(ResponseFrame("\x01", 0x01) + last, false);
    EXPECT_TRUE(stopped->Items().empty());
    EXPECT_EQ(stopped->NextPacket(), nullptr);
    EXPECT_FALSE(stopped->FullPacket());
}

TEST(PacketString, DecodingAgainReplacesListAndChain) {
    const std::string chain =
        ResponseFrame(Element("\x11\x12"), 0x01) + ResponseFrame(Element("\x22\x23"));
    TPacketString p;
    p.DecodeResponse(chain, false);
    ASSERT_TRUE(p.FullPacket());
    // This text has a start mark but no end mark. The items, the chain and the full state of the
    // first decode must all go, or old replies would pass for new ones.
    p.DecodeResponse("\x02 broken", false);
    EXPECT_TRUE(p.Items().empty());
    EXPECT_EQ(p.NextPacket(), nullptr);
    EXPECT_FALSE(p.FullPacket());
}

TEST(PacketString, FrameWhoseTailAlsoReadsAsDeviceChecksumIsAccepted) {
    // Look for a valid frame whose last two bytes also form the device checksum of the bytes
    // before them, so that a search for the first fitting checksum type answers 1, not 2.
    std::string frame;
    // Tries the 65536 two-byte contents, high byte first, and stops at the first frame that fits.
    for (int v = 0; v < 0x10000 && frame.empty(); ++v) {
        const std::string candidate = ResponseFrame(Element(Bytes({v >> 8, v & 0xFF})));
        // The search tries type 1 before type 2, so it answers 1 for a frame that fits both. The
        // decoder has to test the frame checksum itself and not compare this answer with 2.
        if (FindCheckSumType(candidate) == 1) frame = candidate;
    }
    // If no content fits, the test stops here and does not go on to decode an empty string.
    ASSERT_FALSE(frame.empty());
    const auto p = TPacketString::CreateResponse(frame, false);
    EXPECT_FALSE(p->ErrorFrame());
    EXPECT_TRUE(p->FullPacket());
}

TEST(PacketString, LongRunOfFramesDecodesWithoutRecursion) {
    // Bit 7 of the index is clear, so each of these frames leads on to the next one, and just the
    // frame added last ends the chain.
    const std::string frame = ResponseFrame(Element("\x42\x42"), 0x01);
    std::string run;
    // Enough frames that one nested call for each would be likely to exhaust the stack. The
    // release of the result at the end of the test runs under the same load.
    constexpr int kFrames = 200000;
    // The extra 16 bytes are room for the last frame; the reserve saves copying and does not limit
    // the length.
    run.reserve(frame.size() * kFrames + 16);
    for (int i = 0; i < kFrames; ++i) run += frame;
    run += ResponseFrame(Element("\x43\x43"));
    const auto p = TPacketString::CreateResponse(run, false);
    EXPECT_EQ(p->Items().size(), size_t{kFrames} + 1);
    EXPECT_TRUE(p->FullPacket());
}

}  // namespace
}  // namespace identsrv
