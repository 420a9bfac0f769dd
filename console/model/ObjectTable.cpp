/*
 * Holds the table's rows and gathers what changed between two notices, so that a view repaints
 * only those rows. Writers mark rows through Touch, or through Changing where no single row is
 * meant, and Notify sorts, merges and reports the marks in one call. FRowOf leads from an object
 * or node pointer to its row and has to follow whenever a row gets other data or moves. The
 * selection count is kept beside the rows' own flags and must change together with them.
 */
#include "console/model/ObjectTable.h"

#include <algorithm>

#include "registry/ObjectRecord.h"

namespace identsrv {

const void* TTableRow::Data() const {
    if (FObject) return FObject.get();
    return FNode;
}

// Has to run before the row count alters: the first change after a notice fixes OldCount and drops
// the ranges of the previous notice, later ones find FChanged set and leave both alone.
void TObjectTable::Changing() {
    if (FChanged) return;
    FChanged = true;
    FChange.Rows.clear();
    FChange.OldCount = FRows.size();
}

// Index may equal the row count, as Append marks its row before adding it. Touching 3, 4 and 5
// leaves the one range {3, 6}; touching 1 after that adds {1, 2}, and Notify brings them into
// order.
void TObjectTable::Touch(size_t index) {
    Changing();
    std::vector<TRowRange>& rows = FChange.Rows;
    // Writers go down the table row by row: the last range grows.
    if (!rows.empty() && index >= rows.back().First && index <= rows.back().End)
        rows.back().End = std::max(rows.back().End, index + 1);
    else
        rows.push_back({index, index + 1});
}

TTableRow& TObjectTable::Edit(size_t index) {
    Touch(index);
    return FRows[index];
}

TTableRow& TObjectTable::Append() {
    Touch(FRows.size());
    return FRows.emplace_back();
}

void TObjectTable::Unindex(size_t index) {
    const void* data = FRows[index].Data();
    if (!data) return;
    const auto found = FRowOf.find(data);
    // When an object moves from row 5 to row 4, its entry says 4 by the time row 5 is overwritten,
    // so the entry must survive.
    if (found != FRowOf.end() && found->second == index) FRowOf.erase(found);
}

void TObjectTable::Truncate(size_t count) {
    if (count >= FRows.size()) return;
    Changing();
    // Runs from the last row down to count; testing before the decrement keeps the unsigned index
    // from wrapping when count is 0.
    for (size_t index = FRows.size(); index-- > count;) {
        Unindex(index);
        if (FRows[index].FSelected) --FSelectedCount;
    }
    FRows.resize(count);
    if (FFocusedRow >= static_cast<ptrdiff_t>(count)) FFocusedRow = -1;
    if (FShownRow >= static_cast<ptrdiff_t>(count)) FShownRow = -1;
}

void TObjectTable::SetData(size_t index, const std::shared_ptr<TTreeNodeData>& object,
                           TTreeNode* node) {
    TTableRow& row = FRows[index];
    const void* data = object ? static_cast<const void*>(object.get()) : node;
    // The same data keeps its texts revision, so a rebuild that changes nothing marks nothing.
    if (row.Data() == data) return;
    Touch(index);
    Unindex(index);
    row.FObject = object;
    row.FNode = row.FObject ? nullptr : node;
    row.FTextsRevision = 0;
    // The row written last is the one found; a row overwritten later does not take it away.
    if (data) FRowOf[data] = index;
}

ptrdiff_t TObjectTable::IndexOf(const void* data) const {
    const auto found = FRowOf.find(data);
    if (found == FRowOf.end()) return -1;
    return static_cast<ptrdiff_t>(found->second);
}

void TObjectTable::ForgetNode(const TTreeNode& node) {
    const auto shows = [&node](const TTableRow& row) { return row.FNode == &node; };
    const auto first = std::find_if(FRows.begin(), FRows.end(), shows);
    if (first == FRows.end()) return;
    Touch(static_cast<size_t>(first - FRows.begin()));
    // The rows below the first deleted one move up, so the range runs to the old end. With 10 rows
    // and the node on row 4 it is {4, 10}, which Notify cuts to {4, 9}.
    FChange.Rows.back().End = FRows.size();
    const ptrdiff_t focused = FFocusedRow;
    FFocusedRow = -1;
    if (focused >= 0 && !shows(FRows[static_cast<size_t>(focused)])) {
        // Counted before the erase, while positions are still the old ones: focus on row 7 with
        // one deleted row above it becomes 6.
        FFocusedRow = focused - std::count_if(FRows.begin(), FRows.begin() + focused, shows);
    }
    FRows.erase(std::remove_if(first, FRows.end(), shows), FRows.end());
    Reindex();
    FShownRow = -1;
}

void TObjectTable::Reindex() {
    FRowOf.clear();
    FSelectedCount = 0;
    for (size_t index = 0; index < FRows.size(); ++index) {
        // Going down the rows, the first one showing the data is kept if it appears twice.
        if (const void* data = FRows[index].Data()) FRowOf.try_emplace(data, index);
        if (FRows[index].FSelected) ++FSelectedCount;
    }
}

void TObjectTable::SetSelected(size_t index, bool value) {
    TTableRow& row = FRows[index];
    if (row.FSelected == value) return;
    Touch(index);
    row.FSelected = value;
    if (value)
        ++FSelectedCount;
    else
        --FSelectedCount;
}

ptrdiff_t TObjectTable::FirstSelected() const {
    if (FSelectedCount == 0) return -1;
    const auto found = std::find_if(FRows.begin(), FRows.end(),
                                    [](const TTableRow& row) { return row.FSelected; });
    return found - FRows.begin();
}

void TObjectTable::SetFocusedRow(ptrdiff_t row) {
    if (row == FFocusedRow) return;
    // Both the row losing the focus and the row gaining it look different.
    if (FFocusedRow >= 0) Touch(static_cast<size_t>(FFocusedRow));
    if (row >= 0) Touch(static_cast<size_t>(row));
    FFocusedRow = row;
}

void TObjectTable::SetColumnCaption(std::string value) {
    if (FColumnCaption == value) return;
    FColumnCaption = std::move(value);
    // No row is touched, so the observer is called with an empty list of ranges.
    Changing();
}

// The observer receives a reference to the table's own record, which the next change clears, so it
// must copy what it wants to keep.
void TObjectTable::Notify() {
    if (!FChanged) return;
    FChanged = false;
    std::vector<TRowRange>& rows = FChange.Rows;
    std::sort(rows.begin(), rows.end(),
              [](const TRowRange& a, const TRowRange& b) { return a.First < b.First; });
    // Merged where they touch or overlap, and cut at the end of the table.
    size_t kept = 0;
    // Merging in place works because kept never passes the range being read. With 5 rows, {5, 6},
    // {1, 3} and {3, 4} become {1, 4}: the first one starts at the end of the table and is
    // dropped.
    for (const TRowRange& range : rows) {
        const TRowRange cut{range.First, std::min(range.End, FRows.size())};
        if (cut.First >= cut.End) break;
        if (kept > 0 && cut.First <= rows[kept - 1].End)
            rows[kept - 1].End = std::max(rows[kept - 1].End, cut.End);
        else
            rows[kept++] = cut;
    }
    rows.resize(kept);
    if (FObserver) FObserver(FChange);
}

}  // namespace identsrv
