// A command received on a manager connection: the words of the chunk (split at blanks, trimmed
// of control characters, upper-cased) and the objects its selector word names, each with the
// label that the replies show for it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace identsrv {

class TTreeNodeData;

// The first three words of a chunk and how many words it has. The chunk is bytes, one character
// each; words are split at blanks, trimmed of characters up to U+0020 and upper-cased (ASCII),
// and empty words are dropped.
struct TManagerWords {
    std::array<std::string, 3> First;
    size_t Count = 0;

    static TManagerWords Split(std::string_view chunk);
    // The word at index; empty beyond the third or the last.
    const std::string& Word(size_t index) const;
};

// One object named by a selector, with the label triple "%s%d%s" of its notices.
struct TSelectedObject {
    std::shared_ptr<TTreeNodeData> Object;
    // Its position in the all-objects list.
    int Position = -1;
    const char* LabelPrefix = "";
    int LabelNumber = 0;
    const char* LabelSuffix = "";
};

// Where a walk over a selector's objects stands: the value it is at (a run of numbers, or the
// first character of an identifier), how far into that run it is, and for an identifier the
// position in the all-objects list from which its next object is looked for.
struct TSelectorCursor {
    size_t Value = 0;
    int64_t Offset = 0;
    int At = 0;
};

// The selector word: "INDEX=" positions in the all-objects list, "IPORT=" internal ports (both in
// range notation), "ID=" identifiers separated by commas. Any other word selects nothing. The
// numbers are kept as runs of consecutive values, so a long range costs no more than its text.
class TManagerSelector {
  public:
    enum TKind : uint8_t { skNone, skIndex, skIPort, skID };

    // Reads the word's value list: one that does not parse (the integer list's range error),
    // holds more values than an integer list (std::range_error) or is empty (std::runtime_error)
    // raises.
    explicit TManagerSelector(std::string_view word);

    TKind Kind() const { return FKind; }
    // Visits the selected objects from the cursor on, in the order of the values, while more()
    // says so (asked before each value and before each further object of an identifier); true
    // once every value has been walked.
    using TVisit = std::function<void(const TSelectedObject&)>;
    bool Walk(TSelectorCursor& cursor, const std::function<bool()>& more,
              const TVisit& visit) const;

  private:
    struct TRun {
        int32_t First;
        int32_t Count;
    };

    bool WalkNumbers(TSelectorCursor& cursor, const std::function<bool()>& more,
                     const TVisit& visit) const;
    bool WalkIDs(TSelectorCursor& cursor, const std::function<bool()>& more,
                 const TVisit& visit) const;

    TKind FKind = skNone;
    // The positions or ports, in order.
    std::vector<TRun> FRuns;
    // The identifiers' text.
    std::string FIdentifiers;
};

}  // namespace identsrv
