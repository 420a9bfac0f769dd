// Texts, names, the variant decoder and the number readers of libprotokit.so.
#include <gtest/gtest.h>

#include <string>

#include "protokit/protokit.h"

namespace {

// A null pointer cannot be made into a string, so it becomes a marker that shows up in a failed
// comparison.
std::u16string Text(const char16_t* p) {
    return p ? std::u16string(p) : u"<null>";
}

TEST(ProtocolMessages, CodesInsideAndOutsideTheTable) {
    EXPECT_EQ(Text(GetProtocolMessage(-5)), u"Драйвер занят аналогичным процессом");
    EXPECT_EQ(Text(GetProtocolMessage(-3)), u"Порт занят или не существует");
    EXPECT_EQ(Text(GetProtocolMessage(0)), u"");
    EXPECT_EQ(Text(GetProtocolMessage(11)), u"Неизвестный код ошибки : 0x0B");
    EXPECT_EQ(Text(GetProtocolMessage(16)), u"Неизвестное устройство");
    // -6 and 17 lie just outside the table, which runs from -5 to 16; -128 and 127 are the ends of
    // the int8_t argument. Outside the table the result is null, unlike code 0, which has an empty
    // text.
    for (int code : {-128, -6, 17, 127}) {
        EXPECT_EQ(GetProtocolMessage(static_cast<int8_t>(code)), nullptr) << code;
    }
}

TEST(DeviceNames, IndexesInsideAndOutsideTheTable) {
    EXPECT_EQ(Text(GetDeviceName(0)), u"СЭТ-4ТМ.01");
    EXPECT_EQ(Text(GetDeviceName(18)), u"ПСЧ-4ТМ.05МД");
    EXPECT_EQ(GetDeviceName(19), nullptr);
    // The valid indexes are 0 to 18, and a negative index must be refused before it is used to
    // reach into the table.
    EXPECT_EQ(GetDeviceName(-1), nullptr);
}

TEST(ExtractValues, BothByteOrders) {
    // The first byte lies before the offset and must be skipped. The bytes 34 12 read as 0x1234
    // with the low byte first and as 0x3412 with the flag set.
    const uint8_t d16[] = {0x00, 0x34, 0x12};
    EXPECT_EQ(ExtractInt16Value(d16, 1, false), 0x1234);
    EXPECT_EQ(ExtractInt16Value(d16, 1, true), 0x3412);
    const uint8_t ff[] = {0xFF, 0xFF, 0xFF, 0xFF};
    // The same FF bytes tell the results apart: 16 bits come back unsigned as 65535, while 32 bits
    // come back signed as -1.
    EXPECT_EQ(ExtractInt16Value(ff, 0, false), 65535);
    EXPECT_EQ(ExtractInt32Value(ff, 0, false), -1);
    EXPECT_EQ(ExtractInt32Value(ff, 0, true), -1);
    const uint8_t d32[] = {0x01, 0x02, 0x03, 0x04};
    EXPECT_EQ(ExtractInt32Value(d32, 0, false), 0x04030201);
    EXPECT_EQ(ExtractInt32Value(d32, 0, true), 0x01020304);
}

// One input word with the fields expected from it; byte7 is compared with the last byte of bits.
struct VariantCase {
    uint32_t word;
    uint32_t flags;
    uint8_t type;
    uint8_t byte7;
    uint8_t variant;
};

// Puts h in bits 20 to 23 and l in bits 16 to 19 above the low half: Word(3, 7) is 0x00370000.
// Both must stay below 16 or they run into the bits above.
uint32_t Word(unsigned h, unsigned l, uint32_t low16 = 0) {
    return (h << 20) | (l << 16) | low16;
}

TEST(VariantDeviceInfo, Table) {
    // Sums in the last column show how an index is made up, as in 16 + 2 + 4 for Word(8, 3, 0x1).
    // In these rows byte7 is 0 while bit 15 is clear; with it set, byte7 is 1 for l below 8 and 2
    // from 8 up.
    const VariantCase cases[] = {
        {0, 0x2, 1, 0, 0},
        {Word(3, 7), 0, 7, 0, 1},
        {Word(3, 8, 0x8000), 0x8, 7, 2, 12},
        {Word(4, 0), 0, 0, 0, 255},
        {Word(0, 0, 0x8000 | 0x4000 | 0x1), 0x2, 1, 1, 6 + 3 + 12},
        {Word(0, 9, 0x1000), 0x3, 3, 0, 6},
        {Word(0, 10, 0x1000), 0x5, 2, 0, 255},
        {Word(1, 1, 0x4), 0x28, 4, 0, 8 + 2},
        {Word(2, 1), 0xA0, 5, 0, 1},
        {Word(2, 9), 0x200, 6, 0, 1},
        {Word(5, 8, 0x8000), 0x408, 9, 2, 4},
        {Word(6, 4), 0x2000, 10, 0, 1},
        {Word(8, 3, 0x1), 0x20, 12, 0, 16 + 2 + 4},
        {Word(10, 4, 0x8000), 0x2000, 15, 1, 3},
        {Word(10, 8, 0x8000 | 0x4), 0x1000, 16, 2, 17},
        {Word(11, 9, 0x8000 | 0x500), 0, 17, 2, 24},
        {Word(12, 0, 0x1), 0, 18, 0, 1 + 2},
        {Word(7, 0, 0x3), 0x2008, 11, 0, 0},
        {Word(3, 7, 0x8), 0, 7, 0, 0},  // 255 + 1 wraps to 0
        {Word(3, 0, 0x8000 | 0x3), 0x8, 7, 1, 8},
        {Word(13, 0) | 0xFF000000u, 0, 0, 0, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word);
        ProtokitVariantDeviceInfo info;
        // A field that the function leaves unwritten keeps EE and fails the comparison, where a
        // zeroed record could hide it.
        memset(&info, 0xEE, sizeof info);
        const uint8_t index = GetVariantDeviceInfo(&info, c.word);
        EXPECT_EQ(index, c.variant);
        EXPECT_EQ(info.variant, c.variant);
        EXPECT_EQ(info.type_code, c.type);
        EXPECT_EQ(info.bits[7], c.byte7);
        // The four flag bytes are joined low byte first. The last one is widened before the shift,
        // because a set top bit would not fit in an int.
        const uint32_t flags = info.flags[0] | info.flags[1] << 8 | info.flags[2] << 16 |
                               uint32_t(info.flags[3]) << 24;
        EXPECT_EQ(flags, c.flags);
    }
}

TEST(VariantDeviceInfo, RecordIsFourteenBytes) {
    // The record crosses a C interface, so padding between its fields would break callers that
    // rely on its layout.
    EXPECT_EQ(sizeof(ProtokitVariantDeviceInfo), 14u);
}

}  // namespace
