// The console's group tree: the top node named after the project file and a node per group of
// objects, each carrying its own group list. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace identsrv {

class TTreeNodeDataList;

// State images of the tree's nodes.
enum TTreeNodeImage : int {
    tiCollapsedGroup = 5,
    tiTop = 11,
    tiExpandedGroup = 12,
};

class TTreeNode {
  public:
    TTreeNode(TTreeNode* parent, std::string text, int stateIndex);
    ~TTreeNode();
    TTreeNode(const TTreeNode&) = delete;
    TTreeNode& operator=(const TTreeNode&) = delete;

    const std::string& Text() const { return FText; }
    void SetText(std::string value) { FText = std::move(value); }
    int StateIndex() const { return FStateIndex; }
    TTreeNode* Parent() const { return FParent; }
    // The group path of the node: "\\" and each group's caption below the top node followed by
    // "\"; "\\\" for the top node.
    std::string GroupPath() const;
    const std::vector<std::unique_ptr<TTreeNode>>& Children() const { return FChildren; }
    // The child whose caption equals text exactly, the first in tree order; null when none.
    TTreeNode* ChildByText(std::string_view text) const;
    // The group list of the node, linked back to it.
    const std::shared_ptr<TTreeNodeDataList>& List() const { return FList; }

    bool Expanded() const { return FExpanded; }
    // Expanding a collapsed group shows it open, collapsing an open one shows it closed.
    void SetExpanded(bool value);

  private:
    friend class TGroupTree;

    TTreeNode* FParent;
    std::string FText;
    int FStateIndex;
    bool FExpanded = false;
    std::vector<std::unique_ptr<TTreeNode>> FChildren;
    std::shared_ptr<TTreeNodeDataList> FList;
};

class TGroupTree {
  public:
    TGroupTree() = default;
    ~TGroupTree();
    TGroupTree(const TGroupTree&) = delete;
    TGroupTree& operator=(const TGroupTree&) = delete;

    // The top node; null before AddTop and after Clear.
    TTreeNode* Top() const { return FTop.get(); }
    // Clears the tree and adds the top node with caption; it becomes selected.
    TTreeNode* AddTop(std::string caption);
    // A group node added as the last child of parent, with a new group list of its own.
    TTreeNode* AddChild(TTreeNode* parent, std::string caption);
    // Frees the objects of the node's group and of every group below it, then the nodes.
    void Delete(TTreeNode* node);
    // Deletes every node, the top node too.
    void Clear();
    // Orders the children of every node by caption, case-insensitively.
    void AlphaSort();

    // The selected node, which also has the focus; null when none.
    TTreeNode* Selected() const { return FSelected; }
    void Select(TTreeNode* node) { FSelected = node; }

    // Told before the tree's nodes change (added, deleted, sorted, renamed) with true, and after
    // with false, so that a view lets go of the nodes and reads the tree again.
    void SetObserver(std::function<void(bool before)> observer) { FObserver = std::move(observer); }
    // Renames a node.
    void Rename(TTreeNode* node, std::string caption);
    // Makes a node other than the top one the last child of parent, which is neither the node
    // nor below it.
    void MoveTo(TTreeNode* node, TTreeNode* parent);
    // Whether node is a node of the tree (a pointer only compared, never followed).
    bool Contains(const TTreeNode* node) const;

    // Called for every node that is about to be deleted, so that nothing keeps it.
    void SetOnDelete(std::function<void(const TTreeNode&)> event) { FOnDelete = std::move(event); }

  private:
    // Frees the objects of a node and of its descendants and unlinks their lists.
    void Release(TTreeNode& node);

    std::unique_ptr<TTreeNode> FTop;
    TTreeNode* FSelected = nullptr;
    std::function<void(bool before)> FObserver;
    // Changes in progress; only the outermost one is reported.
    int FChanging = 0;
    friend class TTreeChange;
    std::function<void(const TTreeNode&)> FOnDelete;
};

}  // namespace identsrv
