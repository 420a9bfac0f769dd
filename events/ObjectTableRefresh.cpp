#include "events/ObjectTableRefresh.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/CommaText.h"
#include "platform/FormatText.h"
#include "project/ProjectFile.h"
#include "registry/ObjectRecord.h"
#include "registry/Registry.h"
#include "registry/ServerLink.h"

namespace identsrv {

namespace {

constexpr std::string_view kNoValue = "---";

// Writes a field of a row only where it differs, so that an unchanged row stays out of the
// table's change notice.
template <class T, class V>
void Put(TObjectTable& table, size_t index, T TTableRow::*field, V&& value) {
    if (table.Row(index).*field != value) table.Edit(index).*field = std::forward<V>(value);
}

void PutSubItem(TObjectTable& table, size_t index, TObjectColumn column, std::string value) {
    const auto at = static_cast<size_t>(column);
    // The row must already have its sub-items; WriteObjectRow sizes them before any text is put.
    if (table.Row(index).SubItems[at] != value) table.Edit(index).SubItems[at] = std::move(value);
}

void PutSubItemImage(TObjectTable& table, size_t index, size_t image, int value) {
    if (table.Row(index).SubItemImages[image] != value)
        table.Edit(index).SubItemImages[image] = value;
}

// A row of another kind than an object row has no sub-items.
void DropSubItems(TObjectTable& table, size_t index) {
    const TTableRow& row = table.Row(index);
    if (row.SubItems.empty() && row.SubItemImages == std::array{kNoImage, kNoImage}) return;
    TTableRow& edited = table.Edit(index);
    edited.SubItems.clear();
    edited.SubItemImages = {kNoImage, kNoImage};
}

std::string OrNoValue(std::string text) {
    return text.empty() ? std::string(kNoValue) : text;
}

}  // namespace

std::string ExternPortText(const TTreeNodeData& object) {
    const TIOStream& stream = object.Extern();
    const uint16_t strictPort = object.ID().StrictPort();
    if (!stream.Connected() && strictPort == 0) return std::string(kNoValue);
    const auto endpoint = stream.IOStream();
    if (endpoint && endpoint->Kind() == tioModemCtrl) {
        std::string text = "COM" + std::to_string(endpoint->ComPortNumber());
        const auto pushed = stream.Parked();
        if (pushed && pushed->Kind() == tioTIdContext)
            text.append("\\").append(std::to_string(pushed->LocalPort()));
        return text;
    }
    if (strictPort != 0) return std::to_string(strictPort);
    return std::to_string(endpoint ? endpoint->LocalPort() : 0);
}

TObjectTableRefresh::TObjectTableRefresh(TConsoleModel& model, const TCSRProjectFile& project)
    : FModel(model), FProject(project) {}

TTreeNode* TObjectTableRefresh::NodeOfPath(const std::string& path, bool& added) {
    TTreeNode* node = FModel.Tree.Top();
    size_t from = 0;
    // At the last part "from" becomes the size plus one, which ends the loop.
    while (node && from <= path.size()) {
        size_t to = path.find('\\', from);
        if (to == std::string::npos) to = path.size();
        const std::string_view part(path.data() + from, to - from);
        from = to + 1;
        // Empty parts come from the two leading backslashes and the closing one. "\\North\Site\"
        // thus walks North and Site only, and an empty path leads to the top item.
        if (part.empty()) continue;
        TTreeNode* child = node->ChildByText(part);
        if (!child) {
            child = FModel.Tree.AddChild(node, std::string(part));
            // Only ever set, never cleared, so one flag can gather the additions of many calls.
            added = true;
        }
        node = child;
    }
    return node;
}

void TObjectTableRefresh::GroupPass() {
    const auto all = AllObjects();
    if (!all || !FModel.Tree.Top()) return;
    bool added = false;
    const TTreeNode* previousNode = nullptr;
    std::string previousPath;
    bool previousPathKnown = false;
    // The node's path is the one it had at the last pass.
    bool previousPathKept = false;
    // Objects come in runs of one path; a path just walked leads to the same node again.
    std::string walkedPath;
    TTreeNode* walkedNode = nullptr;
    std::vector<TGrouped> grouped;
    grouped.reserve(FGrouped.size());
    std::unordered_map<const TTreeNode*, std::string> nodePaths;
    all->ForEach([&](const TTreeNodeDataList::TObject& object) {
        const TGrouped* last =
            grouped.size() < FGrouped.size() ? &FGrouped[grouped.size()] : nullptr;
        // Taken before the list and the path: a change made meanwhile shows at the next pass.
        const uint64_t revision = object->Revision();
        const auto list = object->List();
        TTreeNode* node = list ? list->Node() : nullptr;
        if (node) {
            if (node != previousNode || !previousPathKnown) {
                previousPath = node->GroupPath();
                previousPathKnown = true;
                const auto found = FNodePaths.find(node);
                previousPathKept = found != FNodePaths.end() && found->second == previousPath;
                nodePaths.try_emplace(node, previousPath);
            }
            const TGrouped now{object.get(), revision, node};
            // An object unrevised in an unchanged node still has the path it was found with.
            if ((previousPathKept && last && *last == now) || object->HasPath(previousPath)) {
                grouped.push_back(now);
            } else {
                object->SetPath(previousPath);
                grouped.push_back({});
            }
        } else {
            const std::string path = object->Path();
            if (!walkedNode || walkedPath != path) {
                walkedNode = NodeOfPath(path, added);
                walkedPath = path;
            }
            node = walkedNode;
            if (list != node->List()) {
                object->SetList(node->List());
                node->List()->SetNode(node);
            }
            previousPathKnown = false;
            grouped.push_back({});
        }
        previousNode = node;
    });
    FGrouped = std::move(grouped);
    FNodePaths = std::move(nodePaths);
    if (added && FProject.SortData) FModel.Tree.AlphaSort();
}

size_t TObjectTableRefresh::RowAt(size_t index) {
    // Adds one row at most, so callers must go up one index at a time. Rows that exist are reused
    // with their old contents.
    if (index >= FModel.Table.Count()) FModel.Table.Append();
    return index;
}

void TObjectTableRefresh::WriteGroupRow(size_t index, TTreeNode& node, const TSelection* selection,
                                        bool filtered) {
    TObjectTable& table = FModel.Table;
    if (!table.Row(index).SubItems.empty()) DropSubItems(table, index);
    table.SetData(index, nullptr, &node);
    Put(table, index, &TTableRow::Kind, rkGroup);
    Put(table, index, &TTableRow::Colour, clWindow);
    bool selected = selection && selection->contains(&node);
    if (!selected && XViewStyle() == vsSelected && FModel.PreviousSelectedNode == &node) {
        const ptrdiff_t first = table.FirstSelected();
        selected = first < 0 || table.Row(static_cast<size_t>(first)).Node() == &node;
    }
    table.SetSelected(index, selected);
    if (!FModel.Visible) return;
    Put(table, index, &TTableRow::Caption, filtered ? node.GroupPath() : node.Text());
    Put(table, index, &TTableRow::ImageIndex, kNoImage);
    Put(table, index, &TTableRow::Indent, 0);
}

void TObjectTableRefresh::WriteParentRow(size_t index, TTreeNode& node,
                                         const TSelection* selection) {
    TObjectTable& table = FModel.Table;
    DropSubItems(table, index);
    table.SetData(index, nullptr, &node);
    Put(table, index, &TTableRow::Kind, rkParent);
    Put(table, index, &TTableRow::Colour, clWindow);
    if (selection) table.SetSelected(index, selection->contains(&node));
    if (!FModel.Visible) return;
    Put(table, index, &TTableRow::Caption, std::string("[..]"));
    Put(table, index, &TTableRow::ImageIndex, kNoImage);
    Put(table, index, &TTableRow::Indent, 0);
}

void TObjectTableRefresh::WriteObjectRow(size_t index, const std::shared_ptr<TTreeNodeData>& object,
                                         const TSelection* selection, bool filtered,
                                         const TServerControllerLink* server) {
    TObjectTable& table = FModel.Table;
    // Runs for a hidden console too, and before the icons of the state are read below.
    object->IOState().Check();
    // One fewer than the columns, because the caption is a field of its own.
    if (table.Row(index).SubItems.size() < kObjectColumnCount - 1)
        table.Edit(index).SubItems.resize(kObjectColumnCount - 1);
    Put(table, index, &TTableRow::Kind, rkObject);
    table.SetData(index, object, nullptr);
    Put(table, index, &TTableRow::Colour, object->BrushingColor());
    // Without a selection, as in a single row refresh, the row keeps its mark and focus.
    if (selection) {
        const bool selected = selection->contains(object.get());
        table.SetSelected(index, selected);
        const auto position = static_cast<ptrdiff_t>(index);
        if (selected)
            table.SetFocusedRow(position);
        else if (table.FocusedRow() == position)
            table.SetFocusedRow(-1);
    }
    if (!FModel.Visible) return;
    Put(table, index, &TTableRow::ImageIndex, object->ConnectionImageIndex(server));
    WriteObjectTexts(index, *object);
    // Kept outside the revision check of WriteObjectTexts, so the port is read from the stream at
    // each write while the console is visible.
    PutSubItem(table, index, ocExternPort, ExternPortText(*object));
    PutSubItemImage(table, index, 0, static_cast<int>(object->IOState().LeftIcon()));
    PutSubItemImage(table, index, 1, static_cast<int>(object->IOState().RightIcon()));
    Put(table, index, &TTableRow::Indent, filtered ? 1 : 0);
}

void TObjectTableRefresh::WriteObjectTexts(size_t index, const TTreeNodeData& object) {
    TObjectTable& table = FModel.Table;
    // Taken before the fields: a change made while they are read shows in the next revision.
    const uint64_t revision = object.Revision();
    if (table.Row(index).TextsRevision() == revision) return;
    Put(table, index, &TTableRow::Caption, object.Name());
    PutSubItem(table, index, ocID, object.ID().ID());
    PutSubItem(table, index, ocInternPort, std::to_string(object.Port()));
    PutSubItem(table, index, ocPhone0, OrNoValue(object.PhoneBook().Phone0()));
    PutSubItem(table, index, ocPhone1, OrNoValue(object.PhoneBook().Phone1()));
    PutSubItem(table, index, ocComment, InlineCommaText(object.CommaText()));
    // Stored last: if a text throws, the row keeps its old revision and the next write tries all
    // the texts again.
    table.SetTextsRevision(index, revision);
}

size_t TObjectTableRefresh::WriteFiltered(const TSelection& selection, TCounts& counts) {
    const auto list = ViewList(XViewStyle());
    // Zero rows written makes Rebuild empty the table.
    if (!list) return 0;
    if (FProject.SortData) list->Sort(true);
    constexpr size_t kNoGroup = SIZE_MAX;
    // The groups in the order their first member comes in the list, and each member's group;
    // the members are then laid out group by group, in the list's order within each group.
    std::vector<TTreeNode*> groups;
    std::vector<TTreeNodeDataList::TObject> snapshot;
    std::vector<size_t> groupOf;
    {
        const auto lock = list->LockList();
        // The snapshot's pointers keep the objects alive after the lock is released, so the rows
        // can be written without it.
        snapshot = list->Snapshot();
        std::unordered_set<const TTreeNode*> met;
        std::unordered_map<const TTreeNodeDataList*, size_t> ordinals;
        // Members come in runs of one group: the last group found is asked first.
        const TTreeNodeDataList* lastList = nullptr;
        size_t lastOrdinal = kNoGroup;
        groupOf.reserve(snapshot.size());
        for (const auto& member : snapshot) {
            // Stops at the first empty member. groupOf is then shorter than the snapshot, which is
            // why the later loops run over groupOf.
            if (!member) break;
            const auto group = member->List();
            if (group && group.get() != lastList) {
                // A new list starts without a group and gets a number only if it has a node not
                // met before. Otherwise its members keep kNoGroup and get no row.
                const auto [at, added] = ordinals.try_emplace(group.get(), kNoGroup);
                TTreeNode* node = group->Node();
                if (added && node && met.insert(node).second) {
                    at->second = groups.size();
                    groups.push_back(node);
                    if (FProject.SortData) group->Sort(true);
                }
                lastList = group.get();
                lastOrdinal = at->second;
            }
            groupOf.push_back(group ? lastOrdinal : kNoGroup);
        }
    }
    // A counting sort: members are counted one place to the right, then summed into start
    // positions. Members in groups 0, 1, 0 give the counts 0, 2, 1 and the starts 0, 2, 3, so
    // group 0 fills places 0 and 1, group 1 fills place 2, and the last start is the total.
    std::vector<size_t> starts(groups.size() + 1, 0);
    for (const size_t group : groupOf)
        if (group != kNoGroup) ++starts[group + 1];
    for (size_t g = 1; g < starts.size(); ++g) starts[g] += starts[g - 1];
    std::vector<const TTreeNodeDataList::TObject*> ordered(starts.back());
    {
        // A copy that moves on as places are filled; "starts" must stay unchanged, since the loop
        // below takes each group's range from it.
        std::vector<size_t> next(starts.begin(), starts.end() - 1);
        for (size_t i = 0; i < groupOf.size(); ++i)
            if (groupOf[i] != kNoGroup) ordered[next[groupOf[i]]++] = &snapshot[i];
    }
    const auto server = ServerController();
    size_t index = 0;
    for (size_t g = 0; g < groups.size(); ++g) {
        WriteGroupRow(RowAt(index++), *groups[g], &selection, true);
        ++counts.Groups;
        for (size_t k = starts[g]; k < starts[g + 1]; ++k) {
            const auto& object = *ordered[k];
            WriteObjectRow(RowAt(index++), object, &selection, true, server.get());
            ++counts.Objects;
            if (object->Extern().TypeIOStream() != tioNoObject) ++counts.External;
        }
    }
    return index;
}

size_t TObjectTableRefresh::WriteTree(const TSelection& selection, TCounts& counts) {
    TTreeNode* selected = FModel.Tree.Selected();
    if (!selected) return 0;
    size_t index = 0;
    // The top item has no parent and so no such row.
    if (selected->Parent()) WriteParentRow(RowAt(index++), *selected->Parent(), &selection);
    for (const auto& child : selected->Children()) {
        WriteGroupRow(RowAt(index++), *child, &selection, false);
        ++counts.Groups;
    }
    const auto& list = selected->List();
    // Sorted before the lock is taken; unlike in a filter, the lock is then held until the last
    // object row is written.
    if (FProject.SortData) list->Sort(true);
    const auto server = ServerController();
    const auto lock = list->LockList();
    for (const auto& object : list->Snapshot()) {
        WriteObjectRow(RowAt(index++), object, &selection, false, server.get());
        ++counts.Objects;
        if (object->Extern().TypeIOStream() != tioNoObject) ++counts.External;
    }
    return index;
}

void TObjectTableRefresh::Rebuild(const TSelection& selection) {
    GroupPass();
    TCounts counts;
    const TXViewStyle style = XViewStyle();
    const size_t written =
        style == vsSelected ? WriteTree(selection, counts) : WriteFiltered(selection, counts);
    TObjectTable& table = FModel.Table;
    // Another group or filter starts with its names in view.
    const TTreeNode* node = style == vsSelected ? FModel.Tree.Selected() : nullptr;
    if (style != FShownStyle || node != FShownNode) {
        FShownStyle = style;
        FShownNode = node;
        table.SetScrollToStart(true);
    }
    table.Truncate(written);
    table.SetColumnCaption(
        FormatText("Название (%d / %d / %d)", counts.Groups, counts.Objects, counts.External));
    if (FModel.Focus == TFocusedControl::ObjectTable && table.FocusedRow() >= 0 &&
        table.SelectedCount() == 0)
        table.SetSelected(static_cast<size_t>(table.FocusedRow()), true);
    table.Notify();
}

void TObjectTableRefresh::RefreshRow(const TTreeNodeData& object) {
    TObjectTable& table = FModel.Table;
    const ptrdiff_t found = table.IndexOf(&object);
    // An object outside the current view has no row, and nothing happens.
    if (found < 0) return;
    const auto index = static_cast<size_t>(found);
    const TTableRow& row = table.Row(index);
    const bool filtered = XViewStyle() != vsSelected;
    switch (row.Kind) {
        case rkObject:
            // The null selection leaves the row's mark and the focus alone. The counts in the
            // column caption also stay as the last rebuild wrote them.
            WriteObjectRow(index, row.Object(), nullptr, filtered, ServerController().get());
            break;
        case rkGroup:
            WriteGroupRow(index, *row.Node(), nullptr, filtered);
            break;
        case rkParent:
            WriteParentRow(index, *row.Node(), nullptr);
            break;
        default:
            break;
    }
    table.Notify();
}

}  // namespace identsrv
