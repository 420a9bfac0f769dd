// Hexadecimal text of bytes.
#include <gtest/gtest.h>

#include <string>

#include "platform/HexText.h"

namespace identsrv {
namespace {

TEST(HexText, WritesTwoUpperCaseDigitsAndABlankPerByte) {
    EXPECT_EQ(WriteHexText(std::string("\x01\x0A\xFF", 3)), "01 0A FF ");
    EXPECT_EQ(WriteHexText(std::string("\0", 1)), "00 ");
    EXPECT_EQ(WriteHexText(""), "");
    EXPECT_EQ(WriteHexText("\xAB\xCD\xEF"), "AB CD EF ");
}

TEST(HexText, ReadsWhatWasWritten) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(ReadHexText(WriteHexText(all)), all);
    EXPECT_EQ(ReadHexText(""), "");
}

TEST(HexText, ReadsTolerantly) {
    EXPECT_EQ(ReadHexText("1 a fF 00ff"), std::string("\x01\x0A\xFF\xFF", 4));
    EXPECT_EQ(ReadHexText("   01    02   "), std::string("\x01\x02", 2));
    // Codes 0 to 13 are removed from a piece, even inside it.
    EXPECT_EQ(ReadHexText("01\r\n02\t"), "");  // one piece "0102", more than 255
    EXPECT_EQ(ReadHexText("0\r\nA 1"), std::string("\x0A\x01", 2));
    EXPECT_EQ(ReadHexText(std::string("4\0001 42", 6)), "AB");
    EXPECT_EQ(ReadHexText("01\r\n 02\r\n"), std::string("\x01\x02", 2));
    // Other characters up to U+0020 are trimmed at the ends of a piece.
    EXPECT_EQ(ReadHexText("\x1F"
                          "41\x0E 42"),
              "AB");
}

TEST(HexText, StopsAtTheFirstPieceThatIsNotAByte) {
    EXPECT_EQ(ReadHexText("41 42 XX 43"), "AB");
    EXPECT_EQ(ReadHexText("41 100 43"), "A");
    EXPECT_EQ(ReadHexText("41 -1 43"), "A");
    EXPECT_EQ(ReadHexText("41 $42 43"), "A");
    EXPECT_EQ(ReadHexText("41 0x42 43"), "A");
    EXPECT_EQ(ReadHexText("41 4\x1F"
                          "2 43"),
              "A");
    EXPECT_EQ(ReadHexText("41 Ж 43"), "A");
    EXPECT_EQ(ReadHexText("zz 41"), "");
}

TEST(HexText, LongPiecesDoNotOverflow) {
    EXPECT_EQ(ReadHexText(std::string(1000, '0') + "41 42"), "AB");
    EXPECT_EQ(ReadHexText("41 " + std::string(1000, 'F') + " 42"), "A");
    EXPECT_EQ(ReadHexText("41 100000000000000000041 42"), "A");  // 2^80 + 0x41 wraps to 0x41
}

}  // namespace
}  // namespace identsrv
