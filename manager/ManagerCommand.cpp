/*
 * Breaks a manager's command into words and resolves its selector word to objects. Split keeps the
 * leading words in upper case, and the TManagerSelector constructor reads the value list of the
 * selector, so a bad list raises before an object is touched. ForEach then looks the values up in
 * the all-objects list at the time of the call and hands each match to the visitor with its label.
 * Values that match nothing are skipped silently.
 */
#include "manager/ManagerCommand.h"

#include <limits>
#include <stdexcept>

#include "platform/Encoding.h"
#include "platform/TextForms.h"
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
    // The prefixes are upper case and the match is exact, which works because Split has already
    // raised the word's letters. A word without a known prefix leaves FKind at skNone.
    if (word.starts_with(kIndexPrefix)) {
        FKind = skIndex;
        // Positions count from 0; a piece that is no number reads as the lower bound and fails.
        FNumbers.SetRangeCheckMin(-1);
        // Both limits must be set before SetResultString, which checks the numbers against them as
        // it reads.
        FNumbers.SetRangeCheckMax(std::numeric_limits<int32_t>::max());
        FNumbers.SetResultString(word.substr(kIndexPrefix.size()));
        if (FNumbers.Count() == 0) EmptyList();
    } else if (word.starts_with(kIPortPrefix)) {
        FKind = skIPort;
        FNumbers.SetResultString(word.substr(kIPortPrefix.size()));
        if (FNumbers.Count() == 0) EmptyList();
    } else if (word.starts_with(kIDPrefix)) {
        FKind = skID;
        FIdentifiers = word.substr(kIDPrefix.size());
        if (FIdentifiers.empty()) EmptyList();
    }
}

void TManagerSelector::ForEach(const std::function<void(const TSelectedObject&)>& visit) const {
    switch (FKind) {
        case skIndex:
            ForEachIndex(visit);
            break;
        case skIPort:
            ForEachIPort(visit);
            break;
        case skID:
            ForEachID(visit);
            break;
        case skNone:
            break;
    }
}

void TManagerSelector::ForEachIndex(
    const std::function<void(const TSelectedObject&)>& visit) const {
    const auto all = AllObjectsOrFail();
    for (const int32_t position : FNumbers.Values()) {
        // Position 5 gets the label ITEM[5].
        if (auto object = all->Items(position))
            visit({std::move(object), position, "ITEM[", position, "]"});
    }
}

void TManagerSelector::ForEachIPort(
    const std::function<void(const TSelectedObject&)>& visit) const {
    const auto all = AllObjectsOrFail();
    for (const int32_t port : FNumbers.Values()) {
        if (auto object = all->FindPort(port)) {
            // Taken before the next line moves object away.
            const int position = all->IndexOf(object.get());
            visit({std::move(object), position, "IPort=", port, ""});
        }
    }
}

void TManagerSelector::ForEachID(const std::function<void(const TSelectedObject&)>& visit) const {
    const auto all = AllObjectsOrFail();
    const std::string_view value = FIdentifiers;
    size_t from = 0;
    // The strict comparison keeps a trailing comma from adding an empty identifier: "A," yields
    // just A.
    while (from < value.size()) {
        size_t end = value.find(',', from);
        if (end == std::string_view::npos) end = value.size();
        const std::string id = Cp1251ToUtf8(TrimBlanks(value.substr(from, end - from)));
        // One identifier can select several objects. The loop does not step at itself; it relies
        // on Find to move it on, and ends when Find returns nothing or leaves at negative.
        for (int at = 0; at >= 0;) {
            auto object = all->Find(at, fmIDWithNoPort, id);
            if (!object) break;
            const int position = all->IndexOf(object.get());
            const int port = object->Port();
            visit({std::move(object), position, "ID=", port, ""});
        }
        from = end + 1;
    }
}

}  // namespace identsrv
