// Fuzz target: integer-list texts. Each input is parsed with the default bounds and
// with equal bounds (every value accepted); whatever the list holds afterwards (a range error
// keeps the values before it) is written back in both forms, and the forms must read back:
// the detailed form to the same values, the short form to each distinct value once, and the
// short form of that to the same text.
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "registry/IntList.h"

using identsrv::TIntList;

namespace {

constexpr int kShortFormCheckLimit = 4096;

[[noreturn]] void Fail() {
    __builtin_trap();
}

void Check(bool condition) {
    if (!condition) Fail();
}

bool InDefaultBounds(const TIntList& list) {
    for (const int32_t v : list.Values()) {
        if (v < 1 || v > 65535) return false;
    }
    return true;
}

// The set of values of a list whose values are 1 to 65535.
std::bitset<65536> ValueSet(const TIntList& list) {
    std::bitset<65536> set;
    for (const int32_t v : list.Values()) set.set(static_cast<size_t>(v));
    return set;
}

void RoundTrip(const TIntList& list) {
    Check(list.Count() <= TIntList::kMaxCount);

    // The detailed form reads back to the same values with the same bounds.
    TIntList detailed = list;
    detailed.SetResultStringType(identsrv::rsDetailed);
    const std::string detailedText = detailed.ResultString();
    TIntList back;
    back.SetRangeCheckMin(list.RangeCheckMin());
    back.SetRangeCheckMax(list.RangeCheckMax());
    try {
        back.SetResultString(detailedText);
    } catch (const std::range_error&) {
        Fail();
    }
    Check(back.Values() == list.Values());

    // The short form is written from a copy with the default bounds. Checking it on
    // long lists (a range makes tens of thousands of values from a few bytes) finds nothing that
    // short ones do not and would take most of the fuzzer's time.
    if (list.Count() > kShortFormCheckLimit) return;
    TIntList shortList = list;
    shortList.SetResultStringType(identsrv::rsShort);
    std::string shortText;
    try {
        shortText = shortList.ResultString();
    } catch (const std::range_error&) {
        Check(!InDefaultBounds(list));
        return;
    }
    Check(InDefaultBounds(list));
    Check(shortText.empty() == (list.Count() == 0));
    Check(shortText.size() <= detailedText.size());

    // It reads back (with the default bounds) to each distinct value once...
    TIntList distinct;
    try {
        distinct.SetResultString(shortText);
    } catch (const std::range_error&) {
        Fail();
    }
    const std::bitset<65536> values = ValueSet(list);
    Check(ValueSet(distinct) == values);
    Check(values.count() == distinct.Values().size());
    // ... and writing that again gives the same text.
    Check(distinct.ResultString() == shortText);

    // Removing the short form's values empties the list.
    TIntList removed = list;
    removed.Remove(std::string_view(shortText));
    Check(removed.Count() == 0);
}

// Parses text into list; false after a range error.
bool Parse(TIntList& list, std::string_view text) {
    try {
        list.SetResultString(text);
    } catch (const std::range_error&) {
        return false;  // the values before the faulty one stay
    } catch (const std::out_of_range&) {
        Fail();  // parsing never raises the index error
    }
    return true;
}

}  // namespace

// A short text can make lists of a million values, megabytes each time: a smaller quarantine
// lets AddressSanitizer reuse that memory instead of faulting in fresh pages for every input.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=16";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    TIntList ports;  // the default bounds, 1 to 65535
    const bool portsRead = Parse(ports, text);
    Check(!portsRead || InDefaultBounds(ports));
    RoundTrip(ports);

    TIntList any;  // equal bounds: every value is accepted; an unreadable number reads as 0
    any.SetRangeCheckMin(0);
    any.SetRangeCheckMax(0);
    const bool anyRead = Parse(any, text);
    if (portsRead) {
        // Nothing was out of bounds, so the bounds made no difference.
        Check(anyRead && any.Values() == ports.Values());
    } else {
        RoundTrip(any);
    }
    return 0;
}
