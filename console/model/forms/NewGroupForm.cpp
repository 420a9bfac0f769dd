#include "console/model/forms/NewGroupForm.h"

#include <algorithm>

#include "console/model/GroupTree.h"
#include "platform/TextForms.h"

namespace identsrv {

namespace {

std::vector<std::string> CaptionsOf(const TTreeNode* parent, const TTreeNode* except) {
    std::vector<std::string> captions;
    if (!parent) return captions;
    for (const auto& child : parent->Children()) {
        if (child.get() != except) captions.push_back(child->Text());
    }
    return captions;
}

}  // namespace

TNewGroupForm TNewGroupForm::ForNewGroup(const TTreeNode* parent, std::string text, bool admin) {
    TNewGroupForm form;
    form.Text = std::move(text);
    form.ApplyEnabled = admin;
    form.TakenNames = CaptionsOf(parent, nullptr);
    return form;
}

TNewGroupForm TNewGroupForm::ForRename(const TTreeNode* node, std::string text, bool admin) {
    TNewGroupForm form;
    form.Caption = kRenameCaption;
    form.Label.clear();
    form.Text = std::move(text);
    form.ApplyEnabled = admin;
    // A group may not take the name of another group beside it, which would merge the two when
    // the project is read again; the top node names a file and has no siblings.
    if (node) form.TakenNames = CaptionsOf(node->Parent(), node);
    return form;
}

std::string TNewGroupForm::Result() const {
    return std::string(TrimBlanks(Text));
}

bool IsGroupName(const std::string& text) {
    const std::string_view trimmed = TrimBlanks(text);
    return !trimmed.empty() && trimmed.find('\\') == std::string_view::npos;
}

TNewGroupForm::TCheck TNewGroupForm::Validate() const {
    if (!IsGroupName(Text)) return {};
    const std::string result = Result();
    if (std::find(TakenNames.begin(), TakenNames.end(), result) != TakenNames.end())
        return {false, kDuplicateName};
    return {true, {}};
}

}  // namespace identsrv
