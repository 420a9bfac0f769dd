// The checksum functions of libprotokit.so through its C interface.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protokit/protokit.h"

namespace {

// Turns the characters into unsigned bytes, the element type the C functions take.
std::vector<uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

uint8_t Find(const std::vector<uint8_t>& d) {
    return TypeCheckSumFind(d.data(), static_cast<int32_t>(d.size()));
}

// Appends the checksum of a type to data, as stored: low byte first.
std::vector<uint8_t> WithSum(std::vector<uint8_t> d, uint8_t type) {
    // The sum is taken before anything is appended, so it covers the data alone.
    const uint16_t c = CalcCheckSum(d.data(), static_cast<int32_t>(d.size()), type);
    d.push_back(c & 0xFF);
    // Types 3 and 4 are one byte wide and have no high byte to store; types 1, 2 and 5 get two.
    if (BytesInCheckSum(type) == 2) d.push_back(c >> 8);
    return d;
}

TEST(Checksums, ReferenceVectorsOfTheDigits) {
    const auto digits = Bytes("123456789");
    // The digits add up to 477, which is 0x01DD. Type 5 keeps the whole sum and type 3 its low
    // byte DD. Numbers outside 1 to 5 have no checksum and give zero for both sum and width.
    const struct {
        uint8_t type;
        uint16_t sum;
        int32_t width;
    } cases[] = {{1, 0x4B37, 2}, {2, 0xB1C3, 2}, {3, 0xDD, 1}, {4, 0xCE, 1},
                 {5, 0x01DD, 2}, {0, 0, 0},      {6, 0, 0},    {255, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.type));
        EXPECT_EQ(CalcCheckSum(digits.data(), 9, c.type), c.sum);
        EXPECT_EQ(BytesInCheckSum(c.type), c.width);
        // An empty or negative length gives 0 for each type, so a caller cannot tell it from a sum
        // that happens to be 0.
        EXPECT_EQ(CalcCheckSum(digits.data(), 0, c.type), 0);
        EXPECT_EQ(CalcCheckSum(digits.data(), -1, c.type), 0);
    }
}

TEST(Checksums, CalcAndCheckSumLooksAtTheTrailingBytes) {
    const auto digits = Bytes("123456789");
    for (uint8_t type = 1; type <= 5; ++type) {
        SCOPED_TRACE(int(type));
        auto d = WithSum(digits, type);
        EXPECT_TRUE(CalcAndCheckSum(d.data(), static_cast<int32_t>(d.size()), type));
        // A single changed data bit must break the match for both the sums and the CRCs.
        d[0] ^= 0x01;
        EXPECT_FALSE(CalcAndCheckSum(d.data(), static_cast<int32_t>(d.size()), type));
    }
    // The length must exceed the width of the checksum. One byte is too short for type 3, whose
    // width is 1, but enough for type 0, whose width is 0. With length 0 even type 0 fails.
    const uint8_t one = 0x42;
    EXPECT_FALSE(CalcAndCheckSum(&one, 1, 3)) << "no byte left to protect";
    EXPECT_TRUE(CalcAndCheckSum(&one, 1, 0)) << "a type without checksum accepts any byte";
    EXPECT_FALSE(CalcAndCheckSum(&one, 0, 0));
    EXPECT_FALSE(CalcAndCheckSum(nullptr, 0, 1));
}

TEST(Checksums, FrameIsFoundAsType2) {
    std::vector<uint8_t> inner = {0x86, 0x81, 0xFF};
    // The frame checksum covers these three bytes and leaves out the start mark and the two AA
    // bytes before them.
    const uint16_t c = CalcCheckSum(inner.data(), 3, 2);
    std::vector<uint8_t> frame = {
        0x02, 0xAA, 0xAA, 0x86, 0x81, 0xFF, uint8_t(c & 0xFF), uint8_t(c >> 8), 0x03};
    ASSERT_FALSE(CalcAndCheckSum(frame.data(), 9, 1)) << "fixture must not also be type 1";
    EXPECT_EQ(Find(frame), 2);
    // Changes a byte that the checksum covers while the shape of the frame stays the same.
    frame[4] ^= 0x01;
    EXPECT_NE(Find(frame), 2);
}

TEST(Checksums, CountedBlockIsFoundAsType3) {
    // CA, 16-bit count, then count bytes whose last is the sum of the others.
    std::vector<uint8_t> block = {0xCA, 0x04, 0x00, 0x10, 0x20, 0x33, 0x63};
    // The count 4 includes the checksum byte: 10 + 20 + 33 is 63 in hexadecimal.
    EXPECT_EQ(Find(block), 3);
    block.push_back(0x99);  // bytes after the block are ignored
    EXPECT_EQ(Find(block), 3);
    std::vector<uint8_t> longCount = {0xCA, 0x05, 0x00, 0x10, 0x20, 0x33, 0x63};
    // A count of 5 needs eight bytes in all, but there are seven, so the block is incomplete.
    EXPECT_NE(Find(longCount), 3);
}

TEST(Checksums, SearchOrderAndOtherShapes) {
    const auto digits = Bytes("123456789");
    EXPECT_EQ(Find(WithSum(digits, 1)), 1);
    EXPECT_EQ(Find(WithSum(digits, 3)), 3);
    EXPECT_EQ(Find(WithSum(digits, 4)), 4);
    // "123456789" + 16-bit sum DD 01: no earlier type fits, so it is type 5.
    const auto sum16 = WithSum(digits, 5);
    // Types 3 and 4 are tried before 5, so the fixture must fit neither. The first ten bytes add
    // up to BA in the low byte, not to the final 01.
    ASSERT_FALSE(CalcAndCheckSum(sum16.data(), 11, 3));
    ASSERT_FALSE(CalcAndCheckSum(sum16.data(), 11, 4));
    EXPECT_EQ(Find(sum16), 5);
    EXPECT_EQ(Find(digits), 0);
    EXPECT_EQ(TypeCheckSumFind(nullptr, 0), 0);
}

}  // namespace
