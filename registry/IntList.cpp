#include "registry/IntList.h"

#include <algorithm>
#include <bitset>
#include <charconv>
#include <limits>
#include <stdexcept>

#include "platform/TextForms.h"

namespace identsrv {

namespace {

void AppendDecimal(std::string& text, int32_t value) {
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    text.append(buffer, result.ptr);
}

// An item's number: a strict decimal integer (ReadInt32), otherwise the lower bound.
int32_t ReadValue(std::string_view text, int32_t otherwise) {
    return ReadInt32(text).value_or(otherwise);
}

}  // namespace

const char* const TIntList::kIndexErrorMessage =
    "Недопустимое значения индекса массива целых чисел";

TIntList::TIntList(const TIntList* ANew) {
    Add(ANew);
}

TIntList::TIntList(std::string_view Value) {
    SetResultString(Value);
}

std::string OutOfRangeText(int64_t min, int64_t max) {
    return " вне области допустимых значений [" + std::to_string(min) + "..." +
           std::to_string(max) + "]";
}

std::string TIntList::RangeErrorMessage(int64_t Value, int32_t rangeCheckMin,
                                        int32_t rangeCheckMax) {
    return "Величина " + std::to_string(Value) +
           OutOfRangeText(int64_t{rangeCheckMin} + 1, int64_t{rangeCheckMax} - 1);
}

std::string TIntList::TooManyValuesMessage() {
    return "Список целых чисел не может содержать больше " + std::to_string(kMaxCount) +
           " значений";
}

void TIntList::RaiseRangeError(int64_t Value) const {
    throw std::range_error(RangeErrorMessage(Value, FRangeCheckMin, FRangeCheckMax));
}

bool TIntList::Accepts(int32_t Value) const {
    return FRangeCheckMin == FRangeCheckMax || (FRangeCheckMin < Value && Value < FRangeCheckMax);
}

void TIntList::Append(int32_t Value) {
    if (FValues.size() >= static_cast<size_t>(kMaxCount))
        throw std::range_error(TooManyValuesMessage());
    FValues.push_back(Value);
}

void TIntList::AppendRange(int32_t first, int32_t last) {
    // The same as Add for each value from first to last in turn, in one step: the accepted values
    // form one interval, so the values appended are those before the first one that is out of
    // bounds or finds the list full, and that one raises its error. 64-bit arithmetic: a range up
    // to 2147483647 neither wraps nor loops forever.
    int64_t accepted = int64_t{last} - first + 1;  // values before the first one out of bounds
    if (FRangeCheckMin != FRangeCheckMax) {
        if (first <= FRangeCheckMin || first >= FRangeCheckMax)
            accepted = 0;
        else
            accepted = std::min<int64_t>(accepted, int64_t{FRangeCheckMax} - first);
    }
    const int64_t room = int64_t{kMaxCount} - static_cast<int64_t>(FValues.size());
    const int64_t count = std::min(accepted, room);
    const size_t oldSize = FValues.size();
    FValues.resize(oldSize + static_cast<size_t>(count));  // grows geometrically
    for (int64_t i = 0; i < count; ++i)
        FValues[oldSize + static_cast<size_t>(i)] = static_cast<int32_t>(first + i);
    if (count < int64_t{last} - first + 1)
        Add(static_cast<int32_t>(first + count));  // raises the range or the count error
}

void TIntList::Add(int32_t Value) {
    SetValue(Count(), Value);
}

void TIntList::Add(const TIntList* AList) {
    if (!AList) return;
    // A copy of itself appends the values as they were before.
    const std::vector<int32_t> values = AList == this ? FValues : std::vector<int32_t>{};
    const std::vector<int32_t>& source = AList == this ? values : AList->FValues;
    for (const int32_t v : source) Add(v);
}

int32_t TIntList::GetValue(int index) const {
    if (index < 0 || index >= Count()) throw std::out_of_range(kIndexErrorMessage);
    return FValues[static_cast<size_t>(index)];
}

void TIntList::SetValue(int index, int32_t Value) {
    if (index < 0) throw std::out_of_range(kIndexErrorMessage);
    if (!Accepts(Value)) RaiseRangeError(Value);
    if (index > Count()) throw std::out_of_range(kIndexErrorMessage);
    if (index == Count())
        Append(Value);
    else
        FValues[static_cast<size_t>(index)] = Value;
}

int TIntList::IndexOf(int32_t Value) const {
    const auto it = std::find(FValues.begin(), FValues.end(), Value);
    return it == FValues.end() ? -1 : static_cast<int>(it - FValues.begin());
}

void TIntList::Remove(int32_t Value, int ValueIndex) {
    if (ValueIndex < 0) ValueIndex = IndexOf(Value);
    if (ValueIndex < 0) return;
    if (ValueIndex >= Count()) throw std::out_of_range(kIndexErrorMessage);
    FValues.erase(FValues.begin() + ValueIndex);
}

void TIntList::Remove(std::string_view ResStr) {
    if (ResStr.empty()) return;
    const TIntList removed(ResStr);
    if (removed.FValues.empty() || FValues.empty()) return;
    // Removing every occurrence of each value, value after value, leaves exactly the values that
    // are in none of them: one pass with a set. The text was read with the default bounds, so
    // its values are 1 to 65535 and the set is a bitmap.
    std::bitset<kDefaultRangeCheckMax> removedValues;
    for (const int32_t v : removed.FValues) removedValues.set(static_cast<size_t>(v));
    std::erase_if(FValues, [&removedValues](int32_t v) {
        return v > kDefaultRangeCheckMin && v < kDefaultRangeCheckMax &&
               removedValues[static_cast<size_t>(v)];
    });
}

void TIntList::RemoveAll(int32_t Value) {
    std::erase(FValues, Value);
}

void TIntList::SetResultString(std::string_view Value) {
    Clear();
    size_t pos = 0;
    while (pos < Value.size()) {
        const size_t comma = Value.find(',', pos);
        const size_t itemEnd = comma == std::string_view::npos ? Value.size() : comma;
        const std::string_view item = TrimBlanks(Value.substr(pos, itemEnd - pos));
        pos = comma == std::string_view::npos ? Value.size() : comma + 1;

        size_t sepLength = 3;
        size_t sep = item.find("...");
        if (sep == std::string_view::npos) {
            sepLength = 2;
            sep = item.find("..");
        }
        if (sep == std::string_view::npos) {
            Add(ReadValue(item, FRangeCheckMin));
            continue;
        }
        const int32_t first = ReadValue(TrimBlanks(item.substr(0, sep)), FRangeCheckMin);
        const int32_t last = ReadValue(TrimBlanks(item.substr(sep + sepLength)), FRangeCheckMin);
        if (last >= first) AppendRange(first, last);
    }
}

std::string TIntList::DetailedText() const {
    std::string text;
    text.reserve(FValues.size() * 6);
    for (const int32_t v : FValues) {
        if (!text.empty()) text += ',';
        AppendDecimal(text, v);
    }
    return text;
}

// The Part's algorithm works on a copy: take its first value v, remove every occurrence of e = v,
// then of e + 1 while it is present, and so on; write the run; repeat. The first value of the copy
// is always the first value, in stored order, that no earlier run has taken, and a run takes all
// occurrences of its values, so one walk over the values with the set of the values not yet taken
// writes the same text in linear time. The copy has the default bounds, so the values are 1 to
// 65535 (ResultString has checked them) and the set is a bitmap.
std::string TIntList::ShortText() const {
    std::bitset<kDefaultRangeCheckMax> left;
    for (const int32_t v : FValues) left.set(static_cast<size_t>(v));
    std::string text;
    for (const int32_t v : FValues) {
        if (!left[static_cast<size_t>(v)]) continue;
        left.reset(static_cast<size_t>(v));
        int32_t e = v;
        while (e + 1 < kDefaultRangeCheckMax && left[static_cast<size_t>(e + 1)]) {
            ++e;
            left.reset(static_cast<size_t>(e));
        }
        if (!text.empty()) text += ',';
        AppendDecimal(text, v);
        if (e - v >= 2) {
            text += "...";
            AppendDecimal(text, e);
        } else if (e - v == 1) {
            text += ',';
            AppendDecimal(text, e);
        }
    }
    return text;
}

std::string TIntList::ResultString() const {
    if (FValues.empty()) return {};
    if (FResultStringType == rsDetailed) return DetailedText();
    // The short form is written from a copy with the default bounds: every value passes their
    // check.
    for (const int32_t v : FValues) {
        if (!(kDefaultRangeCheckMin < v && v < kDefaultRangeCheckMax))
            throw std::range_error(
                RangeErrorMessage(v, kDefaultRangeCheckMin, kDefaultRangeCheckMax));
    }
    return ShortText();
}

}  // namespace identsrv
