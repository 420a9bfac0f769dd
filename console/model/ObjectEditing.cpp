#include "console/model/ObjectEditing.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "console/model/ConsoleViews.h"
#include "project/ProjectFile.h"
#include "project/Settings.h"
#include "registry/IntList.h"
#include "registry/ObjectList.h"
#include "registry/ObjectRecord.h"
#include "registry/Registry.h"
#include "registry/ServerLink.h"

namespace identsrv {

namespace fs = std::filesystem;

namespace {

constexpr const char* kProjectExtension = ".csr";

// The tree node of an object's group; null when it has none.
TTreeNode* GroupNodeOf(const TTreeNodeData& object) {
    const auto list = object.List();
    return list ? list->Node() : nullptr;
}

bool ServerRunning() {
    const auto server = ServerController();
    return server && server->Mode() == smRun;
}

// The candidate free internal ports without the ports the program must not use, ascending.
std::vector<uint16_t> FreePorts(const TCSRProjectFile& project) {
    const TIntList candidates = FreePortList(project.FreePortSettings());
    const TIntList excepted(project.ExceptionPortList);
    std::vector<uint16_t> free;
    for (const int32_t port : candidates.Values()) {
        if (excepted.IndexOf(port) < 0) free.push_back(static_cast<uint16_t>(port));
    }
    std::sort(free.begin(), free.end());
    return free;
}

}  // namespace

std::optional<std::string> RenamedProjectFile(const std::string& fileName,
                                              const std::string& text) {
    if (text.find('/') != std::string::npos || text == "." || text == "..") return std::nullopt;
    std::string name = text.empty() ? std::string(kUnnamedProjectFile) : text;
    if (!SameTextIgnoringCase(fs::path(name).extension().string(), kProjectExtension))
        name += kProjectExtension;
    return (fs::path(fileName).parent_path() / name).string();
}

std::vector<uint16_t> AssignConsecutivePorts(size_t objects, uint16_t first,
                                             const std::vector<uint16_t>& free) {
    std::vector<uint16_t> ports(objects, 0);
    uint32_t candidate = first;
    for (uint16_t& port : ports) {
        if (candidate >= 65535) break;
        const auto found = std::lower_bound(free.begin(), free.end(), candidate);
        if (found == free.end()) continue;
        port = *found;
        candidate = uint32_t{*found} + 1;
    }
    return ports;
}

TObjectEditing::TObjectEditing(TConsoleModel& model, TCSRProjectFile& project)
    : FModel(model), FProject(project), FDrops(model, project) {}

bool TObjectEditing::Admin() const {
    return FProject.AdminLevel();
}

void TObjectEditing::Changed() {
    FProject.SetChangeData(true);
    TConsoleViews::RequestRefresh();
}

TObjectEditing::TTarget TObjectEditing::AddTarget(bool object) const {
    TTarget target{FModel.Tree.Selected(), {}};
    const TObjectTable& table = FModel.Table;
    const ptrdiff_t selected = table.FirstSelected();
    if (FModel.Focus == TFocusedControl::GroupTree || selected < 0 ||
        selected != table.FocusedRow())
        return target;
    const TTableRow& row = table.Row(static_cast<size_t>(selected));
    if (row.Kind == rkGroup && row.Node()) {
        target.Node = XViewStyle() == vsSelected ? row.Node()->Parent() : row.Node();
        if (!object) target.Name = row.Caption;
    } else if (row.Kind == rkObject && row.Object()) {
        target.Node = GroupNodeOf(*row.Object());
        if (object) target.Name = row.Object()->Name();
    }
    return target;
}

void TObjectEditing::AddNewObject(TEditingQuestions& ask) {
    if (!Admin()) return ask.Error(kAccessRefusal);
    const TTarget target = AddTarget(true);
    if (!target.Node) return ask.Error(kNoTargetGroup);
    const auto object = TTreeNodeData::Create();
    object->SetName(target.Name.empty() ? kNewObjectName : target.Name);
    if (!ask.NewObjectParameters(object, object->Name()) || !FModel.Tree.Contains(target.Node)) {
        object->Destroy();
        return;
    }
    // An object under the top node stays where it was made; the refresh puts it into the top
    // group.
    if (target.Node != FModel.Tree.Top()) object->SetList(target.Node->List());
    if (ServerRunning()) {
        ViewList(vsUnactive)->Add(object);
        if (object->BrushingColor() == clWindow) ViewList(vsBleachedUnactive)->Add(object);
    }
    Changed();
}

void TObjectEditing::AddNewGroup(TEditingQuestions& ask) {
    if (!Admin()) return ask.Error(kAccessRefusal);
    const TTarget target = AddTarget(false);
    if (!target.Node) return ask.Error(kNoTargetGroup);
    const auto name = ask.NewGroup(TNewGroupForm::ForNewGroup(
        target.Node, target.Name.empty() ? kNewGroupName : target.Name, Admin()));
    if (!name || !FModel.Tree.Contains(target.Node)) return;
    target.Node->SetExpanded(true);
    TTreeNode* node = FModel.Tree.AddChild(target.Node, *name);
    FModel.Tree.Select(node);
    FModel.Focus = TFocusedControl::GroupTree;
    Changed();
}

void TObjectEditing::Rename(TEditingQuestions& ask) {
    if (!Admin()) return;
    TTreeNode* node = nullptr;
    std::shared_ptr<TTreeNodeData> object;
    const ptrdiff_t selected = FModel.Table.FirstSelected();
    if (FModel.Focus == TFocusedControl::GroupTree) {
        node = FModel.Tree.Selected();
    } else if (FModel.Focus == TFocusedControl::ObjectTable && selected >= 0) {
        const TTableRow& row = FModel.Table.Row(static_cast<size_t>(selected));
        if (row.Kind == rkGroup) node = row.Node();
        if (row.Kind == rkObject) object = row.Object();
    }
    if (!node && !object) return;
    const bool top = node && node == FModel.Tree.Top();
    const auto name = ask.NewGroup(TNewGroupForm::ForRename(
        top ? nullptr : node, node ? node->Text() : object->Name(), Admin()));
    if (name) {
        std::string error;
        if (top) {
            if (!RenameProjectFile(*name, error)) ask.Error(error);
            FModel.Tree.Rename(node, node->Text());
        } else if (node && FModel.Tree.Contains(node)) {
            FModel.Tree.Rename(node, *name);
            Changed();
        } else if (object && !object->Destroyed()) {
            object->SetName(*name);
            Changed();
        }
    }
    TConsoleViews::RequestRefresh();
}

bool TObjectEditing::RenameProjectFile(const std::string& text, std::string& error) {
    const std::string current = FProject.FileName();
    const auto renamed = RenamedProjectFile(current, text);
    if (!renamed) {
        error = "Недопустимое имя файла проекта: " + text;
        return false;
    }
    if (*renamed != current) {
        std::error_code failed;
        // Another file of that name is never replaced: the next write would be over it.
        if (fs::exists(*renamed, failed)) {
            error = "Файл " + *renamed + " уже существует";
            return false;
        }
        // A project not written yet has no file to move; the next write makes it there.
        fs::rename(current, *renamed, failed);
        FProject.SetFileName(*renamed);
        FProject.SetChangeData(true);
    }
    const fs::path file(FProject.FileName());
    // The caption alone: an editor of the tree may be writing it now.
    if (FModel.Tree.Top()) FModel.Tree.Top()->SetText(file.filename().string());
    FModel.TrayIcon.SetHint(file.stem().string());
    return true;
}

bool TObjectEditing::TreeCaptionEditable(const TTreeNode* node) const {
    return Admin() && node;
}

bool TObjectEditing::EndTreeEdit(TTreeNode* node, const std::string& text, std::string& error) {
    if (!TreeCaptionEditable(node) || !FModel.Tree.Contains(node)) return false;
    bool done = false;
    if (node == FModel.Tree.Top()) {
        done = RenameProjectFile(text, error);
    } else {
        TNewGroupForm form = TNewGroupForm::ForRename(node, text, true);
        const TNewGroupForm::TCheck check = form.Validate();
        error = check.Error;
        if (check.Accepted) {
            node->SetText(form.Result());
            FProject.SetChangeData(true);
            done = true;
        }
    }
    TConsoleViews::RequestRefresh();
    return done;
}

bool TObjectEditing::TableCaptionEditable(size_t row) const {
    if (!Admin() || row >= FModel.Table.Count()) return false;
    const TRowKind kind = FModel.Table.Row(row).Kind;
    if (XViewStyle() != vsSelected) return kind == rkObject;
    return kind == rkObject || kind == rkGroup;
}

bool TObjectEditing::EndTableEdit(size_t row, const std::string& text) {
    if (!TableCaptionEditable(row)) return false;
    const TTableRow& shown = FModel.Table.Row(row);
    TNewGroupForm form = TNewGroupForm::ForRename(shown.Node(), text, true);
    if (!form.Validate().Accepted) return false;
    const std::string name = form.Result();
    if (shown.Kind == rkObject && shown.Object()) {
        shown.Object()->SetName(name);
    } else if (shown.Node() && FModel.Tree.Contains(shown.Node())) {
        FModel.Tree.Rename(shown.Node(), name);
    } else {
        return false;
    }
    FModel.Table.Edit(row).Caption = name;
    FModel.Table.Notify();
    FProject.SetChangeData(true);
    return true;
}

void TObjectEditing::ClearAll() {
    FModel.Tree.AddTop(fs::path(FProject.FileName()).filename().string());
    FModel.Focus = TFocusedControl::GroupTree;
}

void TObjectEditing::RemoveSelected(TEditingQuestions& ask) {
    if (!Admin()) return;
    if (ask.Confirm(kConfirmDelete) != TEditingQuestions::TAnswer::Yes) return;
    TGroupTree& tree = FModel.Tree;
    // Deleting a node leaves its parent selected rather than nothing.
    const auto remove = [&](TTreeNode* node) {
        if (node == tree.Top()) {
            if (ask.Warn(kConfirmDeleteAll)) ClearAll();
        } else if (tree.Contains(node)) {
            TTreeNode* parent = node->Parent();
            tree.Delete(node);
            if (!tree.Selected()) tree.Select(parent);
        }
    };
    if (FModel.Focus == TFocusedControl::GroupTree && tree.Selected()) {
        remove(tree.Selected());
    } else if (FModel.Table.SelectedCount() > 0) {
        std::vector<TTreeNode*> nodes;
        std::vector<std::shared_ptr<TTreeNodeData>> objects;
        const TObjectTable& table = FModel.Table;
        for (size_t row = static_cast<size_t>(table.FirstSelected()); row < table.Count(); ++row) {
            const TTableRow& shown = table.Row(row);
            if (!shown.Selected()) continue;
            if (shown.Kind == rkGroup && shown.Node()) nodes.push_back(shown.Node());
            if (shown.Kind == rkObject && shown.Object()) objects.push_back(shown.Object());
        }
        for (TTreeNode* node : nodes) remove(node);
        for (const auto& object : objects) object->Destroy();
    }
    Changed();
}

std::vector<std::shared_ptr<TTreeNodeData>> TObjectEditing::ColourObjects() const {
    return TConsoleViews(FModel).SelectedObjects(TParentRow::SelectedGroup,
                                                 TFocusedControl::ObjectTable);
}

void TObjectEditing::SetBrushing(const std::vector<std::shared_ptr<TTreeNodeData>>& objects,
                                 TColor colour) {
    bool changed = false;
    for (const auto& object : objects) {
        if (object->Destroyed() || object->BrushingColor() == colour) continue;
        object->SetBrushingColor(colour);
        changed = true;
    }
    TConsoleViews::RequestRefresh();
    if (changed) FProject.SetChangeData(true);
}

void TObjectEditing::ChangeBrushing(TEditingQuestions& ask) {
    if (!Admin()) return ask.Error(kAccessRefusal);
    const auto objects = ColourObjects();
    if (objects.empty()) return;
    const auto colour = ask.Colour(FProject.BrushingColor);
    if (!colour) return;
    FProject.BrushingColor = *colour;
    SetBrushing(objects, *colour);
}

void TObjectEditing::RestoreBrushing(TEditingQuestions& ask) {
    if (!Admin()) return ask.Error(kAccessRefusal);
    SetBrushing(ColourObjects(), clWindow);
}

void TObjectEditing::SetUniverseInternPorts(TEditingQuestions& ask) {
    if (!Admin()) return;
    const auto first = ask.FirstPort(FProject.BeginWithUnknown);
    if (!first) return;
    const std::vector<uint16_t> free = FreePorts(FProject);
    const auto objects = TConsoleViews(FModel).SelectedObjects(TParentRow::Ignored, FModel.Focus);
    const std::vector<uint16_t> ports = AssignConsecutivePorts(objects.size(), *first, free);
    for (size_t i = 0; i < objects.size(); ++i) {
        if (ports[i] != 0 && !objects[i]->Destroyed()) objects[i]->SetPort(ports[i]);
    }
    Changed();
}

}  // namespace identsrv
