// Comma text: writing, reading and the round trip.
#include <gtest/gtest.h>

#include <ranges>
#include <string>
#include <vector>

#include "platform/CommaText.h"

namespace identsrv {
namespace {

using List = std::vector<std::string>;

// Backslashes, colons, signs and Cyrillic letters need no quotes. Empty items between others are
// written as nothing, leaving two commas side by side.
TEST(CommaText, WritesPlainItemsJoinedByCommas) {
    EXPECT_EQ(WriteCommaText({"a", "b", "c"}), "a,b,c");
    EXPECT_EQ(WriteCommaText({"Object", "\\\\Группа\\", "5001"}), "Object,\\\\Группа\\,5001");
    EXPECT_EQ(WriteCommaText({"+7-900-123-45-67", "", "3", "-1", "0", "", "8:00:00", "20:00:00"}),
              "+7-900-123-45-67,,3,-1,0,,8:00:00,20:00:00");
}

// An item is quoted if it holds a comma, a quote or a character up to U+0020, and each quote
// inside is doubled. A single quote thus becomes four: the opening one, the doubled one and the
// closing one.
TEST(CommaText, QuotesItemsWithBlanksControlsQuotesAndCommas) {
    EXPECT_EQ(WriteCommaText({"a b"}), "\"a b\"");
    EXPECT_EQ(WriteCommaText({"a,b"}), "\"a,b\"");
    EXPECT_EQ(WriteCommaText({"say \"hi\""}), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(WriteCommaText({"\""}), "\"\"\"\"");
    EXPECT_EQ(WriteCommaText({"tab\there"}), "\"tab\there\"");
    EXPECT_EQ(WriteCommaText({"line\r\n"}), "\"line\r\n\"");
    // The explicit lengths keep the NUL byte, where a plain literal would end. Three bytes become
    // five with the quotes.
    EXPECT_EQ(WriteCommaText({std::string("a\0b", 3)}), std::string("\"a\0b\"", 5));
    EXPECT_EQ(WriteCommaText({"\x7F"}), "\x7F");  // only U+0000 to U+0020 count
    EXPECT_EQ(WriteCommaText({"Привет мир"}), "\"Привет мир\"");
    EXPECT_EQ(WriteCommaText({"x", " ", "y"}), "x,\" \",y");
}

TEST(CommaText, WritesEmptyItemsAndLists) {
    EXPECT_EQ(WriteCommaText({}), "");
    // A lone empty item needs the quotes, because an empty text reads back as a list with no
    // items. With two or more items the commas already show how many there are.
    EXPECT_EQ(WriteCommaText({""}), "\"\"");
    EXPECT_EQ(WriteCommaText({"", ""}), ",");
    EXPECT_EQ(WriteCommaText({"a", "", "b"}), "a,,b");
    EXPECT_EQ(WriteCommaText({"a", ""}), "a,");
    EXPECT_EQ(WriteCommaText({"", "a"}), ",a");
}

TEST(CommaText, ReadsPlainAndQuotedItems) {
    EXPECT_EQ(ReadCommaText("a,b,c"), (List{"a", "b", "c"}));
    EXPECT_EQ(ReadCommaText("\"a b\",c"), (List{"a b", "c"}));
    EXPECT_EQ(ReadCommaText("\"say \"\"hi\"\"\""), (List{"say \"hi\""}));
    EXPECT_EQ(ReadCommaText("\"a,b\""), (List{"a,b"}));
    EXPECT_EQ(ReadCommaText("\"\"\"\""), (List{"\""}));
    EXPECT_EQ(ReadCommaText("Привет,мир"), (List{"Привет", "мир"}));
}

TEST(CommaText, ReadsEmptyItems) {
    // Empty and blank texts give no items at all, while a single comma gives two empty ones, one
    // on each side.
    EXPECT_EQ(ReadCommaText(""), List{});
    EXPECT_EQ(ReadCommaText("   \t\r\n"), List{});
    EXPECT_EQ(ReadCommaText("\"\""), (List{""}));
    EXPECT_EQ(ReadCommaText(","), (List{"", ""}));
    EXPECT_EQ(ReadCommaText("a,,b"), (List{"a", "", "b"}));
    EXPECT_EQ(ReadCommaText(",a"), (List{"", "a"}));
    EXPECT_EQ(ReadCommaText("a,\"\",b"), (List{"a", "", "b"}));
}

// A blank separates items just as a comma does, which is why the writer must quote anything
// containing one. Blanks followed by a comma count as one separator, so "b ,c" has no empty item
// in between.
TEST(CommaText, ABlankEndsAnUnquotedItem) {
    EXPECT_EQ(ReadCommaText("a b"), (List{"a", "b"}));
    EXPECT_EQ(ReadCommaText("a  b ,c"), (List{"a", "b", "c"}));
    EXPECT_EQ(ReadCommaText("a\tb"), (List{"a", "b"}));
    EXPECT_EQ(ReadCommaText("Нет имени"), (List{"Нет", "имени"}));
}

// Control characters are skipped like spaces. When only blanks stand between two commas, the item
// between them is still there and is empty.
TEST(CommaText, BlanksAroundItemsAndCommas) {
    EXPECT_EQ(ReadCommaText("  a , b"), (List{"a", "b"}));
    EXPECT_EQ(ReadCommaText("a, ,b"), (List{"a", "", "b"}));
    EXPECT_EQ(ReadCommaText("\x01\x1F a"), (List{"a"}));
    EXPECT_EQ(ReadCommaText(" \"q\" , r "), (List{"q", "r"}));
}

TEST(CommaText, ACommaAtTheVeryEndAddsOneEmptyItem) {
    // The final comma gives the last empty item, which lets the writer's "a," for a list ending in
    // an empty item read back with two items.
    EXPECT_EQ(ReadCommaText("a,"), (List{"a", ""}));
    EXPECT_EQ(ReadCommaText("a ,"), (List{"a", ""}));
    EXPECT_EQ(ReadCommaText("a,,"), (List{"a", "", ""}));
    // Blanks after the last comma: the comma is not at the very end, and nothing follows.
    EXPECT_EQ(ReadCommaText("a, "), (List{"a"}));
}

// Doubled quotes are still reduced when the closing one is absent: after "ab" the pair gives one
// quote as text, and the item then ends with the input.
TEST(CommaText, QuotedItemWithoutClosingQuoteRunsToTheEnd) {
    EXPECT_EQ(ReadCommaText("\"abc"), (List{"abc"}));
    EXPECT_EQ(ReadCommaText("x,\"a, b"), (List{"x", "a, b"}));
    EXPECT_EQ(ReadCommaText("\"ab\"\""), (List{"ab\""}));
    EXPECT_EQ(ReadCommaText("\""), (List{""}));
}

// A quote has its special meaning only at the start of an item; in the middle of one it is an
// ordinary character. After a closing quote no comma is needed before the next item.
TEST(CommaText, TextAfterAClosingQuoteStartsTheNextItem) {
    EXPECT_EQ(ReadCommaText("\"ab\"cd,e"), (List{"ab", "cd", "e"}));
    EXPECT_EQ(ReadCommaText("ab\"cd\""), (List{"ab\"cd\""}));
}

// The NUL stops reading even inside quotes, and a comma right before it counts as the very last
// character, so "a," gains its empty item. An item with a NUL can be written but is cut short on
// reading, which is why the round trip lists contain none.
TEST(CommaText, ANulByteEndsTheText) {
    EXPECT_EQ(ReadCommaText(std::string("a,b\0,c", 6)), (List{"a", "b"}));
    EXPECT_EQ(ReadCommaText(std::string("\"a\0b\"", 5)), (List{"a"}));
    EXPECT_EQ(ReadCommaText(std::string("a,\0b", 4)), (List{"a", ""}));
    EXPECT_EQ(ReadCommaText(std::string("\0a", 2)), List{});
}

// Where char is signed, these bytes are negative. Compared with the space character without a cast
// to unsigned, they would pass for blanks and split or lose the item.
TEST(CommaText, BytesAboveSevenBitsAreOrdinaryCharacters) {
    const std::string cp1251("\xCF\xF0\xE8\xE2\xE5\xF2");  // not UTF-8, still one item
    EXPECT_EQ(ReadCommaText(cp1251), (List{cp1251}));
    EXPECT_EQ(ReadCommaText("\xA0,\xFF"), (List{"\xA0", "\xFF"}));
}

TEST(CommaText, RoundTrip) {
    const List lists[] = {
        {},
        {""},
        {"", ""},
        {"", "", ""},
        {"a"},
        {"a", ""},
        {"", "a"},
        {"a", "", "b"},
        {" "},
        {" a", "b ", " c "},
        {"\"", "\"\"", "a\"b", "\"quoted\""},
        {",", ",,", "a,b", ","},
        {"\t", "\r\n", "line1\r\nline2", std::string("\x01\x1F", 2)},
        {"Нет имени", "\\\\Неизвестные\\", "Комментарий, с запятой", "«ёлка»"},
        {"+7-900-123-45-67", "", "3", "-1", "0", "", "8:00:00", "20:00:00"},
        {"14.12.2023 9:05:00", "-16777211", "\x7F", "\xC2\xA0"},
        {"Object", "x", "\\\\", "5001:12345", "739251", "0", "5001",
         "+7-900-123-45-67,,3,-1,0,,8:00:00,20:00:00", "\"первая строка\",вторая", "2"},
    };
    for (const List& list : lists) {
        const std::string text = WriteCommaText(list);
        SCOPED_TRACE(text);
        EXPECT_EQ(ReadCommaText(text), list);
        // A comma text nested in a comma text, as object comments are in the project file.
        EXPECT_EQ(ReadCommaText(ReadCommaText(WriteCommaText({"Object", text}))[1]), list);
    }
    // Read in turn into one list, longer and shorter lists and items leave nothing behind.
    List reused;
    for (const List& list : lists) {
        // This overload fills the caller's list. It must replace the old items rather than append
        // to them or leave a longer list's tail.
        ReadCommaText(WriteCommaText(list), reused);
        EXPECT_EQ(reused, list);
    }
    // The reverse order turns each step from a shorter to a longer list into one from longer to
    // shorter, and the other way round.
    for (const List& list : std::views::reverse(lists)) {
        ReadCommaText(WriteCommaText(list), reused);
        EXPECT_EQ(reused, list);
    }
}

// The function adds only the item, and the caller supplies any commas. Unaware of the rest of the
// list, it always writes an empty item as two quotes. The item made of two quotes becomes six:
// each is doubled, and a pair encloses them.
TEST(CommaText, AppendsItemsAsTheListIsWritten) {
    std::string text = "x=";
    AppendCommaItem(text, "plain");
    AppendCommaItem(text, "a \"b\"");
    AppendCommaItem(text, "");
    AppendCommaItem(text, "\"\"");
    EXPECT_EQ(text, "x=plain\"a \"\"b\"\"\"\"\"\"\"\"\"");
}

}  // namespace
}  // namespace identsrv
