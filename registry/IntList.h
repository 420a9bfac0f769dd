// Integer lists in range notation: texts such as "5001,5003, 5009...5040" parsed into
// values with a range check, membership questions, and the text written back value by value or
// with runs of consecutive values folded into ranges.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace identsrv {

enum TResultStringType : uint8_t {
    rsDetailed = 0,  // every value
    rsShort = 1,     // runs folded into ranges
};

// The tail of a range refusal: " вне области допустимых значений [min...max]".
std::string OutOfRangeText(int64_t min, int64_t max);

// The list of integers behind a range-notation text.
//
// Errors: an index error is a std::out_of_range with "Недопустимое значения индекса массива целых
// чисел"; a value outside the bounds is a std::range_error with "Величина V вне области
// допустимых значений [Min+1...Max-1]". A list never holds more than kMaxCount values: appending
// beyond that raises a std::range_error too (see TooManyValuesMessage), so that no text can make
// the list allocate without bound (with the default bounds the values stop at 65535 long before).
//
// The C++ copy constructor and assignment copy everything (values, bounds, form); the copy that
// takes only the values (with the default bounds and form) is the constructor from a pointer.
class TIntList {
  public:
    static constexpr int32_t kDefaultRangeCheckMin = 0;
    static constexpr int32_t kDefaultRangeCheckMax = 65536;
    // The most values one list holds.
    static constexpr int kMaxCount = 1 << 20;  // 1 048 576

    // Create: an empty list, bounds 0 and 65536 (values 1 to 65535), form rsShort.
    TIntList() = default;
    // Create(ANew): an empty list with the defaults, then Add(ANew); the bounds and form of ANew
    // are not taken over. ANew may be null.
    explicit TIntList(const TIntList* ANew);
    // Create(Value): an empty list with the defaults, then ResultString := Value. A parse error
    // escapes from the constructor.
    explicit TIntList(std::string_view Value);

    TIntList(const TIntList&) = default;
    TIntList& operator=(const TIntList&) = default;
    TIntList(TIntList&&) noexcept = default;
    TIntList& operator=(TIntList&&) noexcept = default;
    ~TIntList() = default;

    // Appends Value after the range check (same as SetValue(Count, Value)).
    void Add(int32_t Value);
    // Appends every value of AList in order, each through Add(Value); nothing when AList is null.
    void Add(const TIntList* AList);
    void Add(const TIntList& AList) { Add(&AList); }

    // The value at index; an index outside 0 to Count - 1 raises the index error.
    int32_t GetValue(int index) const;
    // In this order: a negative index raises the index error; a value that is not accepted the
    // range error; an index above Count the index error; an index equal to Count appends;
    // otherwise the value at index is replaced.
    void SetValue(int index, int32_t Value);

    // Position of the first occurrence of Value, -1 if absent.
    int IndexOf(int32_t Value) const;
    // If ValueIndex is negative it becomes IndexOf(Value); if it is still negative nothing
    // happens; otherwise the value at ValueIndex is removed. A ValueIndex at or above Count
    // raises the index error.
    void Remove(int32_t Value, int ValueIndex = -1);
    // Parses ResStr as a text form with the default bounds (a parse error escapes and nothing is
    // removed) and removes every occurrence of each of its values. An empty ResStr does nothing.
    void Remove(std::string_view ResStr);
    // Removes every occurrence of Value.
    void RemoveAll(int32_t Value);
    // Removes all values.
    void Clear() { FValues.clear(); }

    // Whether Value passes the range check of this list.
    bool Accepts(int32_t Value) const;

    // The text form in ResultStringType's form. For rsShort the list is first copied with the
    // default bounds, so a value outside 1 to 65535 raises the range error of
    // those bounds.
    std::string ResultString() const;
    // Parses a text: clears the list, then appends the values of the text in order. A range
    // error leaves the values read before the faulty one in the list.
    void SetResultString(std::string_view Value);

    int Count() const { return static_cast<int>(FValues.size()); }
    int32_t RangeCheckMin() const { return FRangeCheckMin; }
    void SetRangeCheckMin(int32_t value) { FRangeCheckMin = value; }
    int32_t RangeCheckMax() const { return FRangeCheckMax; }
    void SetRangeCheckMax(int32_t value) { FRangeCheckMax = value; }
    TResultStringType ResultStringType() const { return FResultStringType; }
    void SetResultStringType(TResultStringType value) { FResultStringType = value; }

    // The values in stored order.
    const std::vector<int32_t>& Values() const { return FValues; }

    // The message of the range error for Value with the given bounds.
    static std::string RangeErrorMessage(int64_t Value, int32_t rangeCheckMin,
                                         int32_t rangeCheckMax);
    // The message of the error raised when a list would grow beyond kMaxCount values.
    static std::string TooManyValuesMessage();
    static const char* const kIndexErrorMessage;

  private:
    [[noreturn]] void RaiseRangeError(int64_t Value) const;
    // Appends without the range check, after the count check.
    void Append(int32_t Value);
    // Adds first, first + 1, ..., last (last >= first).
    void AppendRange(int32_t first, int32_t last);
    // The short form of the values, which are 1 to 65535.
    std::string ShortText() const;
    std::string DetailedText() const;

    std::vector<int32_t> FValues;
    int32_t FRangeCheckMin = kDefaultRangeCheckMin;
    int32_t FRangeCheckMax = kDefaultRangeCheckMax;
    TResultStringType FResultStringType = rsShort;
};

}  // namespace identsrv
