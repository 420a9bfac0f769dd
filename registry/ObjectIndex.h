// The search indexes of one object list. A list numbers its places with slots that only grow
// along the list; for each kind of named search the index keeps, per searched value, the slots of
// the objects that have it in slot order, so that a search answers with the first match at or
// after a place without walking the list.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace identsrv {

class TTreeNodeData;

// The searched values of one object, as an index holds them.
struct TObjectKeys {
    std::string Name;
    uint16_t Port = 0;
    std::string ID;
    uint16_t StrictPort = 0;
    // Every run of three bytes of Phone0 and of Phone1, sorted, each once.
    std::vector<uint32_t> Trigrams;

    static TObjectKeys Of(const TTreeNodeData& object);
};

// The runs of three bytes of a text, sorted, each once.
std::vector<uint32_t> TrigramsOf(std::string_view text);

enum class TIndexKind : uint8_t { Name, Port, IDWithPort, ID, Phone };
inline constexpr size_t kIndexKindCount = 5;

// The indexes of the kinds built so far. Not locked: the list's lock covers it.
class TObjectIndex {
  public:
    using TSlots = std::set<uint32_t>;

    bool Built(TIndexKind kind) const { return FBuilt[static_cast<size_t>(kind)]; }
    bool AnyBuilt() const;

    // Builds one kind from the keys of every slot in slot order (null: an empty slot).
    void Build(TIndexKind kind, const std::vector<const TObjectKeys*>& slots);
    // Builds every built kind anew (after the slots were renumbered).
    void Rebuild(const std::vector<const TObjectKeys*>& slots);
    // Empties every built kind.
    void Clear();

    void Insert(uint32_t slot, const TObjectKeys& keys);
    void Erase(uint32_t slot, const TObjectKeys& keys);
    void Update(uint32_t slot, const TObjectKeys& before, const TObjectKeys& after);

    // The slots with a value; null when none has it.
    const TSlots* ByName(const std::string& name) const;
    const TSlots* ByPort(uint16_t port) const;
    const TSlots* ByIDWithPort(const std::string& id, uint16_t port) const;
    const TSlots* ByID(const std::string& id) const;
    // The first slot at or after from whose numbers have every run of three bytes of a pattern
    // (at least three bytes long) and that accepts takes; each slot that has them all is offered
    // in slot order. Slots that no longer hold the pattern may be offered too: accepts verifies.
    template <class Accepts>
    std::optional<uint32_t> FirstPhoneCandidate(std::string_view pattern, uint32_t from,
                                                Accepts accepts) const;
    // Stale phone candidates outnumber the real ones: the phone index is due to be built anew.
    bool PhonesWorn() const;

  private:
    // The phone slot lists of every run of three bytes of a pattern, shortest first; empty when
    // some run is in no number.
    std::vector<const std::vector<uint32_t>*> PhoneSlots(std::string_view pattern) const;
    static std::string IDWithPortKey(const std::string& id, uint16_t port);
    void InsertPhones(uint32_t slot, const std::vector<uint32_t>& trigrams);

    std::array<bool, kIndexKindCount> FBuilt{};
    std::unordered_map<std::string, TSlots> FByName;
    std::unordered_map<uint16_t, TSlots> FByPort;
    std::unordered_map<std::string, TSlots> FByIDWithPort;
    std::unordered_map<std::string, TSlots> FByID;
    // Sorted slot vectors; entries of removed or changed objects stay until the next build.
    std::unordered_map<uint32_t, std::vector<uint32_t>> FByTrigram;
    size_t FTrigramEntries = 0;
    size_t FTrigramStale = 0;
};

template <class Accepts>
std::optional<uint32_t> TObjectIndex::FirstPhoneCandidate(std::string_view pattern, uint32_t from,
                                                          Accepts accepts) const {
    const auto lists = PhoneSlots(pattern);
    if (lists.empty()) return std::nullopt;
    // Leapfrog over the sorted slot lists: a slot that every list holds is a candidate.
    std::vector<std::vector<uint32_t>::const_iterator> at;
    for (const auto* slots : lists) at.push_back(slots->begin());
    uint32_t slot = from;
    for (;;) {
        bool inAll = true;
        for (size_t i = 0; i < lists.size(); ++i) {
            at[i] = std::lower_bound(at[i], lists[i]->end(), slot);
            if (at[i] == lists[i]->end()) return std::nullopt;
            if (*at[i] != slot) {
                slot = *at[i];
                inAll = false;
                break;
            }
        }
        if (inAll) {
            if (accepts(slot)) return slot;
            ++slot;
        }
    }
}

// Which slots of a list hold an object, counted so that a position in the list and its slot
// convert into each other in logarithmic time.
class TLiveSlots {
  public:
    // count slots, all holding an object.
    void Assign(size_t count);
    // One more slot at the end, holding an object.
    void PushBack();
    // The slot no longer holds an object.
    void Kill(size_t slot);

    size_t Live() const { return FLive; }
    // Slots before slot that hold an object.
    size_t Rank(size_t slot) const;
    // The slot of the object at position (position < Live()).
    size_t Select(size_t position) const;

  private:
    int32_t Prefix(size_t count) const;

    std::vector<int32_t> FTree;  // a Fenwick tree, element i at FTree[i + 1]
    size_t FLive = 0;
};

}  // namespace identsrv
