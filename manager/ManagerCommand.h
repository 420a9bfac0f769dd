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

#include "registry/IntList.h"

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

// The selector word: "INDEX=" positions in the all-objects list, "IPORT=" internal ports (both in
// range notation), "ID=" identifiers separated by commas. Any other word selects nothing.
class TManagerSelector {
  public:
    enum TKind : uint8_t { skNone, skIndex, skIPort, skID };

    // Reads the word's value list: one that does not parse (the integer list's range error) or
    // is empty (std::runtime_error) raises.
    explicit TManagerSelector(std::string_view word);

    TKind Kind() const { return FKind; }
    // Calls visit for every object selected, in the order of the values.
    void ForEach(const std::function<void(const TSelectedObject&)>& visit) const;

  private:
    void ForEachIndex(const std::function<void(const TSelectedObject&)>& visit) const;
    void ForEachIPort(const std::function<void(const TSelectedObject&)>& visit) const;
    void ForEachID(const std::function<void(const TSelectedObject&)>& visit) const;

    TKind FKind = skNone;
    // The positions or ports.
    TIntList FNumbers;
    // The identifiers' text.
    std::string FIdentifiers;
};

}  // namespace identsrv
