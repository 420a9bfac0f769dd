// Stepping over UTF-8 text: characters, lengths, prefixes, validity and a character cut off.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Utf8.h"

namespace identsrv {
namespace {

struct TTextCase {
    std::string Text;
    std::vector<char32_t> Codes;  // every character's code
    std::vector<size_t> Lengths;  // every character's length in bytes
    bool Valid;
};

// Well-formed sequences of every length, and each way a sequence can fail to be one.
const std::vector<TTextCase> kTexts = {
    {"", {}, {}, true},
    {"abc", {'a', 'b', 'c'}, {1, 1, 1}, true},
    {"Ёж", {0x401, 0x436}, {2, 2}, true},
    {"я€😀", {0x44F, 0x20AC, 0x1F600}, {2, 3, 4}, true},
    {std::string("a\0b", 3), {'a', 0, 'b'}, {1, 1, 1}, true},
    {"\x80", {0x80}, {1}, false},               // a lone continuation byte
    {"\xD0", {0xD0}, {1}, false},               // cut off at the end
    {"\xD0z", {0xD0, 'z'}, {1, 1}, false},      // no continuation byte after the lead
    {"\xE2\x82", {0xE2, 0x82}, {1, 1}, false},  // three bytes cut to two
    {"\xC0\x80", {0xC0, 0x80}, {1, 1}, false},  // overlong forms
    {"\xC1\xBF", {0xC1, 0xBF}, {1, 1}, false},
    {"\xE0\x80\x80", {0xE0, 0x80, 0x80}, {1, 1, 1}, false},
    {"\xF0\x80\x80\x80", {0xF0, 0x80, 0x80, 0x80}, {1, 1, 1, 1}, false},
    {"\xED\xA0\x80", {0xED, 0xA0, 0x80}, {1, 1, 1}, false},               // a surrogate
    {"\xF4\x90\x80\x80", {0xF4, 0x90, 0x80, 0x80}, {1, 1, 1, 1}, false},  // above U+10FFFF
    {"\xF8\x88\x80\x80\x80", {0xF8, 0x88, 0x80, 0x80, 0x80}, {1, 1, 1, 1, 1}, false},
    {"\xFF\xFE", {0xFF, 0xFE}, {1, 1}, false},
    {"ж\xD0ж", {0x436, 0xD0, 0x436}, {2, 1, 2}, false},
};

TEST(Utf8, StepsOverCharacters) {
    for (const TTextCase& c : kTexts) {
        SCOPED_TRACE(testing::PrintToString(c.Text));
        std::vector<char32_t> codes;
        std::vector<size_t> lengths;
        for (const TUtf8Char& character : TUtf8Chars(c.Text)) {
            codes.push_back(character.Code);
            lengths.push_back(character.Length);
            EXPECT_EQ(character.Valid, character.Length > 1 || character.Code < 0x80);
        }
        EXPECT_EQ(codes, c.Codes);
        EXPECT_EQ(lengths, c.Lengths);
        EXPECT_EQ(Utf8Length(c.Text), c.Codes.size());
        EXPECT_EQ(IsValidUtf8(c.Text), c.Valid);
    }
}

TEST(Utf8, PrefixOfSoManyCharacters) {
    struct TCase {
        std::string Text;
        size_t Count;
        size_t Length;
    };
    const TCase cases[] = {
        {"", 0, 0},          {"", 3, 0},           {"abc", 0, 0},  {"abc", 2, 2},
        {"abc", 5, 3},       {"Пароль", 3, 6},     {"я€😀x", 3, 9}, {"\xD0\xD0ж", 2, 2},
        {"ж\xE2\x82", 2, 3}, {"\xC0\x80zz", 3, 3},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Text) + " " + std::to_string(c.Count));
        EXPECT_EQ(Utf8PrefixLength(c.Text, c.Count), c.Length);
    }
}

TEST(Utf8, CutTail) {
    struct TCase {
        std::string Text;
        size_t Cut;
    };
    const TCase cases[] = {
        {"", 0},
        {"abc", 0},
        {"программа", 0},
        {std::string("программа").substr(0, 15), 1},
        {"a\xE2\x82", 2},
        {"a\xE2", 1},
        {"\xF0\x9F\x98", 3},
        {"😀", 0},
        {"a\xE0\x80", 0},  // no well-formed sequence starts so
        {"a\xC0", 0},
        {"a\x80", 0},
        {"ж\xBF", 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Text));
        EXPECT_EQ(CutUtf8Tail(c.Text), c.Cut);
    }
}

}  // namespace
}  // namespace identsrv
