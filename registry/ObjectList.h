// Thread-safe lists of objects: the all-objects list, the group lists of the console's group
// tree and the view lists. Each list has its own re-entrant lock; changes the console must see
// post a list-change entry (type 14) after the lock is released. Named searches answer with the
// first match in list order through indexes that are built on first use and kept up to date as
// objects come, go, move and change.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "registry/LogBoxPost.h"
#include "registry/ObjectIndex.h"

namespace identsrv {

class TTreeNodeData;
// A node of the console's group tree.
class TTreeNode;
// The view filter (Registry.h).
enum TXViewStyle : uint8_t;

// Search modes of Find.
enum TFindMode : int32_t {
    fmAny = -1,          // any object
    fmName = 0,          // Name equals Text exactly
    fmPort = 1,          // Port equals Number
    fmIDWithNoPort = 2,  // the identifier equals Text and is bound to no port
    fmPhone = 3,         // a phone number holds Text (TPhoneBook::IndexOf, not strict)
    fmIDWithPort = 4,    // the identifier equals Text and StrictPort equals Number
    fmColor = 5,         // BrushingColor equals Number
    fmID = 6,            // the identifier equals Text, whatever the port
    fmStrictPhone = 7,   // a phone number holds Text trimmed (TPhoneBook::IndexOf, strict)
};

class TTreeNodeDataList : public std::enable_shared_from_this<TTreeNodeDataList> {
    struct TPrivate {
        explicit TPrivate() = default;
    };

  public:
    using TObject = std::shared_ptr<TTreeNodeData>;

    // An empty list, not expanded; posts a list-change entry.
    static std::shared_ptr<TTreeNodeDataList> Create(TTreeNode* node = nullptr);
    // The view list of a filter (the registry creates the twelve).
    static std::shared_ptr<TTreeNodeDataList> CreateView(TXViewStyle style);
    TTreeNodeDataList(TPrivate, TTreeNode* node, std::optional<TXViewStyle> style);
    ~TTreeNodeDataList();
    TTreeNodeDataList(const TTreeNodeDataList&) = delete;
    TTreeNodeDataList& operator=(const TTreeNodeDataList&) = delete;

    // Posts a list-change entry (type 14): an empty text asks for a rebuild of the object table.
    static void Refresh(std::string_view msg = {}, TLogBoxData p = {});

    TTreeNode* Node() const { return FNode.load(); }
    void SetNode(TTreeNode* node) { FNode.store(node); }
    // The view filter this list serves, if it is a view list.
    std::optional<TXViewStyle> ViewStyle() const { return FViewStyle; }

    // Adds an object (once) and posts a list-change entry. The call queue takes only objects
    // with an autocall mode, clearing their CallFailed; a destroyed object is not added.
    void Add(const TObject& object);
    // The same without the entry (the server start fills lists this way).
    void AddWithoutRefresh(const TObject& object);
    // Removes the object if present; posts a list-change entry either way.
    void Remove(const TTreeNodeData* object);
    // Moves an item; posts a list-change entry also when an index is out of range (false).
    bool Move(int curIndex, int newIndex);
    // Position of the object, -1 if absent.
    int IndexOf(const TTreeNodeData* object) const;
    bool Contains(const TTreeNodeData* object) const;
    int Count() const;
    // The object at a position; null outside the list.
    TObject Items(int index) const;
    // Sorts by group path, and within one group list by name when sortData; both compared
    // case-insensitively (Cyrillic too). Objects that compare equal keep their order. After a
    // sort, only the objects added or revised since are placed anew.
    void Sort(bool sortData);
    // Empties the list in one step (objects stay alive elsewhere) and posts one entry.
    void Clear();
    // The same without the entry (the server stop empties lists this way).
    void ClearWithoutRefresh();

    // Holds the list's lock for a walk over several calls (LockList ... UnlockList).
    std::unique_lock<std::recursive_mutex> LockList() const { return std::unique_lock(FLock); }
    // Calls visit for each object in list order under the lock. visit may call this list's own
    // operations: an object it removes is not visited again, one it adds is visited later.
    void ForEach(const std::function<void(const TObject&)>& visit) const;
    // The objects in list order.
    std::vector<TObject> Snapshot() const;

    // The first object at or after position index that matches by mode; index is then the
    // position just behind it, or -1 when nothing matches (also for an index outside the list
    // and an unknown mode).
    TObject Find(int& index, int32_t mode, std::string_view text, int32_t number = 0);
    TObject FindFirst(int32_t mode, std::string_view text, int32_t number = 0);
    TObject FindDefault(int index);
    TObject FindName(std::string_view name);
    TObject FindPort(int32_t port);
    TObject FindIDWithNoPort(std::string_view id);
    TObject FindPhone(std::string_view phone);
    TObject FindIDWithPort(std::string_view id, int32_t port);

    // Whether a filtered view shows the objects of this group beside its own members.
    bool Expanded() const { return FExpanded.load(); }
    // Under the current view filter (not vsSelected or vsTotal): every object of this list marks
    // its group list expanded or not; expanding adds them all to the filter's view list,
    // collapsing removes those that do not belong there on their own.
    void SetExpanded(bool value);

  private:
    friend class TTreeNodeData;

    struct TSlot {
        TObject Object;                     // null: removed
        std::unique_ptr<TObjectKeys> Keys;  // while the index holds keys
        uint64_t SortedRevision = 0;        // the object's revision when it was last sorted
    };

    // What Sort orders by, read from the object after its revision.
    struct TSortKey {
        uint64_t Revision;
        std::u32string Path;
        const TTreeNodeDataList* List;
        std::u32string Name;

        static TSortKey Of(const TTreeNodeData& object, bool sortData);
        bool operator<(const TSortKey& other) const;
    };
    // Sorts every slot (none empty) anew.
    void SortAll(bool sortData);
    // Places the slots at the positions given (ascending, none empty) among the others, which
    // are in order, as a stable sort of all of them would.
    void SortIn(const std::vector<size_t>& revised, bool sortData);

    // Adds under the lock; false when the call queue refused the object (nothing to report).
    bool Insert(const TObject& object);
    // Removes under the lock; the object's reference moves to released.
    void Erase(const TTreeNodeData* object, TObject& released);
    // The keys of one object changed.
    void RefreshKeysOf(const TTreeNodeData& object);

    size_t SlotAt(size_t position) const;
    size_t PositionOf(size_t slot) const;
    // Builds the index of a kind (and the keys of every slot) on first use.
    void EnsureIndex(TIndexKind kind);
    std::vector<const TObjectKeys*> KeysBySlot() const;
    // Drops the empty slots when they outnumber the objects, or always with force; numbers the
    // slots anew.
    void Compact(bool force);
    void Renumbered();
    // The first slot at or after from whose object matches.
    std::optional<size_t> FirstMatch(size_t from, int32_t mode, std::string_view text,
                                     int32_t number);
    template <class Slots, class Matches>
    std::optional<size_t> FirstOf(const Slots* slots, size_t from, Matches matches) const;
    template <class Matches>
    std::optional<size_t> FirstByWalk(size_t from, Matches matches) const;

    mutable std::recursive_mutex FLock;
    std::atomic<TTreeNode*> FNode;
    const std::optional<TXViewStyle> FViewStyle;
    std::atomic<bool> FExpanded{false};

    std::vector<TSlot> FSlots;
    TLiveSlots FLive;
    mutable int FWalks = 0;
    bool FKeysHeld = false;
    std::optional<bool> FSortedBy;  // the sortData of the order the slots are in
    TObjectIndex FIndex;
};

}  // namespace identsrv
