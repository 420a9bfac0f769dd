#include "manager/ManagerCommand.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "platform/Encoding.h"
#include "platform/TextForms.h"
#include "registry/IntList.h"
#include "registry/ObjectList.h"
#include "registry/ObjectRecord.h"
#include "registry/Registry.h"

namespace identsrv {

namespace {

constexpr std::string_view kIndexPrefix = "INDEX=";
constexpr std::string_view kIPortPrefix = "IPORT=";
constexpr std::string_view kIDPrefix = "ID=";

std::shared_ptr<TTreeNodeDataList> AllObjectsOrFail() {
    // Raising here turns a missing list into a failed command, where a null result would look like
    // a selector without matches.
    auto all = AllObjects();
    if (!all) throw std::runtime_error("no object list");
    return all;
}

[[noreturn]] void EmptyList() {
    throw std::runtime_error("empty selector list");
}

}  // namespace

TManagerWords TManagerWords::Split(std::string_view chunk) {
    TManagerWords words;
    size_t from = 0;
    // The piece after the last blank is handled too, and an empty piece is dropped: "iclose", two
    // blanks and "iport=5001" give ICLOSE and IPORT=5001 with a Count of 2.
    while (from <= chunk.size()) {
        size_t end = chunk.find(' ', from);
        if (end == std::string_view::npos) end = chunk.size();
        const std::string_view word = TrimBlanks(chunk.substr(from, end - from));
        if (!word.empty()) {
            // Words beyond the third are counted but not stored, so a caller can still tell that
            // there were too many.
            if (words.Count < words.First.size()) words.First[words.Count] = AsciiUpperCase(word);
            ++words.Count;
        }
        from = end + 1;
    }
    return words;
}

const std::string& TManagerWords::Word(size_t index) const {
    static const std::string kNone;
    // Both limits are needed: Count may exceed the array, and slots past Count are unused. The
    // static empty string gives the returned reference something lasting to refer to.
    return index < First.size() && index < Count ? First[index] : kNone;
}

TManagerSelector::TManagerSelector(std::string_view word) {
    TIntList numbers;
    if (word.starts_with(kIndexPrefix)) {
        FKind = skIndex;
        // Positions count from 0; a piece that is no number reads as the lower bound and fails.
        numbers.SetRangeCheckMin(-1);
        numbers.SetRangeCheckMax(std::numeric_limits<int32_t>::max());
        numbers.SetResultString(word.substr(kIndexPrefix.size()));
    } else if (word.starts_with(kIPortPrefix)) {
        FKind = skIPort;
        numbers.SetResultString(word.substr(kIPortPrefix.size()));
    } else if (word.starts_with(kIDPrefix)) {
        FKind = skID;
        FIdentifiers = word.substr(kIDPrefix.size());
        if (FIdentifiers.empty()) EmptyList();
        const auto commas = std::count(FIdentifiers.begin(), FIdentifiers.end(), ',');
        if (commas >= TIntList::kMaxCount) throw std::range_error(TIntList::TooManyValuesMessage());
        return;
    } else {
        return;
    }
    if (numbers.Count() == 0) EmptyList();
    for (const int32_t value : numbers.Values()) {
        if (!FRuns.empty() && int64_t{FRuns.back().First} + FRuns.back().Count == value)
            ++FRuns.back().Count;
        else
            FRuns.push_back({value, 1});
    }
}

bool TManagerSelector::Walk(TSelectorCursor& cursor, const std::function<bool()>& more,
                            const TVisit& visit) const {
    switch (FKind) {
        case skIndex:
        case skIPort:
            return WalkNumbers(cursor, more, visit);
        case skID:
            return WalkIDs(cursor, more, visit);
        case skNone:
            break;
    }
    return true;
}

bool TManagerSelector::WalkNumbers(TSelectorCursor& cursor, const std::function<bool()>& more,
                                   const TVisit& visit) const {
    const auto all = AllObjectsOrFail();
    while (cursor.Value < FRuns.size()) {
        if (!more()) return false;
        const TRun& run = FRuns[cursor.Value];
        const auto number = static_cast<int32_t>(run.First + cursor.Offset);
        if (++cursor.Offset == run.Count) {
            ++cursor.Value;
            cursor.Offset = 0;
        }
        if (FKind == skIndex) {
            if (auto object = all->Items(number))
                visit({std::move(object), number, "ITEM[", number, "]"});
        } else if (auto object = all->FindPort(number)) {
            const int position = all->IndexOf(object.get());
            visit({std::move(object), position, "IPort=", number, ""});
        }
    }
    return true;
}

bool TManagerSelector::WalkIDs(TSelectorCursor& cursor, const std::function<bool()>& more,
                               const TVisit& visit) const {
    const auto all = AllObjectsOrFail();
    const std::string_view value = FIdentifiers;
    while (cursor.Value < value.size()) {
        if (!more()) return false;
        size_t end = value.find(',', cursor.Value);
        if (end == std::string_view::npos) end = value.size();
        const std::string id =
            Cp1251ToUtf8(TrimBlanks(value.substr(cursor.Value, end - cursor.Value)));
        auto object = cursor.At >= 0 ? all->Find(cursor.At, fmIDWithNoPort, id) : nullptr;
        if (!object) {
            cursor.Value = end + 1;
            cursor.At = 0;
            continue;
        }
        const int position = all->IndexOf(object.get());
        const int port = object->Port();
        visit({std::move(object), position, "ID=", port, ""});
    }
    return true;
}

}  // namespace identsrv
