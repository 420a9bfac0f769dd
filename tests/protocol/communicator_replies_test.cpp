// The decoders of communicator replies: identifiers, models, and what a query's replies say.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "protocol/CheckSum.h"
#include "protocol/CommunicatorReplies.h"
#include "protocol/DeviceCommands.h"
#include "protocol/PacketString.h"

namespace identsrv {
namespace {

// A 13-byte identification reply naming an identifier.
std::string IdentificationReply(uint32_t id) {
    // Eleven bytes of data and a two-byte checksum make the 13 bytes. Bytes 5 to 10 stay zero,
    // since the tests look just at the mark and the identifier.
    std::string reply(11, '\0');
    reply[0] = device::kCommunicatorMark;
    // The identifier is stored high byte first in bytes 1 to 4: 12345 is 0x3039, so they read 00
    // 00 30 39.
    for (int i = 0; i < 4; ++i)
        reply[static_cast<size_t>(1 + i)] = static_cast<char>(id >> (24 - 8 * i));
    return AppendCheckSum(reply, ctsCrc16Modbus);
}

TEST(CommunicatorReplies, ReplyAndEthernetIdentifiers) {
    // Identifiers come back as ten digits with leading zeros, which is the width of 4294967295,
    // the largest 32-bit value. The strings of 12 and 14 bytes lie on either side of the reply
    // length and must give no identifier.
    const std::vector<std::pair<std::string, std::optional<std::string>>> replies{
        {IdentificationReply(12345), "0000012345"}, {IdentificationReply(0xFFFFFFFF), "4294967295"},
        {IdentificationReply(0), "0000000000"},     {std::string(12, '\xFD'), std::nullopt},
        {std::string(14, '\xFD'), std::nullopt},
    };
    for (const auto& [item, identifier] : replies)
        EXPECT_EQ(ReplyIdentifier(item), identifier) << item.size();

    // Nine digits gain a leading zero and ten stay as they are, with the white space around them
    // dropped. Eight or eleven digits give no identifier.
    const std::vector<std::pair<std::string, std::optional<std::string>>> modems{
        {"123456789\r\n", "0123456789"}, {" \t1234567890\r\n", "1234567890"},
        {"12345678", std::nullopt},      {"12345678901", std::nullopt},
        {"\r\n", std::nullopt},
    };
    for (const auto& [text, identifier] : modems)
        EXPECT_EQ(EthernetIdentifier(text), identifier) << text;
}

TEST(CommunicatorReplies, EveryListedModelHasItsOwnTextAndOthersFallBack) {
    const std::vector<std::pair<uint8_t, std::vector<uint8_t>>> listed{
        {0,
         {0x00, 0x04, 0x05, 0x06, 0x07, 0x10, 0x11, 0x12, 0x20, 0x21, 0x22, 0x28, 0x29, 0x2A, 0x30,
          0x31, 0x32, 0x33}},
        {1, {0x04, 0x05, 0x06, 0x07, 0x10, 0x11, 0x12, 0x20, 0x21, 0x22, 0x28, 0x29, 0x2A}},
        {2, {0x04, 0x10, 0x20, 0x28}},
    };
    for (const auto& [family, codes] : listed) {
        // 0xEE is in none of the lists, so its text is the fallback of the family. A listed code
        // that lost its own entry would return this same text.
        const std::string fallback = CommunicatorModelText(family, 0xEE);
        EXPECT_TRUE(fallback.ends_with(", ")) << int(family);
        for (const uint8_t code : codes) {
            const std::string text = CommunicatorModelText(family, code);
            EXPECT_TRUE(text.ends_with(", ")) << int(family) << " " << int(code);
            EXPECT_NE(text, fallback) << int(family) << " " << int(code);
        }
    }
    EXPECT_EQ(CommunicatorModelText(1, 0x20), CommunicatorModelText(0, 0x20));
    // A family outside the table gives question marks, without the ", " that ends the other texts.
    EXPECT_EQ(CommunicatorModelText(7, 0x20), "???????????");
}

}  // namespace
}  // namespace identsrv
