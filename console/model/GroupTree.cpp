#include "console/model/GroupTree.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/TextForms.h"
#include "registry/ObjectList.h"
#include "registry/ObjectRecord.h"

namespace identsrv {

TTreeNode::TTreeNode(TTreeNode* parent, std::string text, int stateIndex)
    : FParent(parent),
      FText(std::move(text)),
      FStateIndex(stateIndex),
      FList(TTreeNodeDataList::Create(this)) {}

TTreeNode::~TTreeNode() {
    // The descendants go one after the other, not a call deeper for every level: a group path
    // may nest groups many thousands deep.
    std::vector<std::unique_ptr<TTreeNode>> pending = std::move(FChildren);
    while (!pending.empty()) {
        const std::unique_ptr<TTreeNode> node = std::move(pending.back());
        pending.pop_back();
        for (auto& child : node->FChildren) pending.push_back(std::move(child));
        node->FChildren.clear();
    }
}

TTreeNode* TTreeNode::ChildByText(std::string_view text) const {
    for (const auto& child : FChildren) {
        if (child->FText == text) return child.get();
    }
    return nullptr;
}

std::string TTreeNode::GroupPath() const {
    std::vector<const TTreeNode*> chain;
    for (const TTreeNode* at = this; at && at->FStateIndex != tiTop; at = at->FParent)
        chain.push_back(at);
    std::string path = "\\\\";
    if (chain.empty()) return path + "\\";
    for (auto at = chain.rbegin(); at != chain.rend(); ++at) path += (*at)->FText + "\\";
    return path;
}

void TTreeNode::SetExpanded(bool value) {
    FExpanded = value;
    // Only the two group images swap; the top node keeps tiTop whether open or closed.
    if (value && FStateIndex == tiCollapsedGroup) FStateIndex = tiExpandedGroup;
    if (!value && FStateIndex == tiExpandedGroup) FStateIndex = tiCollapsedGroup;
}

// Reports a change of the tree's nodes to the observer, before and after; nested changes report
// once.
class TTreeChange {
  public:
    explicit TTreeChange(TGroupTree& tree) : FTree(tree) {
        // In AddTop over an existing tree the counter reaches 2 inside Clear, so only AddTop's own
        // guard reports.
        if (FTree.FChanging++ == 0 && FTree.FObserver) FTree.FObserver(true);
    }
    ~TTreeChange() {
        if (--FTree.FChanging == 0 && FTree.FObserver) FTree.FObserver(false);
    }
    TTreeChange(const TTreeChange&) = delete;
    TTreeChange& operator=(const TTreeChange&) = delete;

  private:
    TGroupTree& FTree;
};

TGroupTree::~TGroupTree() {
    Clear();
}

TTreeNode* TGroupTree::AddTop(std::string caption) {
    const TTreeChange change(*this);
    Clear();
    FTop = std::make_unique<TTreeNode>(nullptr, std::move(caption), tiTop);
    FSelected = FTop.get();
    return FTop.get();
}

TTreeNode* TGroupTree::AddChild(TTreeNode* parent, std::string caption) {
    const TTreeChange change(*this);
    auto& children = parent->FChildren;
    children.push_back(std::make_unique<TTreeNode>(parent, std::move(caption), tiCollapsedGroup));
    return children.back().get();
}

void TGroupTree::Release(TTreeNode& node) {
    // Every node after its children, in tree order, without a call deeper for every level.
    std::vector<std::pair<TTreeNode*, size_t>> path{{&node, 0}};
    while (!path.empty()) {
        auto& [at, next] = path.back();
        if (next < at->FChildren.size()) {
            TTreeNode* child = at->FChildren[next++].get();
            path.emplace_back(child, 0);
            continue;
        }
        if (FOnDelete) FOnDelete(*at);
        if (FSelected == at) FSelected = nullptr;
        for (const auto& object : at->FList->Snapshot()) object->Destroy();
        at->FList->SetNode(nullptr);
        path.pop_back();
    }
}

void TGroupTree::Delete(TTreeNode* node) {
    const TTreeChange change(*this);
    // The top node has no parent to be erased from, so it goes through Clear.
    if (node == FTop.get()) {
        Clear();
        return;
    }
    Release(*node);
    auto& siblings = node->FParent->FChildren;
    std::erase_if(siblings, [node](const auto& child) { return child.get() == node; });
}

void TGroupTree::Clear() {
    if (!FTop) return;
    const TTreeChange change(*this);
    Release(*FTop);
    FTop.reset();
}

void TGroupTree::AlphaSort() {
    if (!FTop) return;
    const TTreeChange change(*this);
    std::vector<TTreeNode*> pending{FTop.get()};
    while (!pending.empty()) {
        TTreeNode* node = pending.back();
        pending.pop_back();
        // Captions equal but for case keep their order; the nodes stay where they are and only the
        // owning pointers move.
        std::stable_sort(node->FChildren.begin(), node->FChildren.end(),
                         [](const auto& a, const auto& b) {
                             return CaseFoldedText(a->FText) < CaseFoldedText(b->FText);
                         });
        for (const auto& child : node->FChildren) pending.push_back(child.get());
    }
}

void TGroupTree::Rename(TTreeNode* node, std::string caption) {
    const TTreeChange change(*this);
    node->SetText(std::move(caption));
}

void TGroupTree::MoveTo(TTreeNode* node, TTreeNode* parent) {
    const TTreeChange change(*this);
    auto& siblings = node->FParent->FChildren;
    const auto found = std::find_if(siblings.begin(), siblings.end(),
                                    [node](const auto& child) { return child.get() == node; });
    std::unique_ptr<TTreeNode> moved = std::move(*found);
    siblings.erase(found);
    moved->FParent = parent;
    parent->FChildren.push_back(std::move(moved));
}

bool TGroupTree::Contains(const TTreeNode* node) const {
    if (!node || !FTop) return false;
    std::vector<const TTreeNode*> pending{FTop.get()};
    while (!pending.empty()) {
        const TTreeNode* at = pending.back();
        pending.pop_back();
        if (at == node) return true;
        for (const auto& child : at->FChildren) pending.push_back(child.get());
    }
    return false;
}

}  // namespace identsrv
