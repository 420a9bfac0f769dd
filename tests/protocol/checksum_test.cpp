// Checksum wrappers over byte strings.
#include <gtest/gtest.h>

#include "protocol/CheckSum.h"
#include "protocol/Protokit.h"

namespace identsrv {
namespace {

using namespace std::string_literals;

TEST(CheckSumWrappers, AppendVerifyFind) {
    const std::string digits = "123456789";
    const struct {
        uint8_t type;
        std::string appended;
    } cases[] = {{1, "\x37\x4B"}, {2, "\xC3\xB1"}, {3, "\xDD"},
                 {4, "\xCE"},     {5, "\xDD\x01"}, {7, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.type));
        const std::string s = AppendCheckSum(digits, c.type);
        EXPECT_EQ(s, digits + c.appended);
        if (!c.appended.empty()) {
            EXPECT_TRUE(VerifyCheckSum(s, c.type));
            EXPECT_FALSE(VerifyCheckSum(std::string("0").append(s, 1), c.type));
        }
    }
    EXPECT_EQ(AppendCheckSum("", 1), "");
    EXPECT_EQ(FindCheckSumType(AppendCheckSum(digits, 1)), 1);
    EXPECT_EQ(FindCheckSumType(digits), 0);
    EXPECT_EQ(FindCheckSumType(""), 0);
}

// Each buffer matches the type only with its last byte; the search is given one byte less and
// must not look at it.
TEST(CheckSumWrappers, SearchNeverReadsPastTheGivenLength) {
    const std::string digits = "123456789";
    const std::string frame = "\x02\xAA\xAA" + AppendCheckSum("\x86\x81\xFF"s, 2) + "\x03";
    const struct {
        const char* name;
        std::string bytes;
        uint8_t type;
    } cases[] = {
        {"CRC-16/MODBUS", AppendCheckSum(digits, 1), 1},
        {"packet frame", frame, 2},
        // CA, a count of 5, then five bytes whose last is the sum of the four before it.
        {"counted block", "\xCA\x05\x00\x10\x20\x33\x01\x64"s, 3},
        {"8-bit sum", AppendCheckSum(digits, 3), 3},
        {"8-bit XOR", AppendCheckSum(digits, 4), 4},
        {"16-bit sum", AppendCheckSum(digits, 5), 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(FindCheckSumType(c.bytes), c.type);
        const std::string_view given(c.bytes.data(), c.bytes.size() - 1);
        EXPECT_NE(FindCheckSumType(given), c.type);
    }
}

TEST(CheckSumWrappers, BytesAboveSevenBitsPassUnchanged) {
    const std::string s = "\xFF\x80\x00\x7F"s;
    EXPECT_TRUE(VerifyCheckSum(AppendCheckSum(s, 1), 1));
    EXPECT_EQ(AppendCheckSum(s, 3).back(), '\xFE');
}

TEST(ProtocolMessages, CopiedAsUtf8) {
    EXPECT_EQ(ProtocolMessage(-3), "Порт занят или не существует");
    EXPECT_EQ(ProtocolMessage(0), "");
    EXPECT_EQ(ProtocolMessage(17), "");
    EXPECT_EQ(ProtocolMessage(253 - 256), "Порт занят или не существует");
    EXPECT_EQ(ProtocolMessage(1000), "");
}

}  // namespace
}  // namespace identsrv
