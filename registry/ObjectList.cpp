#include "registry/ObjectList.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "registry/ObjectRecord.h"
#include "registry/Registry.h"

namespace identsrv {

namespace {

// Whether an object belongs to a filter's view list on its own merits, not through an
// expanded group.
bool BelongsToView(const TTreeNodeData& object, TXViewStyle filter) {
    const bool highlighted = object.BrushingColor() != clWindow;
    switch (filter) {
        case vsInternalActive:
            return object.Intern().Connected();
        case vsExternalActive:
            return object.Extern().Connected();
        case vsAnyConnection:
            return object.Intern().Connected() || object.Extern().Connected();
        case vsBothConnection:
            return object.Intern().Connected() && object.Extern().Connected();
        case vsUnknown:
            return object.MarkAsUnknown();
        case vsMarkPhoneBook:
            return object.PhoneBook().MarkPhoneBook();
        case vsUnactive:
            return object.Extern().TypeIOStream() == tioNoObject;
        case vsBgColor:
            return highlighted;
        case vsBgColorActive:
            return highlighted && object.Extern().Connected();
        case vsBleachedUnactive:
            return !highlighted && !object.Extern().Connected();
        // A filter without a rule of its own counts the object as belonging, so collapsing a group
        // under it takes nothing out of the view.
        default:
            return true;
    }
}

// Uses the set's own lower_bound, which descends the tree; the general algorithm would step
// through the set's iterators one by one.
TObjectIndex::TSlots::const_iterator FirstAtOrAfter(const TObjectIndex::TSlots& slots,
                                                    size_t from) {
    return slots.lower_bound(static_cast<uint32_t>(from));
}

}  // namespace

// Public because make_shared has to reach it, yet closed to others by the private tag type. Shared
// ownership is required: Insert hands shared_from_this to the object.
TTreeNodeDataList::TTreeNodeDataList(TPrivate, TTreeNode* node, std::optional<TXViewStyle> style)
    : FNode(node), FViewStyle(style) {}

TTreeNodeDataList::~TTreeNodeDataList() = default;

std::shared_ptr<TTreeNodeDataList> TTreeNodeDataList::Create(TTreeNode* node) {
    auto list = std::make_shared<TTreeNodeDataList>(TPrivate{}, node, std::nullopt);
    Refresh();
    return list;
}

std::shared_ptr<TTreeNodeDataList> TTreeNodeDataList::CreateView(TXViewStyle style) {
    auto list = std::make_shared<TTreeNodeDataList>(TPrivate{}, nullptr, style);
    Refresh();
    return list;
}

void TTreeNodeDataList::Refresh(std::string_view msg, TLogBoxData p) {
    AddToLogBox(msg, lbTableCommand, std::move(p));
}

bool TTreeNodeDataList::Insert(const TObject& object) {
    if (!object) return false;
    if (FViewStyle == vsMarkPhoneBook) {
        if (object->PhoneBook().Mode() == pmDisable) return false;
        object->PhoneBook().SetCallFailed(false);
    }
    std::lock_guard lock(FLock);
    if (object->Destroyed()) return false;
    if (object->SlotIn(this)) return true;
    const auto slot = static_cast<uint32_t>(FSlots.size());
    // Joining first: a change of the object's keys from now on reaches this list.
    object->JoinList(shared_from_this(), slot);
    TSlot entry{object, nullptr};
    if (FKeysHeld) {
        entry.Keys = std::make_unique<TObjectKeys>(TObjectKeys::Of(*object));
        FIndex.Insert(slot, *entry.Keys);
    }
    FSlots.push_back(std::move(entry));
    FLive.PushBack();
    return true;
}

void TTreeNodeDataList::Add(const TObject& object) {
    if (Insert(object)) Refresh();
}

void TTreeNodeDataList::AddWithoutRefresh(const TObject& object) {
    Insert(object);
}

void TTreeNodeDataList::Erase(const TTreeNodeData* object, TObject& released) {
    std::lock_guard lock(FLock);
    const auto found = object ? object->SlotIn(this) : std::nullopt;
    if (!found) return;
    const uint32_t slot = *found;
    TSlot& entry = FSlots[slot];
    if (entry.Keys) {
        FIndex.Erase(slot, *entry.Keys);
        entry.Keys.reset();
    }
    released = std::move(entry.Object);
    FLive.Kill(slot);
    released->LeaveList(this);
    if (FIndex.PhonesWorn()) FIndex.Build(TIndexKind::Phone, KeysBySlot());
    Compact(false);
}

void TTreeNodeDataList::Remove(const TTreeNodeData* object) {
    TObject released;  // let go after the lock: it may be the last reference
    Erase(object, released);
    Refresh();
}

// The item ends up at newIndex itself and those in between shift by one. From A B C D, moving 0 to
// 2 gives B C A D, and moving 2 to 0 gives C A B D.
bool TTreeNodeDataList::Move(int curIndex, int newIndex) {
    bool moved = false;
    {
        std::lock_guard lock(FLock);
        const int count = Count();
        if (curIndex >= 0 && curIndex < count && newIndex >= 0 && newIndex < count) {
            // With the holes gone, positions and slots are the same, so the indexes can be used
            // directly as offsets for the rotation.
            Compact(true);
            const auto at = [&](int index) { return FSlots.begin() + index; };
            if (curIndex < newIndex)
                std::rotate(at(curIndex), at(curIndex + 1), at(newIndex + 1));
            else
                std::rotate(at(newIndex), at(curIndex), at(curIndex + 1));
            Renumbered();
            // An order set by hand is no longer a sorted one. Without this reset the next Sort
            // would look only at revised objects and leave the moved item where it is. Moving an
            // item onto its own place resets it too.
            FSortedBy.reset();
            moved = true;
        }
    }
    Refresh();
    return moved;
}

int TTreeNodeDataList::IndexOf(const TTreeNodeData* object) const {
    std::lock_guard lock(FLock);
    const auto found = object ? object->SlotIn(this) : std::nullopt;
    return found ? static_cast<int>(PositionOf(*found)) : -1;
}

bool TTreeNodeDataList::Contains(const TTreeNodeData* object) const {
    std::lock_guard lock(FLock);
    return object && object->SlotIn(this);
}

int TTreeNodeDataList::Count() const {
    std::lock_guard lock(FLock);
    return static_cast<int>(FLive.Live());
}

TTreeNodeDataList::TObject TTreeNodeDataList::Items(int index) const {
    std::lock_guard lock(FLock);
    if (index < 0 || index >= Count()) return nullptr;
    return FSlots[SlotAt(static_cast<size_t>(index))].Object;
}

TTreeNodeDataList::TSortKey TTreeNodeDataList::TSortKey::Of(const TTreeNodeData& object,
                                                            bool sortData) {
    // Read before the texts. If the object is revised while they are being read, the key carries
    // the older revision, and the next Sort sees the difference and places the object again.
    const uint64_t revision = object.Revision();
    return {revision, CaseFoldedText(object.Path()), object.List().get(),
            sortData ? CaseFoldedText(object.Name()) : std::u32string{}};
}

// Objects of different groups by path; within one group list by name. The group list itself
// orders objects of equal paths in different lists.
bool TTreeNodeDataList::TSortKey::operator<(const TSortKey& other) const {
    if (Path != other.Path) return Path < other.Path;
    // std::less gives a consistent order even for pointers to unrelated objects, which the plain
    // operator does not promise. The order follows addresses, so it means nothing beyond keeping
    // the objects of one list together.
    if (List != other.List) return std::less<>()(List, other.List);
    return Name < other.Name;
}

void TTreeNodeDataList::Sort(bool sortData) {
    std::lock_guard lock(FLock);
    // An unset order also compares unequal, so a list never sorted, moved by hand or sorted the
    // other way gets a full sort.
    if (FSortedBy != sortData) {
        SortAll(sortData);
        return;
    }
    const auto revised = [&] {
        std::vector<size_t> slots;
        for (size_t slot = 0; slot < FSlots.size(); ++slot) {
            const TSlot& entry = FSlots[slot];
            if (entry.Object && entry.Object->Revision() != entry.SortedRevision)
                slots.push_back(slot);
        }
        return slots;
    };
    // This first pass only asks whether there is work; an unchanged list costs one comparison per
    // object and no keys.
    if (revised().empty()) return;
    Compact(true);
    // Collected again because the compaction may have shifted the slots. The threshold below works
    // out so that with 6400 slots up to 100 revised ones are placed singly and 101 cause a full
    // sort; a list of fewer than 64 slots is sorted in full.
    const std::vector<size_t> slots = revised();
    // Each one placed costs two binary searches with keys made on the way.
    if (slots.size() * 64 > FSlots.size())
        SortAll(sortData);
    else
        SortIn(slots, sortData);
}

void TTreeNodeDataList::SortAll(bool sortData) {
    Compact(true);
    std::vector<std::pair<TSortKey, size_t>> keys;
    // The keys are read once and then compared as copies. Reading the objects inside the
    // comparison would be slower, and a change in the middle could give contradictory answers,
    // which the sort does not tolerate.
    keys.reserve(FSlots.size());
    for (size_t slot = 0; slot < FSlots.size(); ++slot)
        keys.emplace_back(TSortKey::Of(*FSlots[slot].Object, sortData), slot);
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<TSlot> sorted;
    sorted.reserve(FSlots.size());
    for (const auto& [key, slot] : keys) {
        sorted.push_back(std::move(FSlots[slot]));
        // Stores the revision the key was read at, not the present one, so that a change made
        // during the sort is still noticed next time.
        sorted.back().SortedRevision = key.Revision;
    }
    FSlots.swap(sorted);
    FSortedBy = sortData;
    Renumbered();
}

// Splits the slots into the revised ones and the rest, finds for each revised one how many of the
// rest go before it, then merges the two. The order it produces is that of the sort already in
// force, so FSortedBy stays as it is.
void TTreeNodeDataList::SortIn(const std::vector<size_t>& revised, bool sortData) {
    std::vector<TSlot> rest;
    rest.reserve(FSlots.size() - revised.size());
    struct TPlaced {
        TSortKey Key;
        size_t At;  // how many of the rest go before it
        TSlot Slot;
    };
    std::vector<TPlaced> placed;
    placed.reserve(revised.size());
    // One pass is enough because the revised slots come in ascending order.
    auto next = revised.begin();
    for (size_t slot = 0; slot < FSlots.size(); ++slot) {
        if (next != revised.end() && *next == slot) {
            ++next;
            // The size of the rest so far is the number of unrevised slots ahead, which is the
            // object's old place among them. A braced list is evaluated left to right, so the key
            // is read before the slot is moved away.
            placed.push_back({TSortKey::Of(*FSlots[slot].Object, sortData), rest.size(),
                              std::move(FSlots[slot])});
        } else {
            rest.push_back(std::move(FSlots[slot]));
        }
    }
    // Among the rest, a placed slot goes after the smaller keys and before the greater ones;
    // among equal keys it keeps its place.
    const auto keyOf = [sortData](const TSlot& slot) {
        return TSortKey::Of(*slot.Object, sortData);
    };
    const auto less = [](const TSortKey& a, const TSortKey& b) { return a < b; };
    for (TPlaced& one : placed) {
        const auto lower = std::ranges::lower_bound(rest, one.Key, less, keyOf);
        const auto upper = std::ranges::upper_bound(rest, one.Key, less, keyOf);
        // The two bounds enclose the places where the key fits, and the old place is kept if it
        // lies between them. With the rest at b, c, c, d and a key c, the bounds are 1 and 3: an
        // old place of 0 becomes 1, 2 stays, and 4 becomes 3.
        one.At = std::clamp(one.At, static_cast<size_t>(lower - rest.begin()),
                            static_cast<size_t>(upper - rest.begin()));
    }
    // Slots bound for the same gap are ordered by key among themselves. Equal keys keep list
    // order, since placed was filled in that order and the sort is stable.
    std::stable_sort(placed.begin(), placed.end(), [](const TPlaced& a, const TPlaced& b) {
        return a.At != b.At ? a.At < b.At : a.Key < b.Key;
    });
    FSlots.clear();
    // The places ascend after the sort, so from only moves forward. Places 1, 1 and 3 among four
    // others give one of the rest, two placed, two of the rest, one placed, and the last of the
    // rest.
    auto from = rest.begin();
    for (TPlaced& one : placed) {
        const auto upTo = rest.begin() + static_cast<ptrdiff_t>(one.At);
        std::move(from, upTo, std::back_inserter(FSlots));
        from = upTo;
        one.Slot.SortedRevision = one.Key.Revision;
        FSlots.push_back(std::move(one.Slot));
    }
    std::move(from, rest.end(), std::back_inserter(FSlots));
    Renumbered();
}

void TTreeNodeDataList::ClearWithoutRefresh() {
    std::vector<TSlot> released;  // let go after the lock
    std::lock_guard lock(FLock);
    released.swap(FSlots);
    for (const TSlot& entry : released) {
        if (entry.Object) entry.Object->LeaveList(this);
    }
    FLive.Assign(0);
    FIndex.Clear();
}

void TTreeNodeDataList::Clear() {
    ClearWithoutRefresh();
    Refresh();
}

void TTreeNodeDataList::ForEach(const std::function<void(const TObject&)>& visit) const {
    std::lock_guard lock(FLock);
    // Counts the walks in progress to hold back compaction after a removal, which would shift
    // slots under the loop and make it skip objects. The destructor lowers the count even when
    // visit throws.
    struct TWalk {
        int& Walks;
        explicit TWalk(int& walks) : Walks(walks) { ++Walks; }
        ~TWalk() { --Walks; }
    } walk(FWalks);
    // Goes by number and reads the size anew at each step: visit may add objects, which can
    // reallocate the vector and invalidate iterators.
    for (size_t slot = 0; slot < FSlots.size(); ++slot) {
        // A copy of the reference, so the object outlives its own removal by visit.
        const TObject object = FSlots[slot].Object;
        if (object) visit(object);
    }
}

std::vector<TTreeNodeDataList::TObject> TTreeNodeDataList::Snapshot() const {
    std::vector<TObject> objects;
    std::lock_guard lock(FLock);
    objects.reserve(FLive.Live());
    for (const TSlot& entry : FSlots) {
        if (entry.Object) objects.push_back(entry.Object);
    }
    return objects;
}

// Without holes the two numberings agree and the counter is not asked. With slots A, empty, C,
// position 1 is slot 2, and PositionOf turns slot 2 back into 1.
size_t TTreeNodeDataList::SlotAt(size_t position) const {
    return FSlots.size() == FLive.Live() ? position : FLive.Select(position);
}

size_t TTreeNodeDataList::PositionOf(size_t slot) const {
    return FSlots.size() == FLive.Live() ? slot : FLive.Rank(slot);
}

// The pointers lead to separately allocated keys and hold until a slot's keys are replaced or
// dropped, so the result is for immediate use under the lock.
std::vector<const TObjectKeys*> TTreeNodeDataList::KeysBySlot() const {
    std::vector<const TObjectKeys*> keys(FSlots.size(), nullptr);
    for (size_t slot = 0; slot < FSlots.size(); ++slot) {
        if (FSlots[slot].Object) keys[slot] = FSlots[slot].Keys.get();
    }
    return keys;
}

void TTreeNodeDataList::Compact(bool force) {
    const size_t holes = FSlots.size() - FLive.Live();
    if (holes == 0) return;
    // Waiting until the holes outnumber the objects spreads the cost of renumbering over many
    // removals. 64 holes beside 63 objects are dropped, beside 64 they stay. A forced call ignores
    // walks in progress as well.
    if (!force && (FWalks > 0 || holes < 64 || holes <= FLive.Live())) return;
    // The remaining slots keep their relative order, so a sorted list is still sorted afterwards.
    std::erase_if(FSlots, [](const TSlot& entry) { return !entry.Object; });
    Renumbered();
}

void TTreeNodeDataList::Renumbered() {
    const auto self = shared_from_this();
    for (size_t slot = 0; slot < FSlots.size(); ++slot)
        FSlots[slot].Object->JoinList(self, static_cast<uint32_t>(slot));
    FLive.Assign(FSlots.size());
    FIndex.Rebuild(KeysBySlot());
}

void TTreeNodeDataList::EnsureIndex(TIndexKind kind) {
    if (FIndex.Built(kind)) return;
    // The keys serve all kinds, so they are made for the first kind searched and a later one only
    // needs its own build. From here on each slot with an object must have keys; RefreshKeysOf
    // relies on that.
    if (!FKeysHeld) {
        for (TSlot& entry : FSlots) {
            if (entry.Object)
                entry.Keys = std::make_unique<TObjectKeys>(TObjectKeys::Of(*entry.Object));
        }
        FKeysHeld = true;
    }
    FIndex.Build(kind, KeysBySlot());
}

void TTreeNodeDataList::RefreshKeysOf(const TTreeNodeData& object) {
    std::lock_guard lock(FLock);
    if (!FKeysHeld) return;
    const auto found = object.SlotIn(this);
    if (!found) return;
    const uint32_t slot = *found;
    TObjectKeys now = TObjectKeys::Of(object);
    FIndex.Update(slot, *FSlots[slot].Keys, now);
    *FSlots[slot].Keys = std::move(now);
    if (FIndex.PhonesWorn()) FIndex.Build(TIndexKind::Phone, KeysBySlot());
}

// The index works from copies of the values, so each candidate is checked against the object
// itself before it is returned. Null slots mean that no object has the value.
template <class Slots, class Matches>
std::optional<size_t> TTreeNodeDataList::FirstOf(const Slots* slots, size_t from,
                                                 Matches matches) const {
    if (!slots) return std::nullopt;
    for (auto at = FirstAtOrAfter(*slots, from); at != slots->end(); ++at) {
        if (*at >= FSlots.size()) break;
        const TObject& object = FSlots[*at].Object;
        if (object && matches(*object)) return *at;
    }
    return std::nullopt;
}

// For searches that have no index to use; the cost grows with the distance to the first match.
template <class Matches>
std::optional<size_t> TTreeNodeDataList::FirstByWalk(size_t from, Matches matches) const {
    for (size_t slot = from; slot < FSlots.size(); ++slot) {
        const TObject& object = FSlots[slot].Object;
        if (object && matches(*object)) return slot;
    }
    return std::nullopt;
}

std::optional<size_t> TTreeNodeDataList::FirstMatch(size_t from, int32_t mode,
                                                    std::string_view text, int32_t number) {
    const bool portNumber = number >= 0 && number <= 0xFFFF;
    const auto port = static_cast<uint16_t>(number);
    const auto idIs = [&](const TTreeNodeData& object) { return object.ID().ID() == text; };
    switch (mode) {
        case fmAny:
            return FirstByWalk(from, [](const TTreeNodeData&) { return true; });
        case fmName:
            EnsureIndex(TIndexKind::Name);
            return FirstOf(FIndex.ByName(std::string(text)), from,
                           [&](const TTreeNodeData& object) { return object.Name() == text; });
        case fmPort:
            if (!portNumber) return std::nullopt;
            EnsureIndex(TIndexKind::Port);
            return FirstOf(FIndex.ByPort(port), from,
                           [&](const TTreeNodeData& object) { return object.Port() == port; });
        case fmIDWithNoPort:
            EnsureIndex(TIndexKind::IDWithPort);
            return FirstOf(FIndex.ByIDWithPort(std::string(text), 0), from,
                           [&](const TTreeNodeData& object) {
                               return !object.ID().StrictLink() && idIs(object);
                           });
        case fmIDWithPort:
            if (!portNumber) return std::nullopt;
            EnsureIndex(TIndexKind::IDWithPort);
            return FirstOf(FIndex.ByIDWithPort(std::string(text), port), from,
                           [&](const TTreeNodeData& object) {
                               return object.ID().StrictPort() == port && idIs(object);
                           });
        case fmID:
            EnsureIndex(TIndexKind::ID);
            return FirstOf(FIndex.ByID(std::string(text)), from, idIs);
        case fmPhone:
        case fmStrictPhone: {
            const std::string pattern = TPhoneBook::PhonePattern(text, mode == fmStrictPhone);
            if (pattern.empty()) return std::nullopt;
            const auto holds = [&](const TTreeNodeData& object) {
                return object.PhoneBook().IndexOfPattern(pattern) >= 0;
            };
            if (pattern.size() < 3) return FirstByWalk(from, holds);
            EnsureIndex(TIndexKind::Phone);
            return FIndex.FirstPhoneCandidate(
                pattern, static_cast<uint32_t>(from), [&](uint32_t slot) {
                    return slot < FSlots.size() && FSlots[slot].Object &&
                           holds(*FSlots[slot].Object);
                });
        }
        case fmColor:
            return FirstByWalk(from, [&](const TTreeNodeData& object) {
                return object.BrushingColor() == number;
            });
        default:
            return std::nullopt;
    }
}

// Feeding index back in visits the matches in turn: with matches at positions 2 and 5 it goes from
// 0 to 3, to 6 and then to -1. An empty list gives null and -1 at once.
TTreeNodeDataList::TObject TTreeNodeDataList::Find(int& index, int32_t mode, std::string_view text,
                                                   int32_t number) {
    TObject result;
    {
        std::lock_guard lock(FLock);
        if (index >= 0 && index < Count()) {
            if (const auto slot =
                    FirstMatch(SlotAt(static_cast<size_t>(index)), mode, text, number)) {
                result = FSlots[*slot].Object;
                index = static_cast<int>(PositionOf(*slot)) + 1;
            }
        }
    }
    if (!result) index = -1;
    return result;
}

TTreeNodeDataList::TObject TTreeNodeDataList::FindFirst(int32_t mode, std::string_view text,
                                                        int32_t number) {
    int index = 0;
    return Find(index, mode, text, number);
}

// A position always leads to a slot with an object, so any object matches right there and the
// result is the one at index. The advanced position stays in the local copy.
TTreeNodeDataList::TObject TTreeNodeDataList::FindDefault(int index) {
    return Find(index, fmAny, {}, 0);
}

TTreeNodeDataList::TObject TTreeNodeDataList::FindName(std::string_view name) {
    return FindFirst(fmName, name);
}

TTreeNodeDataList::TObject TTreeNodeDataList::FindPort(int32_t port) {
    return FindFirst(fmPort, {}, port);
}

TTreeNodeDataList::TObject TTreeNodeDataList::FindIDWithNoPort(std::string_view id) {
    return FindFirst(fmIDWithNoPort, id);
}

TTreeNodeDataList::TObject TTreeNodeDataList::FindPhone(std::string_view phone) {
    return FindFirst(fmPhone, phone);
}

TTreeNodeDataList::TObject TTreeNodeDataList::FindIDWithPort(std::string_view id, int32_t port) {
    return FindFirst(fmIDWithPort, id, port);
}

void TTreeNodeDataList::SetExpanded(bool value) {
    // Read once, so that the whole walk works with one filter even if the setting changes
    // meanwhile.
    const TXViewStyle filter = XViewStyle();
    if (filter == vsSelected || filter == vsTotal) return;
    const auto view = ViewList(filter);
    int changes = 0;
    // Uses Insert and Erase on the view rather than Add and Remove, which would post entries while
    // this list's lock is held. Without a view list only the group flags are set, and an empty
    // list sets none, not even its own.
    ForEach([&](const TObject& object) {
        if (const auto group = object->List()) group->FExpanded.store(value);
        if (!view) return;
        if (value) {
            if (view->Insert(object)) ++changes;
        } else if (view->Contains(object.get()) && !BelongsToView(*object, filter)) {
            // May be let go inside the walk: ForEach holds its own reference, so this one is not
            // the last.
            TObject released;
            view->Erase(object.get(), released);
            ++changes;
        }
    });
    // The list-change entries go out once no list lock is held.
    for (int i = 0; i < changes; ++i) Refresh();
}

}  // namespace identsrv
