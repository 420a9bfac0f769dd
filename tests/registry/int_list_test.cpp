// Integer lists and range notation.
#include "registry/IntList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

namespace identsrv {
namespace {

const std::string kIndexError = "Недопустимое значения индекса массива целых чисел";

// Gives first to last with both ends included. The last value must not be below the first, since
// the size is computed from their difference.
std::vector<int32_t> Range(int32_t first, int32_t last) {
    std::vector<int32_t> v(static_cast<size_t>(last - first + 1));
    std::iota(v.begin(), v.end(), first);
    return v;
}

// Add checks each value against the default bounds, so the values passed here must lie in
// 1...65535.
TIntList ListOf(const std::vector<int32_t>& values) {
    TIntList list;
    for (const int32_t v : values) list.Add(v);
    return list;
}

std::string ShortOf(const std::vector<int32_t>& values) {
    return ListOf(values).ResultString();
}

// The message of the range error that parsing text raises, with the list left as it is.
std::string RangeErrorOf(TIntList& list, std::string_view text) {
    // Just the range error is caught; another kind of exception passes through and fails the test.
    // The marker in the last line stands for a text that was accepted.
    try {
        list.SetResultString(text);
    } catch (const std::range_error& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(IntList, Defaults) {
    const TIntList list;
    EXPECT_EQ(list.Count(), 0);
    // The bounds themselves are excluded: 0 and 65536 admit the values 1 to 65535, which is the
    // interval the error messages print.
    EXPECT_EQ(list.RangeCheckMin(), 0);
    EXPECT_EQ(list.RangeCheckMax(), 65536);
    EXPECT_EQ(list.ResultStringType(), rsShort);
    EXPECT_EQ(list.ResultString(), "");
    EXPECT_EQ(rsDetailed, 0);
    EXPECT_EQ(rsShort, 1);
}

TEST(IntList, ParsesPortsAndRanges) {
    TIntList list("5001,5003, 5009...5040");
    // Two single ports and the 32 from 5009 to 5040.
    ASSERT_EQ(list.Count(), 34);
    std::vector<int32_t> expected{5001, 5003};
    for (int32_t v = 5009; v <= 5040; ++v) expected.push_back(v);
    EXPECT_EQ(list.Values(), expected);
    EXPECT_EQ(list.ResultString(), "5001,5003,5009...5040");
    list.SetResultStringType(rsDetailed);
    // Four items of five characters each, enough to see that the range is written out.
    EXPECT_EQ(list.ResultString().substr(0, 20), "5001,5003,5009,5010,");
}

TEST(IntList, TwoAndThreeDotsAreTheSameSeparator) {
    const TIntList two("717..728");
    const TIntList three("717...728");
    EXPECT_EQ(two.Count(), 12);
    EXPECT_EQ(two.Values(), three.Values());
    EXPECT_EQ(two.Values(), Range(717, 728));
}

TEST(IntList, ItemsAreTrimmedOfControlCharacters) {
    // Blanks and control characters go from both ends of an item and also from both sides of a
    // range separator.
    const TIntList list("\t5001 \r\n,\x01 5005 .. 5007\x1f,5010 ... 5011");
    EXPECT_EQ(list.Values(), (std::vector<int32_t>{5001, 5005, 5006, 5007, 5010, 5011}));
}

TEST(IntList, DescendingRangeAddsNothing) {
    TIntList list;
    // A range whose end lies below its start is empty and is not an error.
    EXPECT_NO_THROW(list.SetResultString("10...5"));
    EXPECT_EQ(list.Count(), 0);
    EXPECT_NO_THROW(list.SetResultString("5...x"));  // the end reads as 0
    EXPECT_EQ(list.Count(), 0);
    // Everything after the first separator is the end: "2...3" is no integer.
    EXPECT_NO_THROW(list.SetResultString("1...2...3"));
    // The end reads as 0 here too, so the range from 1 down to 0 is empty.
    EXPECT_EQ(list.Count(), 0);
    // A start that is no integer reads as 0, so the range starts below the bounds.
    EXPECT_EQ(RangeErrorOf(list, "x...3"),
              "Величина 0 вне области допустимых значений [1...65535]");
    EXPECT_EQ(list.Count(), 0);
}

TEST(IntList, EmptyItemRaisesAfterTheValuesBeforeIt) {
    TIntList list;
    // The empty item reads as the lower bound 0, which is itself out of range. Values are added
    // while the text is read, so 5001 stays and 5002 is not reached.
    EXPECT_EQ(RangeErrorOf(list, "5001,,5002"),
              "Величина 0 вне области допустимых значений [1...65535]");
    EXPECT_EQ(list.Values(), (std::vector<int32_t>{5001}));
    // The constructor passes the error on, so no half-filled object is left behind.
    EXPECT_THROW(TIntList("5001,,5002"), std::range_error);
}

TEST(IntList, TrailingCommaAddsNoItem) {
    // A comma ends an item and does not open a new one, so the last comma adds nothing. A comma
    // alone still ends one empty item, while an empty text has no items at all.
    EXPECT_EQ(TIntList("5001,5002,").Values(), (std::vector<int32_t>{5001, 5002}));
    TIntList list;
    EXPECT_NE(RangeErrorOf(list, ","), "(no error)");  // one empty item
    EXPECT_NE(RangeErrorOf(list, " "), "(no error)");  // one blank item
    EXPECT_EQ(RangeErrorOf(list, ""), "(no error)");
    EXPECT_EQ(list.Count(), 0);
}

TEST(IntList, ParsingClearsTheList) {
    TIntList list("1,2,3");
    // The earlier values go before the new text is read, so a text that fails does not bring them
    // back.
    list.SetResultString("7");
    EXPECT_EQ(list.Values(), (std::vector<int32_t>{7}));
    list.SetResultString("");
    EXPECT_EQ(list.Count(), 0);
}

TEST(IntList, OnlyStrictDecimalIntegersAreRead) {
    TIntList list;
    // An integer is an optional sign and decimal digits that fit in 32 bits. Inner blanks, base
    // prefixes, exponents, trailing letters, overflow and a doubled or lone sign all make the item
    // read as 0, which the bounds refuse.
    for (const char* text : {"5 001", "0x10", "$10", "1e3", "12a", "99999999999", "--5", "+"}) {
        EXPECT_EQ(RangeErrorOf(list, text),
                  "Величина 0 вне области допустимых значений [1...65535]")
            << text;
    }
    EXPECT_EQ(TIntList("+5").Values(), (std::vector<int32_t>{5}));
    // Leading zeros do not change the base; the text is still decimal.
    EXPECT_EQ(TIntList("007").Values(), (std::vector<int32_t>{7}));
    // -5 is a proper integer, so the message names it and not the 0 that stands for unreadable
    // text.
    EXPECT_EQ(RangeErrorOf(list, "-5"), "Величина -5 вне области допустимых значений [1...65535]");
}

TEST(IntList, RangeCheck) {
    TIntList list;
    EXPECT_EQ(RangeErrorOf(list, "70000"),
              "Величина 70000 вне области допустимых значений [1...65535]");
    // 65535 is the last value accepted and stays in the list when the next one fails.
    EXPECT_EQ(RangeErrorOf(list, "65535,65536"),
              "Величина 65536 вне области допустимых значений [1...65535]");
    EXPECT_EQ(list.Values(), (std::vector<int32_t>{65535}));
    // A range stops at the first value out of bounds and keeps those before it.
    EXPECT_EQ(RangeErrorOf(list, "65530...2147483647"),
              "Величина 65536 вне области допустимых значений [1...65535]");
    EXPECT_EQ(list.Values(), Range(65530, 65535));

    // Equal bounds turn the check off, whatever their value. The 7 is not zero so that the next
    // step can tell the lower bound from a plain 0.
    list.SetRangeCheckMin(7);
    list.SetRangeCheckMax(7);
    EXPECT_NO_THROW(list.SetResultString("70000,-5,0,2147483647,-2147483648"));
    EXPECT_EQ(list.Values(), (std::vector<int32_t>{70000, -5, 0, 2147483647, -2147483647 - 1}));
    // A text that is no integer reads as the lower bound, which equal bounds accept.
    list.SetResultString("x");
    EXPECT_EQ(list.Values(), (std::vector<int32_t>{7}));

    // 10 and 20 admit 11 to 19, so 20 itself is refused. The empty item after 15 reads as the
    // lower bound 10 and is refused in the same way.
    list.SetRangeCheckMin(10);
    list.SetRangeCheckMax(20);
    EXPECT_EQ(RangeErrorOf(list, "11,19,20"),
              "Величина 20 вне области допустимых значений [11...19]");
    EXPECT_EQ(RangeErrorOf(list, "15,,"), "Величина 10 вне области допустимых значений [11...19]");
}

TEST(IntList, RangeErrorMessageDoesNotOverflow) {
    // The message prints the lower bound plus one and the upper bound minus one. With these
    // arguments both results fall outside 32 bits, so they have to be computed in a wider type.
    EXPECT_EQ(TIntList::RangeErrorMessage(5, 2147483647, -2147483647 - 1),
              "Величина 5 вне области допустимых значений [2147483648...-2147483649]");
}

TEST(IntList, RangesEndingAtTheTopOfTheTypeEnd) {
    TIntList list;
    list.SetRangeCheckMin(0);
    list.SetRangeCheckMax(0);
    // The check is off and nothing else stops the range. A 32-bit counter that runs while it is
    // not above the end would overflow past 2147483647 and not terminate.
    list.SetResultString("2147483645...2147483647");
    EXPECT_EQ(list.Values(), (std::vector<int32_t>{2147483645, 2147483646, 2147483647}));
    list.SetResultString("-2147483648..-2147483647");
    EXPECT_EQ(list.Values(), (std::vector<int32_t>{-2147483647 - 1, -2147483647}));
    list.SetResultString("2147483647...2147483647");
    EXPECT_EQ(list.Values(), (std::vector<int32_t>{2147483647}));
}

TEST(IntList, CountIsCapped) {
    TIntList list;
    // With the check switched off, the cap of 1048576 values is all that stops the range below.
    list.SetRangeCheckMin(1);
    list.SetRangeCheckMax(1);
    try {
        list.SetResultString("1...2147483647");
        FAIL() << "no error";
    } catch (const std::range_error& e) {
        EXPECT_EQ(std::string(e.what()), TIntList::TooManyValuesMessage());
        EXPECT_EQ(std::string(e.what()),
                  "Список целых чисел не может содержать больше 1048576 значений");
    }
    // The list keeps the values added before the cap was hit. The range starts at 1, so the value
    // at the last position equals the count.
    EXPECT_EQ(list.Count(), TIntList::kMaxCount);
    EXPECT_EQ(list.GetValue(TIntList::kMaxCount - 1), TIntList::kMaxCount);
    // The value 5 would pass the bounds; it is refused because the list is full.
    EXPECT_THROW(list.Add(5), std::range_error);
    // Replacing a value is still possible.
    list.SetValue(0, 5);
    EXPECT_EQ(list.GetValue(0), 5);

    // The default bounds stop a text long before.
    TIntList ports;
    // The range fails at 65536, the first value out of bounds, with 65535 values already in the
    // list.
    EXPECT_THROW(ports.SetResultString("1...2147483647"), std::range_error);
    EXPECT_EQ(ports.Count(), 65535);
    // Repeated ranges reach the cap.
    std::string text;
    // Sixteen repeats are 1048560 values, just under the cap of 1048576, so the seventeenth
    // crosses it.
    for (int i = 0; i < 17; ++i) text += "1...65535,";
    EXPECT_THROW(ports.SetResultString(text), std::range_error);
    EXPECT_EQ(ports.Count(), TIntList::kMaxCount);
}

TEST(IntList, ShortForm) {
    // The short form takes the first value left, extends the run upward by one as long as the next
    // value is present, then drops the values it used. Three or more are joined by dots and two by
    // a comma.
    EXPECT_EQ(ShortOf({1, 2}), "1,2");
    EXPECT_EQ(ShortOf({1, 2, 3}), "1...3");
    // The second 2 disappears, because values already written are dropped with their repeats. The
    // short form therefore does not keep the count.
    EXPECT_EQ(ShortOf({1, 2, 3, 2}), "1...3");
    EXPECT_EQ(ShortOf({5003, 5001, 5002}), "5003,5001,5002");
    EXPECT_EQ(ShortOf({5001, 5002, 5003}), "5001...5003");
    EXPECT_EQ(ShortOf({7}), "7");
    EXPECT_EQ(ShortOf({7, 7, 7}), "7");
    // The run from 3 picks up the 4 at the end of the list, and 1 and 2 follow as the next run.
    EXPECT_EQ(ShortOf({3, 1, 2, 4}), "3,4,1,2");
    // A run grows upward only: 10, 11 and 12 are joined across the values between them, while 9
    // stays apart at the end.
    EXPECT_EQ(ShortOf({10, 20, 11, 21, 12, 9}), "10...12,20,21,9");
    EXPECT_EQ(ShortOf({65533, 65534, 65535}), "65533...65535");
    // The 3 stands before the 2 and still joins the run, so the next value is sought in the whole
    // list and not just further on.
    EXPECT_EQ(ShortOf({1, 3, 5, 2, 4}), "1...5");
    EXPECT_EQ(ShortOf({1, 3, 5, 4}), "1,3...5");
    EXPECT_EQ(ShortOf({2, 1}), "2,1");
    EXPECT_EQ(ShortOf({}), "");
}

TEST(IntList, DetailedForm) {
    TIntList list = ListOf({5003, 5001, 5002, 5001});
    list.SetResultStringType(rsDetailed);
    // The detailed form keeps both order and repeats.
    EXPECT_EQ(list.ResultString(), "5003,5001,5002,5001");
    list.Clear();
    EXPECT_EQ(list.ResultString(), "");
}

TEST(IntList, ShortFormWorksOnACopyWithTheDefaultBounds) {
    TIntList list;
    // Equal bounds let this list take 70000, which the default bounds refuse.
    list.SetRangeCheckMin(0);
    list.SetRangeCheckMax(0);
    list.SetResultString("5,70000");
    try {
        (void)list.ResultString();
        FAIL() << "no error";
    } catch (const std::range_error& e) {
        EXPECT_STREQ(e.what(), "Величина 70000 вне области допустимых значений [1...65535]");
    }
    // The detailed form makes no checked copy, so the same list prints without an error.
    list.SetResultStringType(rsDetailed);
    EXPECT_EQ(list.ResultString(), "5,70000");
}

TEST(IntList, ShortFormIsLinear) {
    // 1 048 560 values, 65535 down to 1 sixteen times: removing runs from a copy one by one would
    // take about 65535 passes over a million values.
    TIntList list;
    // 16 times 65535 is 1048560, the largest whole number of rounds that stays under the cap.
    for (int round = 0; round < 16; ++round) {
        for (int32_t v = 65535; v >= 1; --v) list.Add(v);
    }
    const auto start = std::chrono::steady_clock::now();
    const std::string text = list.ResultString();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(text.substr(0, 18), "65535,65534,65533,");
    // In descending order the next higher value has already been written, so each value is a run
    // of its own. The 15 later rounds are repeats and vanish, which leaves 65535 numbers and 65534
    // commas.
    EXPECT_EQ(std::count(text.begin(), text.end(), ','), 65534);
    // The limit is wide enough for a slow machine, yet a pass over the list for each run would
    // exceed it.
    EXPECT_LT(elapsed, std::chrono::seconds(5));

    // Ascending: one run.
    TIntList ascending("1...65535,1...65535");
    EXPECT_EQ(ascending.ResultString(), "1...65535");
}

TEST(IntList, IndexErrors) {
    TIntList list("5,6");
    EXPECT_EQ(list.GetValue(0), 5);
    EXPECT_EQ(list.GetValue(1), 6);
    // One index below the list, the one equal to Count and one far beyond it.
    for (const int index : {-1, 2, 100}) {
        try {
            (void)list.GetValue(index);
            FAIL() << index;
        } catch (const std::out_of_range& e) {
            EXPECT_EQ(e.what(), kIndexError);
        }
    }
}

TEST(IntList, SetValueChecksInOrder) {
    TIntList list("5,6");
    // A negative index is an index error even with a bad value.
    EXPECT_THROW(list.SetValue(-1, 0), std::out_of_range);
    // A bad value is a range error even with an index above Count.
    EXPECT_THROW(list.SetValue(5, 0), std::range_error);
    // The value is fine here, so the index is reported. With two values in the list, 2 is the
    // highest index accepted.
    EXPECT_THROW(list.SetValue(5, 7), std::out_of_range);
    // An index equal to Count adds a value at the end.
    list.SetValue(2, 7);  // appends
    list.SetValue(0, 9);  // replaces
    EXPECT_EQ(list.Values(), (std::vector<int32_t>{9, 6, 7}));
    // The value is checked before it is stored, so the old one survives the error.
    EXPECT_THROW(list.SetValue(1, 65536), std::range_error);
    EXPECT_EQ(list.Values(), (std::vector<int32_t>{9, 6, 7}));
}

TEST(IntList, AddAndCopy) {
    TIntList source;
    source.SetRangeCheckMin(0);
    source.SetRangeCheckMax(0);
    source.SetResultStringType(rsDetailed);
    source.SetResultString("5,6,5");

    // The constructor from a pointer takes over the values alone; the bounds and the string type
    // start at their defaults.
    const TIntList copy(&source);
    EXPECT_EQ(copy.Values(), source.Values());
    EXPECT_EQ(copy.RangeCheckMin(), 0);
    EXPECT_EQ(copy.RangeCheckMax(), 65536);
    EXPECT_EQ(copy.ResultStringType(), rsShort);

    // The cast selects the constructor that takes a pointer, and null gives an empty list.
    const TIntList none(static_cast<const TIntList*>(nullptr));
    EXPECT_EQ(none.Count(), 0);

    TIntList list("1");
    // Adding null changes nothing and raises no error.
    list.Add(nullptr);
    list.Add(source);
    EXPECT_EQ(list.Values(), (std::vector<int32_t>{1, 5, 6, 5}));
    // Reading the list while it grows would find its own additions; the four values as they stood
    // are added once, which makes eight.
    list.Add(&list);  // itself: the values as they were
    EXPECT_EQ(list.Values(), (std::vector<int32_t>{1, 5, 6, 5, 1, 5, 6, 5}));

    // Every value passes this list's check.
    source.SetResultString("5,70000");
    // The bounds of the source accept 70000, but the new list checks with its own defaults and
    // refuses it.
    EXPECT_THROW(TIntList{&source}, std::range_error);
    TIntList target;
    EXPECT_THROW(target.Add(source), std::range_error);
    // Adding a list is not all or nothing: the 5 before the refused value stays.
    EXPECT_EQ(target.Values(), (std::vector<int32_t>{5}));

    // The C++ copy takes everything.
    const TIntList full = source;
    // The bounds come along with the values, so 70000 is kept in this copy.
    EXPECT_EQ(full.RangeCheckMax(), 0);
    EXPECT_EQ(full.ResultStringType(), rsDetailed);
    EXPECT_EQ(full.Values(), source.Values());
}

TEST(IntList, IndexOfAndRemove) {
    TIntList list = ListOf({5, 6, 7, 6, 8});
    EXPECT_EQ(list.IndexOf(6), 1);
    EXPECT_EQ(list.IndexOf(9), -1);
    // With one argument Remove looks for the value and takes out its first occurrence; the second
    // 6 stays.
    list.Remove(6);  // the first occurrence
    EXPECT_EQ(list.Values(), (std::vector<int32_t>{5, 7, 6, 8}));
    // A position of -1 means the same search by value, and 9 is not in the list.
    list.Remove(9, -1);  // absent: nothing
    EXPECT_EQ(list.Values(), (std::vector<int32_t>{5, 7, 6, 8}));
    list.Remove(0, 2);  // by position, whatever the value
    EXPECT_EQ(list.Values(), (std::vector<int32_t>{5, 7, 8}));
    // Three values are left, so position 3 is just past the end.
    EXPECT_THROW(list.Remove(0, 3), std::out_of_range);
    list.RemoveAll(7);
    EXPECT_EQ(list.Values(), (std::vector<int32_t>{5, 8}));

    // The two neighbouring ones matter: a loop that removes by position and then steps on would
    // skip the second.
    TIntList repeated = ListOf({1, 2, 1, 1, 3, 1});
    repeated.RemoveAll(1);
    EXPECT_EQ(repeated.Values(), (std::vector<int32_t>{2, 3}));
    repeated.RemoveAll(4);
    EXPECT_EQ(repeated.Values(), (std::vector<int32_t>{2, 3}));
}

TEST(IntList, RemoveText) {
    TIntList list("5001...5010");
    list.Remove(std::string_view("5001...5003"));
    EXPECT_EQ(list.Values(), Range(5004, 5010));

    list = TIntList("1,2,3,2,1,4,5,4");
    // Each value the text names goes with all its repeats, so both 4s, both 1s and both 2s leave.
    // The order of the text does not matter.
    list.Remove(std::string_view("4,1...2"));
    EXPECT_EQ(list.Values(), (std::vector<int32_t>{3, 5}));

    list.Remove(std::string_view(""));
    EXPECT_EQ(list.Values(), (std::vector<int32_t>{3, 5}));
    // A text that does not parse raises and removes nothing.
    EXPECT_THROW(list.Remove(std::string_view("3,0")), std::range_error);
    // The 3 was read before the 0 failed and is still here: the whole text is parsed before the
    // first value is removed.
    EXPECT_EQ(list.Values(), (std::vector<int32_t>{3, 5}));
    // The text is read with the default bounds, whatever this list's are.
    list.SetRangeCheckMin(0);
    list.SetRangeCheckMax(0);
    list.Add(70000);
    EXPECT_THROW(list.Remove(std::string_view("70000")), std::range_error);
    // Takes out the 3 and the 5 left from before; 70000 lies outside what a text can name with the
    // default bounds.
    list.Remove(std::string_view("1...65535"));
    EXPECT_EQ(list.Values(), (std::vector<int32_t>{70000}));
    // Removing from an empty list does nothing.
    TIntList empty;
    empty.Remove(std::string_view("1...3"));
    EXPECT_EQ(empty.Count(), 0);
}

TEST(IntList, RemoveTextIsLinear) {
    std::string text;
    // The sixteen repeats stay under the cap, and the last comma adds no item.
    for (int i = 0; i < 16; ++i) text += "1...65535,";
    TIntList list(text);
    ASSERT_EQ(list.Count(), 16 * 65535);
    const auto start = std::chrono::steady_clock::now();
    // The text names 65534 values. A separate pass over the million entries for each of them would
    // break the time limit.
    list.Remove(std::string_view("2...65535"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // One 1 is left from each of the sixteen repeats.
    EXPECT_EQ(list.Values(), std::vector<int32_t>(16, 1));
}

TEST(IntList, DetailedFormParsesBack) {
    // The repeated 7 and the values out of order show what each form keeps. The detailed form
    // reads back to the same list, while the short form loses the second 7.
    TIntList list("9,5001...5003,7,7,65535,1");
    list.SetResultStringType(rsDetailed);
    const TIntList back(list.ResultString());
    EXPECT_EQ(back.Values(), list.Values());
    list.SetResultStringType(rsShort);
    EXPECT_EQ(list.ResultString(), "9,5001...5003,7,65535,1");
}

TEST(IntList, ClearEmptiesTheList) {
    TIntList list("1...10");
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.IndexOf(1), -1);
    // In an empty list even index 0 is out of range.
    EXPECT_THROW((void)list.GetValue(0), std::out_of_range);
}

}  // namespace
}  // namespace identsrv
