// The object table of the console: rows of groups, objects and the parent group, kept in place
// between rebuilds, with the selection, the focus and the texts and images the view shows. Main
// thread only; a view reads the rows where they are and learns of changes from the observer.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/TextForms.h"

namespace identsrv {

class TTreeNode;
class TTreeNodeData;

// A row's kind, shown as its state image.
enum TRowKind : int {
    rkNone = 0,
    rkGroup = 5,
    rkObject = 6,
    rkParent = 7,
};

// Columns of an object row after the caption.
enum TObjectColumn : int {
    ocID = 0,
    ocInternPort = 1,
    ocExternPort = 2,
    ocPhone0 = 3,
    ocPhone1 = 4,
    ocComment = 5,
};
inline constexpr int kObjectColumnCount = 7;  // the caption and six sub-items
inline constexpr int kNoImage = -1;

struct TTableRow {
    TRowKind Kind = rkNone;
    std::string Caption;
    int ImageIndex = kNoImage;
    int Indent = 0;
    std::vector<std::string> SubItems;
    // Images of the internal-port and external-port columns.
    std::array<int, 2> SubItemImages{kNoImage, kNoImage};
    // The highlight of an object row; clWindow for none.
    TColor Colour = clWindow;

    // The object of an object row; the node of a group or parent row.
    const std::shared_ptr<TTreeNodeData>& Object() const { return FObject; }
    TTreeNode* Node() const { return FNode; }
    // The object or node the row shows.
    const void* Data() const;
    bool Selected() const { return FSelected; }
    // The revision of the row's object its texts were written from; 0 when they were not.
    uint64_t TextsRevision() const { return FTextsRevision; }

  private:
    friend class TObjectTable;
    std::shared_ptr<TTreeNodeData> FObject;
    TTreeNode* FNode = nullptr;
    bool FSelected = false;
    uint64_t FTextsRevision = 0;
};

// Rows First to End - 1 of the table.
struct TRowRange {
    size_t First = 0;
    size_t End = 0;

    bool operator==(const TRowRange&) const = default;
};

// What changed since the last notice: the rows of the ranges in Rows (in ascending order, apart
// from each other, below the current count) may differ, the row count went from OldCount to the
// current count.
struct TTableChange {
    std::vector<TRowRange> Rows;
    size_t OldCount = 0;
};

class TObjectTable {
  public:
    size_t Count() const { return FRows.size(); }
    const TTableRow& Row(size_t index) const { return FRows[index]; }
    // A row for writing: it counts as changed.
    TTableRow& Edit(size_t index);
    // A new empty row at the end.
    TTableRow& Append();
    // Deletes the rows from index to the end.
    void Truncate(size_t count);
    // Points row index at an object or a node; the look-up by data follows. Another object or
    // node leaves the row without texts revision.
    void SetData(size_t index, const std::shared_ptr<TTreeNodeData>& object, TTreeNode* node);
    // Records which revision of its object row index shows; the view learns nothing of it.
    void SetTextsRevision(size_t index, uint64_t revision) {
        FRows[index].FTextsRevision = revision;
    }
    // The row showing data; -1 when none.
    ptrdiff_t IndexOf(const void* data) const;
    // Deletes the rows of a node that goes away.
    void ForgetNode(const TTreeNode& node);

    // The caption of column 0.
    const std::string& ColumnCaption() const { return FColumnCaption; }
    void SetColumnCaption(std::string value);

    void SetSelected(size_t index, bool value);
    size_t SelectedCount() const { return FSelectedCount; }
    // The first selected row; -1 when none.
    ptrdiff_t FirstSelected() const;
    // The focused row (at most one); -1 when none.
    ptrdiff_t FocusedRow() const { return FFocusedRow; }
    void SetFocusedRow(ptrdiff_t row);
    // The row to scroll into view; -1 when none is asked for.
    ptrdiff_t ShownRow() const { return FShownRow; }
    void SetShownRow(ptrdiff_t row) { FShownRow = row; }

    // The view is to scroll back to the first column, since the table shows another group or
    // filter than before.
    bool ScrollToStart() const { return FScrollToStart; }
    void SetScrollToStart(bool value) { FScrollToStart = value; }

    // Reports the changes gathered since the last call to the observer, if there were any.
    void Notify();
    void SetObserver(std::function<void(const TTableChange&)> observer) {
        FObserver = std::move(observer);
    }

  private:
    // Something changed: the count before it is kept for the notice.
    void Changing();
    void Touch(size_t index);
    void Unindex(size_t index);
    void Reindex();

    std::vector<TTableRow> FRows;
    std::unordered_map<const void*, size_t> FRowOf;
    std::string FColumnCaption = "Название";
    size_t FSelectedCount = 0;
    ptrdiff_t FFocusedRow = -1;
    ptrdiff_t FShownRow = -1;
    bool FScrollToStart = false;
    bool FChanged = false;
    TTableChange FChange;  // the ranges in the order they were touched, until the notice
    std::function<void(const TTableChange&)> FObserver;
};

}  // namespace identsrv
