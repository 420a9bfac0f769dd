// Blanks, letter case, Booleans, integers and colors in text forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/TextForms.h"

namespace identsrv {
namespace {

// Feeds fixed inputs to small text helpers and compares each result with an expected value. The
// trimming, case-folding and ASCII-case tests loop over tables of rows, and the row's text goes
// into the trace so that a failure names it. The Boolean, integer and color tests call the helpers
// directly, with lists of refused texts beside the accepted ones. The tests share no state, so
// they can run in whatever order.
TEST(TextForms, TrimsBlanks) {
    struct TCase {
        std::string Text;
        std::string Blanks;  // empty: the default set
        std::string Trimmed;
    };
    // The row with a leading NUL passes its length, 7, because a string built from the bare
    // literal would end at that NUL and be empty. With the set " \t", "\t key = v \r" loses its
    // leading tab and space, but the final "\r" is outside the set, so trimming stops there and
    // the space before it stays.
    const std::vector<TCase> cases = {
        {"", "", ""},
        {" \t\r\n", "", ""},
        {std::string("\0 x y\x1F\x20", 7), "", "x y"},
        {" ёлка ", "", "ёлка"},
        {"\x7F\xA0x\xA0", "", "\x7F\xA0x\xA0"},  // DEL and a no-break space in Windows-1251 stay
        {"\t key = v \r", " \t", "key = v \r"},
        {" \t ", " \t", ""},
        {"\rline\r", " \t\r", "line"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Text));
        // An empty Blanks selects the one-argument call, so a row cannot pass an explicitly empty
        // set.
        EXPECT_EQ(c.Blanks.empty() ? TrimBlanks(c.Text) : TrimBlanks(c.Text, c.Blanks), c.Trimmed);
    }
}

TEST(TextForms, FoldsCaseForSortingAndComparing) {
    struct TCase {
        std::string A;
        std::string B;
        int Order;  // of A's weights against B's: -1, 0 or 1
    };
    // The × row guards against folding by range alone: U+00D7 plus 0x20, the distance between
    // Latin-1 capitals and small letters, is U+00F7, which is ÷, and the two signs would compare
    // equal.
    const std::vector<TCase> cases = {
        {"", "", 0},
        {"", "a", -1},
        {"Server", "sErVeR", 0},
        {"ПРИБОР", "прибор", 0},
        {"Ёлка", "ёлка", 0},
        {"ЂЏ", "ђџ", 0},    // U+0400..U+040F fold to U+0450..U+045F
        {"ÀÉÞ", "àéþ", 0},  // Latin-1 capitals fold too, but not the sign ×
        {"×", "÷", -1},
        {"Ель", "Ёлка", -1},  // "ё" comes right after "е", before "ж"
        {"Ёлка", "Жук", -1},
        {"ежик", "ёжик", -1},
        {"Zebra", "ананас", -1},      // Latin before Cyrillic
        {"a\xC0", "a\xE0", 0},        // a byte that is no character stands for itself, so folds too
        {"\xC1\x81", "a", 1},         // an overlong form is no character: its bytes stand alone
        {"\xD0\x41", "\xD0\x61", 0},  // a lead byte without its sequence leaves "A" be a letter
    };
    // Compares code by code, and a text that is the beginning of the other is the smaller one, so
    // "" against "a" gives -1.
    const auto sign = [](const std::u32string& a, const std::u32string& b) {
        return a < b ? -1 : b < a ? 1 : 0;
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.A) + " " + testing::PrintToString(c.B));
        EXPECT_EQ(sign(CaseFoldedText(c.A), CaseFoldedText(c.B)), c.Order);
        // The swapped comparison must give the opposite sign, and 0 must stay 0.
        EXPECT_EQ(sign(CaseFoldedText(c.B), CaseFoldedText(c.A)), -c.Order);
        // Equality has to agree with the folded forms: true for the rows with Order 0, false for
        // the others.
        EXPECT_EQ(SameTextIgnoringCase(c.A, c.B), c.Order == 0);
    }
}

TEST(TextForms, ChangesTheCaseOfAsciiLettersOnly) {
    struct TCase {
        std::string Text;
        std::string Upper;
        std::string Lower;
    };
    // Bytes from 0x80 up must come through unchanged, whether they form UTF-8 letters or stand
    // alone like \xE0 and \xFF. Each row starts from one mixed text and checks both directions.
    const std::vector<TCase> cases = {
        {"", "", ""},
        {"at+chup", "AT+CHUP", "at+chup"},
        {"FE80::1%Eth0", "FE80::1%ETH0", "fe80::1%eth0"},
        {"Ёлка ÿ", "Ёлка ÿ", "Ёлка ÿ"},
        {"a\xE0\xFFz", "A\xE0\xFFZ", "a\xE0\xFFz"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Text));
        EXPECT_EQ(AsciiUpperCase(c.Text), c.Upper);
        EXPECT_EQ(AsciiLowerCase(c.Text), c.Lower);
    }
}

TEST(TextForms, WritesBooleansAsMinusOneAndZero) {
    EXPECT_EQ(WriteBoolean(true), "-1");
    EXPECT_EQ(WriteBoolean(false), "0");
}

TEST(TextForms, ReadsBooleans) {
    // Running with both defaults tells a recognised text from a fallback: "0" must be false even
    // when the default is true, and "yes" must follow the default both times.
    for (bool def : {false, true}) {
        SCOPED_TRACE(def);
        EXPECT_TRUE(ReadBoolean("-1", def));
        EXPECT_TRUE(ReadBoolean("1", def));
        EXPECT_TRUE(ReadBoolean("+7", def));
        // Thirty digits fit no 64-bit integer, so the value counts as non-zero without having to
        // be representable.
        EXPECT_TRUE(ReadBoolean("123456789012345678901234567890", def));
        EXPECT_FALSE(ReadBoolean("0", def));
        // A sign does not make zero true.
        EXPECT_FALSE(ReadBoolean("-0", def));
        EXPECT_FALSE(ReadBoolean("0000", def));
        EXPECT_TRUE(ReadBoolean("true", def));
        EXPECT_TRUE(ReadBoolean("TRUE", def));
        EXPECT_TRUE(ReadBoolean("True", def));
        EXPECT_FALSE(ReadBoolean("false", def));
        EXPECT_FALSE(ReadBoolean("FaLsE", def));
        EXPECT_TRUE(ReadBoolean("  -1 ", def));
        EXPECT_FALSE(ReadBoolean("\t0\r\n", def));
        EXPECT_TRUE(ReadBoolean(" true ", def));
        for (const char* other : {"", " ", "yes", "no", "t", "f", "truee", "-", "+", "1.5", "1 0",
                                  "0x1", "$1", "- 1", "да", "истина"}) {
            SCOPED_TRACE(other);
            EXPECT_EQ(ReadBoolean(other, def), def);
        }
    }
}

TEST(TextForms, ReadsInt32Strictly) {
    EXPECT_EQ(ReadInt32("0"), 0);
    EXPECT_EQ(ReadInt32("5001"), 5001);
    // 0xFF000005 read as a signed 32-bit number is 5 - 16777216 = -16777211.
    EXPECT_EQ(ReadInt32("-16777211"), clWindow);
    EXPECT_EQ(ReadInt32("+42"), 42);
    EXPECT_EQ(ReadInt32("-0"), 0);
    EXPECT_EQ(ReadInt32("000123"), 123);
    EXPECT_EQ(ReadInt32("2147483647"), 2147483647);
    EXPECT_EQ(ReadInt32("-2147483648"), INT32_MIN);
    // Leading zeros do not count towards overflow; the value decides, not the number of digits.
    EXPECT_EQ(ReadInt32("00000000000000000000002147483647"), 2147483647);
    // 4294967296 is 2^32 and would become 0 if it were merely cut to 32 bits. Blanks are refused
    // here, although ReadBoolean accepts them around its text.
    for (const char* bad :
         {"", "-", "+", "2147483648", "-2147483649", "4294967296", "99999999999999999999999", " 1",
          "1 ", "1a", "a1", "0x10", "$10", "1.0", "1e3", "--1", "+-1", "1-", "١"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ReadInt32(bad));
    }
    // The explicit length keeps the NUL as a second character. In the list of const char* above,
    // the same text would end before it and read as a valid "1".
    EXPECT_FALSE(ReadInt32(std::string("1\0", 2)));
}

TEST(TextForms, ReadsInt64Strictly) {
    EXPECT_EQ(ReadInt64("4200000000"), 4200000000);
    EXPECT_EQ(ReadInt64("9223372036854775807"), INT64_MAX);
    EXPECT_EQ(ReadInt64("-9223372036854775808"), INT64_MIN);
    EXPECT_FALSE(ReadInt64("9223372036854775808"));
    EXPECT_FALSE(ReadInt64("-9223372036854775809"));
    // This is 2^64, which would wrap to 0 in unsigned 64-bit arithmetic.
    EXPECT_FALSE(ReadInt64("18446744073709551616"));
    EXPECT_FALSE(ReadInt64(""));
}

TEST(TextForms, Colors) {
    // Checked at compile time, which also requires that IsSystemColor stays usable in constant
    // expressions.
    static_assert(clWindow == static_cast<TColor>(0xFF000005u));
    static_assert(IsSystemColor(clWindow));
    EXPECT_TRUE(IsSystemColor(static_cast<TColor>(0xFF000000u)));
    EXPECT_TRUE(IsSystemColor(static_cast<TColor>(0xFF0000FFu)));
    EXPECT_FALSE(IsSystemColor(0x00FFFFFF));  // white
    EXPECT_FALSE(IsSystemColor(0x000000FF));  // red
    EXPECT_FALSE(IsSystemColor(0));
    // A top byte of 0xFF is not enough: the two middle bytes must be zero, leaving 0xFF000000 to
    // 0xFF0000FF. The -1 below fails the same way, being 0xFFFFFFFF.
    EXPECT_FALSE(IsSystemColor(static_cast<TColor>(0xFF000100u)));
    EXPECT_FALSE(IsSystemColor(static_cast<TColor>(0x1FFFFFFFu)));  // clNone
    EXPECT_FALSE(IsSystemColor(-1));
    EXPECT_EQ(std::to_string(clWindow), "-16777211");
}

}  // namespace
}  // namespace identsrv
