// Response frames as a communicator encodes them, read back by the response decoder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/CheckSum.h"
#include "protocol/PacketString.h"
#include "tests/support/ResponseFrames.h"

namespace identsrv {
namespace {

TEST(EncodeResponse, ElementsComeBackInOrderWithAnyByteValues) {
    // Holds the byte values 00 to FF in order, so the long item below carries 02, 03 and bytes on
    // both sides of 0x80.
    std::string every;
    for (int i = 0; i < 256; ++i) every += static_cast<char>(i);
    const std::vector<std::string> items = {
        std::string("\xFD\x03\x01\x21", 4),
        std::string("\x02\x03\x00\x80\xFF", 5),
        every.substr(0, TPacketString::kMaxElementSize),
        "xy",
    };
    TPacketString packet;
    packet.Items() = items;
    const std::string frame = packet.EncodeResponse();

    // A receiver finds a frame by these two marks, so the bytes between them must not look like
    // either one.
    EXPECT_EQ(frame.front(), '\x02');
    EXPECT_EQ(frame.back(), '\x03');
    // Only the start and the end byte of the frame can read 02 or 03.
    EXPECT_EQ(frame.find('\x03'), frame.size() - 1);
    EXPECT_EQ(FindCheckSumType(frame), ctsCrc16Frame);

    // With false the decoder strips the bytes that lead each element, so the result equals the
    // items that went in.
    const auto data = TPacketString::CreateResponse(frame, false);
    EXPECT_TRUE(data->FullPacket());
    EXPECT_EQ(data->Items(), items);

    const auto whole = TPacketString::CreateResponse(frame, true);
    ASSERT_EQ(whole->Items().size(), items.size());
    for (size_t k = 0; k < items.size(); ++k) {
        // Rebuilds the three bytes that true leaves in place: a length, the position in the list
        // and a zero. The length counts the two bytes after it and the content, not itself, so
        // "xy" as the fourth item is 04 03 00 78 79.
        std::string element(1, static_cast<char>(items[k].size() + 2));
        element += static_cast<char>(k);
        element += '\0';
        EXPECT_EQ(whole->Items()[k], element + items[k]);
    }
}

TEST(EncodeResponse, HeaderFieldsAreThePackets) {
    TPacketString packet;
    packet.Items().push_back("abc");
    // A packet with no setter called carries index 0x81, routing word 0xAAAA and model 0x86.
    EXPECT_EQ(packet.EncodeResponse(),
              test::ResponseFrame(std::string("\x05\x00\x00", 3) + "abc", 0x81, 0xAAAA, 0x86));

    packet.SetRout(0x1234);
    packet.SetModelIndex(0x90);
    // Bit 7 of the packet index marks the last frame of a chain. With 0x01 it is clear, so the
    // frame decodes but the packet is not full.
    packet.SetPacketIndex(0x01);
    const std::string first = packet.EncodeResponse();
    const auto partial = TPacketString::CreateResponse(first, false);
    EXPECT_EQ(partial->Rout(), 0x1234);
    EXPECT_EQ(partial->ModelIndex(), 0x90);
    EXPECT_EQ(partial->Items(), std::vector<std::string>{"abc"});
    EXPECT_FALSE(partial->FullPacket());

    // 0x81 sets bit 7 and closes the chain. Both frames hold the same item, so the joined list has
    // it twice.
    packet.SetPacketIndex(0x81);
    const auto chain = TPacketString::CreateResponse(first + packet.EncodeResponse(), false);
    EXPECT_TRUE(chain->FullPacket());
    EXPECT_EQ(chain->Items(), (std::vector<std::string>{"abc", "abc"}));
}

TEST(EncodeResponse, NoItemsGiveNoFrame) {
    TPacketString packet;
    // An empty list yields an empty string, not a frame with a header and no elements.
    EXPECT_EQ(packet.EncodeResponse(), "");
}

}  // namespace
}  // namespace identsrv
