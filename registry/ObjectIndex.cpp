/*
 * Maps object keys (name, port, ID, ID with port, phone trigrams) to slot numbers, and counts live
 * slots to convert between slot and position. TObjectKeys::Of takes the keys from a record; Build
 * fills one kind of index from them, and from then on Insert, Erase and Update maintain that kind.
 * Erase and Update need the keys the slot was entered under. Phone lists are not cleaned on
 * removal: stale entries are counted until PhonesWorn reports too many, and building the phone
 * index again drops them.
 */
#include "registry/ObjectIndex.h"

#include <algorithm>
#include <bit>
#include <iterator>

#include "registry/ObjectRecord.h"

namespace identsrv {

namespace {

template <class Map, class Key>
void InsertSlot(Map& map, const Key& key, uint32_t slot) {
    map[key].insert(slot);
}

template <class Map, class Key>
void EraseSlot(Map& map, const Key& key, uint32_t slot) {
    const auto found = map.find(key);
    if (found == map.end()) return;
    found->second.erase(slot);
    // Dropping the emptied set keeps the map from growing with dead keys and lets SlotsOf answer
    // null for them.
    if (found->second.empty()) map.erase(found);
}

template <class Map, class Key>
const TObjectIndex::TSlots* SlotsOf(const Map& map, const Key& key) {
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

}  // namespace

// Packs every three consecutive bytes into one number, first byte highest: "123" gives 0x313233. A
// text shorter than three bytes gives none.
std::vector<uint32_t> TrigramsOf(std::string_view text) {
    std::vector<uint32_t> trigrams;
    for (size_t i = 0; i + 3 <= text.size(); ++i) {
        // Without the casts to unsigned char, a byte above 127 could sign-extend and overwrite the
        // other two.
        trigrams.push_back(static_cast<uint32_t>(static_cast<unsigned char>(text[i])) << 16 |
                           static_cast<uint32_t>(static_cast<unsigned char>(text[i + 1])) << 8 |
                           static_cast<unsigned char>(text[i + 2]));
    }
    // Sorted and free of duplicates, as set_union, set_difference and the one-entry-per-slot phone
    // lists require.
    std::sort(trigrams.begin(), trigrams.end());
    trigrams.erase(std::unique(trigrams.begin(), trigrams.end()), trigrams.end());
    return trigrams;
}

TObjectKeys TObjectKeys::Of(const TTreeNodeData& object) {
    TObjectKeys keys;
    keys.Name = object.Name();
    keys.Port = object.Port();
    keys.ID = object.ID().ID();
    keys.StrictPort = object.ID().StrictPort();
    const auto phone0 = TrigramsOf(object.PhoneBook().Phone0());
    const auto phone1 = TrigramsOf(object.PhoneBook().Phone1());
    // One merged set for both phones: a slot can match a pattern's trigrams partly through each
    // phone.
    std::set_union(phone0.begin(), phone0.end(), phone1.begin(), phone1.end(),
                   std::back_inserter(keys.Trigrams));
    return keys;
}

bool TObjectIndex::AnyBuilt() const {
    return std::find(FBuilt.begin(), FBuilt.end(), true) != FBuilt.end();
}

// The port takes a fixed two bytes in front, so no two pairs share a key: port 5001 gives bytes
// 0x13 0x89, then the ID.
std::string TObjectIndex::IDWithPortKey(const std::string& id, uint16_t port) {
    std::string key{static_cast<char>(port >> 8), static_cast<char>(port & 0xFF)};
    return key + id;
}

// The position in slots is the slot number; null marks a slot without an object. Clearing first
// makes a repeated build safe from leftovers.
void TObjectIndex::Build(TIndexKind kind, const std::vector<const TObjectKeys*>& slots) {
    switch (kind) {
        case TIndexKind::Name:
            FByName.clear();
            break;
        case TIndexKind::Port:
            FByPort.clear();
            break;
        case TIndexKind::IDWithPort:
            FByIDWithPort.clear();
            break;
        case TIndexKind::ID:
            FByID.clear();
            break;
        case TIndexKind::Phone:
            FByTrigram.clear();
            FTrigramEntries = 0;
            FTrigramStale = 0;
            break;
    }
    for (uint32_t slot = 0; slot < slots.size(); ++slot) {
        const TObjectKeys* keys = slots[slot];
        if (!keys) continue;
        switch (kind) {
            case TIndexKind::Name:
                // Slots arrive in ascending order, so the end is the right hint for each
                // insertion.
                FByName[keys->Name].insert(FByName[keys->Name].end(), slot);
                break;
            case TIndexKind::Port:
                FByPort[keys->Port].insert(FByPort[keys->Port].end(), slot);
                break;
            case TIndexKind::IDWithPort: {
                auto& slotsOf = FByIDWithPort[IDWithPortKey(keys->ID, keys->StrictPort)];
                slotsOf.insert(slotsOf.end(), slot);
                break;
            }
            case TIndexKind::ID:
                FByID[keys->ID].insert(FByID[keys->ID].end(), slot);
                break;
            case TIndexKind::Phone:
                // Ascending slots also leave each trigram list sorted, which InsertPhones relies
                // on.
                for (const uint32_t trigram : keys->Trigrams) FByTrigram[trigram].push_back(slot);
                FTrigramEntries += keys->Trigrams.size();
                break;
        }
    }
    FBuilt[static_cast<size_t>(kind)] = true;
}

// Refreshes just the kinds already built; the others stay unbuilt.
void TObjectIndex::Rebuild(const std::vector<const TObjectKeys*>& slots) {
    for (size_t kind = 0; kind < kIndexKindCount; ++kind) {
        if (FBuilt[kind]) Build(static_cast<TIndexKind>(kind), slots);
    }
}

// The built flags stay set, so later Insert calls keep filling the same kinds.
void TObjectIndex::Clear() {
    FByName.clear();
    FByPort.clear();
    FByIDWithPort.clear();
    FByID.clear();
    FByTrigram.clear();
    FTrigramEntries = 0;
    FTrigramStale = 0;
}

void TObjectIndex::InsertPhones(uint32_t slot, const std::vector<uint32_t>& trigrams) {
    for (const uint32_t trigram : trigrams) {
        auto& slots = FByTrigram[trigram];
        if (slots.empty() || slots.back() < slot) {
            slots.push_back(slot);
        } else {
            // The last element is at least slot here, so lower_bound cannot return the end.
            const auto at = std::lower_bound(slots.begin(), slots.end(), slot);
            // A stale entry left by an earlier removal serves again and is not counted twice.
            if (*at == slot) continue;
            slots.insert(at, slot);
        }
        ++FTrigramEntries;
    }
}

void TObjectIndex::Insert(uint32_t slot, const TObjectKeys& keys) {
    if (Built(TIndexKind::Name)) InsertSlot(FByName, keys.Name, slot);
    if (Built(TIndexKind::Port)) InsertSlot(FByPort, keys.Port, slot);
    if (Built(TIndexKind::IDWithPort))
        InsertSlot(FByIDWithPort, IDWithPortKey(keys.ID, keys.StrictPort), slot);
    if (Built(TIndexKind::ID)) InsertSlot(FByID, keys.ID, slot);
    if (Built(TIndexKind::Phone)) InsertPhones(slot, keys.Trigrams);
}

void TObjectIndex::Erase(uint32_t slot, const TObjectKeys& keys) {
    if (Built(TIndexKind::Name)) EraseSlot(FByName, keys.Name, slot);
    if (Built(TIndexKind::Port)) EraseSlot(FByPort, keys.Port, slot);
    if (Built(TIndexKind::IDWithPort))
        EraseSlot(FByIDWithPort, IDWithPortKey(keys.ID, keys.StrictPort), slot);
    if (Built(TIndexKind::ID)) EraseSlot(FByID, keys.ID, slot);
    // The entries stay in the lists, so phone lookups may still return this slot.
    if (Built(TIndexKind::Phone)) FTrigramStale += keys.Trigrams.size();
}

void TObjectIndex::Update(uint32_t slot, const TObjectKeys& before, const TObjectKeys& after) {
    if (Built(TIndexKind::Name) && before.Name != after.Name) {
        EraseSlot(FByName, before.Name, slot);
        InsertSlot(FByName, after.Name, slot);
    }
    if (Built(TIndexKind::Port) && before.Port != after.Port) {
        EraseSlot(FByPort, before.Port, slot);
        InsertSlot(FByPort, after.Port, slot);
    }
    if (Built(TIndexKind::IDWithPort) &&
        (before.ID != after.ID || before.StrictPort != after.StrictPort)) {
        EraseSlot(FByIDWithPort, IDWithPortKey(before.ID, before.StrictPort), slot);
        InsertSlot(FByIDWithPort, IDWithPortKey(after.ID, after.StrictPort), slot);
    }
    if (Built(TIndexKind::ID) && before.ID != after.ID) {
        EraseSlot(FByID, before.ID, slot);
        InsertSlot(FByID, after.ID, slot);
    }
    // Trigrams present before and after are left alone: from {A, B} to {B, C}, A is counted stale
    // and C is inserted.
    if (Built(TIndexKind::Phone) && before.Trigrams != after.Trigrams) {
        std::vector<uint32_t> gone;
        std::set_difference(before.Trigrams.begin(), before.Trigrams.end(), after.Trigrams.begin(),
                            after.Trigrams.end(), std::back_inserter(gone));
        FTrigramStale += gone.size();
        std::vector<uint32_t> added;
        std::set_difference(after.Trigrams.begin(), after.Trigrams.end(), before.Trigrams.begin(),
                            before.Trigrams.end(), std::back_inserter(added));
        InsertPhones(slot, added);
    }
}

// Null means no slot under that key, but also an index not yet built. The set belongs to the index
// and disappears when its last slot is erased.
const TObjectIndex::TSlots* TObjectIndex::ByName(const std::string& name) const {
    return SlotsOf(FByName, name);
}

const TObjectIndex::TSlots* TObjectIndex::ByPort(uint16_t port) const {
    return SlotsOf(FByPort, port);
}

const TObjectIndex::TSlots* TObjectIndex::ByIDWithPort(const std::string& id, uint16_t port) const {
    return SlotsOf(FByIDWithPort, IDWithPortKey(id, port));
}

const TObjectIndex::TSlots* TObjectIndex::ByID(const std::string& id) const {
    return SlotsOf(FByID, id);
}

// One list per distinct trigram, shortest first, so an intersection can start small. Slots found
// in all lists are just candidates, to be checked against the actual phones.
std::vector<const std::vector<uint32_t>*> TObjectIndex::PhoneSlots(std::string_view pattern) const {
    std::vector<const std::vector<uint32_t>*> lists;
    for (const uint32_t trigram : TrigramsOf(pattern)) {
        const auto found = FByTrigram.find(trigram);
        // A trigram no list knows rules out any match. A pattern under three bytes also yields an
        // empty result, though it rules out nothing.
        if (found == FByTrigram.end()) return {};
        lists.push_back(&found->second);
    }
    std::sort(lists.begin(), lists.end(),
              [](const auto* a, const auto* b) { return a->size() < b->size(); });
    return lists;
}

// FTrigramEntries includes the stale ones: 100 stale of 180 is worn, 100 of 250 is not. The floor
// of 64 spares small indexes.
bool TObjectIndex::PhonesWorn() const {
    return FTrigramStale > 64 && FTrigramStale * 2 > FTrigramEntries;
}

// A Fenwick tree: node i, counted from 1, holds the live count of the i & -i slots ending at slot
// i - 1. With all slots live that is i & -i itself; node 6 covers slots 4 and 5.
void TLiveSlots::Assign(size_t count) {
    FTree.assign(count + 1, 0);
    for (size_t i = 1; i <= count; ++i) FTree[i] = static_cast<int32_t>(i & -i);
    FLive = count;
}

void TLiveSlots::PushBack() {
    if (FTree.empty()) FTree.push_back(0);
    const size_t i = FTree.size();
    const size_t low = i & -i;
    // The new slot plus the live ones among the earlier slots its node covers: for node 6, 1 +
    // Prefix(5) - Prefix(4).
    FTree.push_back(1 + Prefix(i - 1) - Prefix(i - low));
    ++FLive;
}

// Lowers every node covering the slot, e.g. nodes 5, 6 and 8 for slot 4 of 8. The slot must be
// live, since a second call would subtract it again.
void TLiveSlots::Kill(size_t slot) {
    for (size_t i = slot + 1; i < FTree.size(); i += i & -i) --FTree[i];
    --FLive;
}

// Live slots among the first count: for 6, node 6 plus node 4.
int32_t TLiveSlots::Prefix(size_t count) const {
    int32_t sum = 0;
    for (size_t i = count; i > 0; i -= i & -i) sum += FTree[i];
    return sum;
}

size_t TLiveSlots::Rank(size_t slot) const {
    return static_cast<size_t>(Prefix(slot));
}

// The inverse of Rank: finds the longest prefix holding at most position live slots, whose length
// is the wanted slot. With slot 1 of 4 dead, Select(1) skips node 4 (3 live), takes node 2 (1
// live), skips node 3 and returns 2. A position at or beyond the live count returns the number of
// slots.
size_t TLiveSlots::Select(size_t position) const {
    const size_t size = FTree.empty() ? 0 : FTree.size() - 1;
    size_t at = 0;
    auto remaining = static_cast<int32_t>(position + 1);
    for (size_t step = std::bit_floor(size); step > 0; step >>= 1) {
        if (at + step <= size && FTree[at + step] < remaining) {
            at += step;
            remaining -= FTree[at];
        }
    }
    return at;
}

}  // namespace identsrv
