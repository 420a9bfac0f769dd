// Windows-1251, UTF-16 and file encodings to and from UTF-8.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <random>
#include <string>

#include "platform/Encoding.h"
#include "platform/Utf8.h"

namespace identsrv {
namespace {

// Every byte 0 to 255 once.
std::string AllBytes() {
    // The counter is an int because a byte-sized one would wrap after 255 and never end the loop.
    // Adding a char, not a C string, keeps byte 0 in the text.
    std::string s;
    for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
    return s;
}

// Windows-1251 of UTF-8 text as the system's converter gives it, taking over what it refuses as
// the conversions promise: U+0098 as 0x98, another character it cannot encode as "?", a byte it
// cannot decode as itself.
std::string IconvCp1251(iconv_t cd, std::string_view text, bool& lossless) {
    // A character in the code page takes one byte and a refused one also gives one, so the output
    // cannot outgrow the input. The spare byte keeps the buffer from being empty for an empty
    // text.
    std::string out(text.size() + 1, '\0');
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char* to = out.data();
    size_t toLeft = out.size();
    lossless = true;
    // iconv converts as far as it can and stops in front of the sequence it refuses, with in and
    // inLeft moved up to it. For "a中b" the first call writes "a", the loop writes "?" and skips
    // the three bytes of 中, and the second call writes "b".
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &to, &toLeft) != static_cast<size_t>(-1)) break;
        // The character is read again at the stopping point to tell broken UTF-8 from a character
        // the code page lacks. Its Length must be at least 1, or the loop would not move on.
        const TUtf8Char refused = FirstUtf8Char(std::string_view(in, inLeft));
        *to++ = !refused.Valid ? *in : refused.Code == 0x98 ? '\x98' : '?';
        --toLeft;
        // Only "?" loses information. A byte copied as itself and U+0098 written as 0x98 both
        // count as kept.
        if (refused.Valid && refused.Code != 0x98) lossless = false;
        in += refused.Length;
        inLeft -= refused.Length;
        // Null buffers put the converter back into its initial state after the refusal, before it
        // goes on with the rest.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    // Cuts off the unused end of the buffer, the zero bytes it was filled with.
    out.resize(static_cast<size_t>(to - out.data()));
    return out;
}

// Encodes one code point by hand, without the library under test. It checks nothing: the caller
// must leave out surrogates and stay within U+10FFFF. Shifts bind tighter than |, so for Ж,
// U+0416, the bytes are 0xC0 | 0x10 = D0 and 0x80 | 0x16 = 96.
std::string Utf8Of(char32_t code) {
    if (code < 0x80) return std::string(1, static_cast<char>(code));
    if (code < 0x800)
        return {static_cast<char>(0xC0 | code >> 6), static_cast<char>(0x80 | (code & 0x3F))};
    // 中, U+4E2D, gives 0xE0 | 0x4, 0x80 | 0x38 and 0x80 | 0x2D, that is E4 B8 AD.
    if (code < 0x10000)
        return {static_cast<char>(0xE0 | code >> 12), static_cast<char>(0x80 | (code >> 6 & 0x3F)),
                static_cast<char>(0x80 | (code & 0x3F))};
    // 😀, U+1F600, gives F0 9F 98 80: its top three bits are zero, so the lead byte stays F0.
    return {static_cast<char>(0xF0 | code >> 18), static_cast<char>(0x80 | (code >> 12 & 0x3F)),
            static_cast<char>(0x80 | (code >> 6 & 0x3F)), static_cast<char>(0x80 | (code & 0x3F))};
}

// The conversions agree with the system's converter on every character, on every byte pair and
// every three-byte sequence after the lead bytes that have narrower ranges, and on random bytes.
TEST(Encoding, Cp1251AgreesWithTheSystemConverter) {
    // iconv_open takes the target encoding first and the source second.
    const iconv_t cd = iconv_open("WINDOWS-1251", "UTF-8");
    // Failure is reported as -1 cast to the handle type, not as a null handle.
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    auto agrees = [&](std::string_view text) {
        bool expectedLossless = false;
        const std::string expected = IconvCp1251(cd, text, expectedLossless);
        // Starts as the opposite of the expected value, so a conversion that never sets the flag
        // fails the comparison. The && makes sure the conversion has run before the flag is read.
        bool lossless = !expectedLossless;
        return Utf8ToCp1251(text, &lossless) == expected && lossless == expectedLossless;
    };
    for (char32_t code = 0; code <= 0x10FFFF; ++code) {
        // Surrogates have no valid UTF-8 form. Their byte patterns come up below as broken input,
        // under the lead byte ED.
        if (code >= 0xD800 && code <= 0xDFFF) continue;
        if (!agrees(Utf8Of(code))) ADD_FAILURE() << "U+" << std::hex << unsigned{code};
    }
    // Bytes below 0x80 are complete characters and were covered above, so the first byte starts at
    // 0x80. The closing 'a' shows that the text after a broken sequence is still converted.
    for (int a = 0x80; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            const char pair[] = {static_cast<char>(a), static_cast<char>(b), 'a'};
            EXPECT_TRUE(agrees({pair, 3})) << a << " " << b;
            // After these lead bytes UTF-8 allows only part of the continuation range: A0 to BF
            // after E0, 80 to 9F after ED, 90 to BF after F0 and 80 to 8F after F4.
            for (const char lead : {'\xE0', '\xED', '\xF0', '\xF4'}) {
                const char triple[] = {lead, static_cast<char>(a), static_cast<char>(b)};
                EXPECT_TRUE(agrees({triple, 3})) << int{lead} << " " << a << " " << b;
            }
        }
    }
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(1251);
    // With 0 every byte value can occur; with 0x80 the top bit is set in each byte, which makes a
    // dense run of lead and continuation bytes.
    for (const int high : {0, 0x80}) {
        std::string text;
        for (int i = 0; i < 1 << 16; ++i) text += static_cast<char>(high | random());
        EXPECT_TRUE(agrees(text)) << "random bytes from " << high;
    }
    iconv_close(cd);
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    std::string decoded;
    // The target starts empty, so the appending form must give exactly what the returning form
    // gives.
    AppendCp1251AsUtf8(decoded, all);
    EXPECT_EQ(decoded, Cp1251ToUtf8(all));
    bool lossless = false;
    const iconv_t back = iconv_open("WINDOWS-1251", "UTF-8");
    // The system's converter must lead back to the same 256 bytes, with 0x98 passing through
    // U+0098.
    EXPECT_EQ(IconvCp1251(back, decoded, lossless), all);
    iconv_close(back);
}

TEST(Encoding, Cp1251ToUtf8) {
    EXPECT_EQ(Cp1251ToUtf8(""), "");
    EXPECT_EQ(Cp1251ToUtf8("abc 123"), "abc 123");
    EXPECT_EQ(Cp1251ToUtf8("\xCD\xE5\xF2 \xE8\xEC\xE5\xED\xE8"), "Нет имени");
    EXPECT_EQ(Cp1251ToUtf8("\xA8\xB8"), "Ёё");
    EXPECT_EQ(Cp1251ToUtf8("\xB9"), "№");
    EXPECT_EQ(Cp1251ToUtf8("\x88"), "€");
    EXPECT_EQ(Cp1251ToUtf8("\xAB\xBB"), "«»");
    // The explicit length is needed because a plain literal would end at the zero byte.
    EXPECT_EQ(Cp1251ToUtf8(std::string("a\0b", 3)), std::string("a\0b", 3));
    // 0x98 has no character in the code page: it stays U+0098.
    EXPECT_EQ(Cp1251ToUtf8("\x98"), "\xC2\x98");
    EXPECT_EQ(Cp1251ToUtf8("x\x98y"), "x\xC2\x98y");
}

TEST(Encoding, Utf8ToCp1251) {
    bool lossless = false;
    EXPECT_EQ(Utf8ToCp1251("Нет имени", &lossless), "\xCD\xE5\xF2 \xE8\xEC\xE5\xED\xE8");
    EXPECT_TRUE(lossless);
    EXPECT_EQ(Utf8ToCp1251("", &lossless), "");
    EXPECT_TRUE(lossless);
    EXPECT_EQ(Utf8ToCp1251("Ёё№€«»"), "\xA8\xB8\xB9\x88\xAB\xBB");
    EXPECT_EQ(Utf8ToCp1251(std::string("a\0b", 3)), std::string("a\0b", 3));
    // Characters the code page lacks.
    EXPECT_EQ(Utf8ToCp1251("a中b", &lossless), "a?b");
    EXPECT_FALSE(lossless);
    // One "?" stands for the whole four-byte character, not one for each byte.
    EXPECT_EQ(Utf8ToCp1251("😀ж", &lossless), "?\xE6");
    EXPECT_FALSE(lossless);
    // U+00FF would fit in a byte, but 0xFF is я in this code page, so the number must not be
    // passed through.
    EXPECT_EQ(Utf8ToCp1251("ÿ", &lossless), "?");
    EXPECT_FALSE(lossless);
}

TEST(Encoding, InvalidUtf8IsTakenAsCp1251Bytes) {
    bool lossless = false;
    // Lone continuation bytes, a lead byte without its continuation, a lead byte at the end.
    EXPECT_EQ(Utf8ToCp1251("\xCF\xF0\xE8\xE2\xE5\xF2", &lossless), "\xCF\xF0\xE8\xE2\xE5\xF2");
    EXPECT_TRUE(lossless);
    EXPECT_EQ(Utf8ToCp1251("a\x80z"), "a\x80z");
    EXPECT_EQ(Utf8ToCp1251("\xD0"), "\xD0");
    // Validity is judged sequence by sequence: ж is converted to E6 although a stray byte follows
    // it.
    EXPECT_EQ(Utf8ToCp1251("ж\xD0"), "\xE6\xD0");
    EXPECT_EQ(Utf8ToCp1251("\xD0x"), "\xD0x");
    EXPECT_EQ(Utf8ToCp1251("\xE2\x82"), "\xE2\x82");
    EXPECT_EQ(Utf8ToCp1251("\xFF\xFE"), "\xFF\xFE");
    // Sequences shaped like UTF-8 that are not UTF-8: overlong forms, surrogates, beyond U+10FFFF.
    EXPECT_EQ(Utf8ToCp1251("\xC0\x80", &lossless), "\xC0\x80");
    EXPECT_TRUE(lossless);
    EXPECT_EQ(Utf8ToCp1251("\xC1\xBF"), "\xC1\xBF");
    EXPECT_EQ(Utf8ToCp1251("\xE0\x80\x80"), "\xE0\x80\x80");
    EXPECT_EQ(Utf8ToCp1251("\xED\xA0\x80"), "\xED\xA0\x80");
    EXPECT_EQ(Utf8ToCp1251("\xF4\x90\x80\x80"), "\xF4\x90\x80\x80");
    EXPECT_EQ(Utf8ToCp1251("\xF8\x88\x80\x80"), "\xF8\x88\x80\x80");
}

TEST(Encoding, Cp1251RoundTripOfEveryByte) {
    const std::string all = AllBytes();
    bool lossless = false;
    EXPECT_EQ(Utf8ToCp1251(Cp1251ToUtf8(all), &lossless), all);
    EXPECT_TRUE(lossless);
}

TEST(Encoding, Utf16) {
    EXPECT_EQ(Utf16ToUtf8(u"Нет имени"), "Нет имени");
    // The cast selects the pointer overload; a null pointer is taken as an empty text.
    EXPECT_EQ(Utf16ToUtf8(static_cast<const char16_t*>(nullptr)), "");
    EXPECT_EQ(Utf16ToUtf8(u""), "");
    EXPECT_EQ(Utf16ToUtf8(u"a😀b"), "a😀b");
    EXPECT_EQ(Utf16ToUtf8(std::u16string_view(u"a\0b", 3)), std::string("a\0b", 3));
    // The pointer form stops at the terminating zero.
    EXPECT_EQ(Utf16ToUtf8(static_cast<const char16_t*>(u"ab\0c")), "ab");
    EXPECT_EQ(Utf8ToUtf16("Нет имени"), u"Нет имени");
    EXPECT_EQ(Utf8ToUtf16("a😀b"), u"a😀b");
    EXPECT_EQ(Utf8ToUtf16(""), u"");
}

TEST(Encoding, UnpairedSurrogatesBecomeReplacementCharacters) {
    const char16_t high[] = {u'a', 0xD83D, u'b', 0};
    EXPECT_EQ(Utf16ToUtf8(high), "a\uFFFDb");
    const char16_t low[] = {u'a', 0xDE00, u'b', 0};
    EXPECT_EQ(Utf16ToUtf8(low), "a\uFFFDb");
    const char16_t atEnd[] = {u'a', 0xD83D, 0};
    EXPECT_EQ(Utf16ToUtf8(atEnd), "a\uFFFD");
    // Only the first high surrogate is replaced. The second must still be free to pair with the
    // low one after it.
    const char16_t twoHigh[] = {0xD83D, 0xD83D, 0xDE00, 0};
    EXPECT_EQ(Utf16ToUtf8(twoHigh), "\uFFFD😀");
}

TEST(Encoding, InvalidUtf8BecomesReplacementCharactersInUtf16) {
    EXPECT_EQ(Utf8ToUtf16("a\x80z"), u"a\uFFFDz");
    EXPECT_EQ(Utf8ToUtf16("a\xD0"), u"a\uFFFD");
    // Each broken byte gives its own U+FFFD, and the valid ж after them is left intact.
    EXPECT_EQ(Utf8ToUtf16("\xCF\xF0ж"), u"\uFFFD\uFFFDж");
}

TEST(Encoding, DecodeFileTextByMark) {
    // Starts with a value other than the first expected one, so the first check proves that it is
    // written.
    TFileEncoding found = TFileEncoding::Utf8;
    EXPECT_EQ(DecodeFileText("\xCD\xE5\xF2\r\n", &found), "Нет\r\n");
    EXPECT_EQ(found, TFileEncoding::Ansi);
    // Without a mark the text counts as Ansi, and an empty file has none.
    EXPECT_EQ(DecodeFileText("", &found), "");
    EXPECT_EQ(found, TFileEncoding::Ansi);
    EXPECT_EQ(DecodeFileText("\xEF\xBB\xBFНет", &found), "Нет");
    EXPECT_EQ(found, TFileEncoding::Utf8);
    EXPECT_EQ(DecodeFileText("\xEF\xBB\xBF", &found), "");
    EXPECT_EQ(found, TFileEncoding::Utf8);
    // After the mark FF FE the low byte comes first: 1D 04 is U+041D, Н.
    EXPECT_EQ(DecodeFileText(std::string("\xFF\xFE\x1D\x04\x35\x04\x42\x04", 8), &found), "Нет");
    EXPECT_EQ(found, TFileEncoding::Utf16LE);
    EXPECT_EQ(DecodeFileText(std::string("\xFE\xFF\x04\x1D\x04\x35\x04\x42", 8), &found), "Нет");
    EXPECT_EQ(found, TFileEncoding::Utf16BE);
    EXPECT_EQ(DecodeFileText(std::string("\xFF\xFE", 2), &found), "");
    EXPECT_EQ(found, TFileEncoding::Utf16LE);
    // A surrogate pair in a big-endian file.
    EXPECT_EQ(DecodeFileText(std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6)), "😀");
}

TEST(Encoding, EncodeFileText) {
    bool lossless = false;
    EXPECT_EQ(EncodeFileText("Нет\r\n", TFileEncoding::Ansi, &lossless), "\xCD\xE5\xF2\r\n");
    EXPECT_TRUE(lossless);
    EXPECT_EQ(EncodeFileText("中", TFileEncoding::Ansi, &lossless), "?");
    EXPECT_FALSE(lossless);
    EXPECT_EQ(EncodeFileText("中", TFileEncoding::Utf8, &lossless), "\xEF\xBB\xBF中");
    EXPECT_TRUE(lossless);
    EXPECT_EQ(EncodeFileText("Нет", TFileEncoding::Utf16LE),
              std::string("\xFF\xFE\x1D\x04\x35\x04\x42\x04", 8));
    EXPECT_EQ(EncodeFileText("Нет", TFileEncoding::Utf16BE),
              std::string("\xFE\xFF\x04\x1D\x04\x35\x04\x42", 8));
    // Even an empty text gets its mark, so that decoding finds the encoding again.
    EXPECT_EQ(EncodeFileText("", TFileEncoding::Utf16LE), "\xFF\xFE");
}

TEST(Encoding, FileTextRoundTrip) {
    const std::string text = "Object,Нет имени,\"\\\\Группа «1»\\\",№ 5 — ёлка 😀\r\n";
    // Ansi is left out because the code page has no 😀; it gets a text of its own below.
    for (TFileEncoding e : {TFileEncoding::Utf8, TFileEncoding::Utf16LE, TFileEncoding::Utf16BE}) {
        TFileEncoding found = TFileEncoding::Ansi;
        EXPECT_EQ(DecodeFileText(EncodeFileText(text, e), &found), text);
        EXPECT_EQ(found, e);
    }
    const std::string ansi = "Object,Нет имени,№ 5 — ёлка «1»\r\n";
    bool lossless = false;
    EXPECT_EQ(DecodeFileText(EncodeFileText(ansi, TFileEncoding::Ansi, &lossless)), ansi);
    EXPECT_TRUE(lossless);
}

TEST(Encoding, LongTextsCrossTheConversionBuffer) {
    std::string utf8;
    std::string cp1251;
    for (int i = 0; i < 5000; ++i) {
        // Each round adds three bytes, Ж taking two, so offset 4096 = 3 * 1365 + 1 falls between
        // the two bytes of a Ж.
        utf8 += "Жx";
        cp1251 += "\xC6x";
    }
    // Compared with == so that a failure does not print 10 000 characters.
    EXPECT_TRUE(Cp1251ToUtf8(cp1251) == utf8);
    EXPECT_TRUE(Utf8ToCp1251(utf8) == cp1251);
    EXPECT_TRUE(Utf16ToUtf8(Utf8ToUtf16(utf8)) == utf8);
    // An invalid byte right at a buffer boundary and many of them.
    std::string bad(4095, 'a');
    bad += "\x80\x98";
    bad += std::string(5000, '\x98');
    EXPECT_TRUE(Utf8ToCp1251(Cp1251ToUtf8(bad)) == bad);
}

}  // namespace
}  // namespace identsrv
