#include "console/model/forms/ObjectParamsEditing.h"

#include <utility>

#include "console/model/ConsoleViews.h"
#include "platform/CommaText.h"
#include "project/ProjectFile.h"
#include "registry/ObjectRecord.h"

namespace identsrv {

namespace {

std::shared_ptr<TTreeNodeData>& EditedSlot() {
    static std::shared_ptr<TTreeNodeData> edited;
    return edited;
}

}  // namespace

std::shared_ptr<TTreeNodeData> EditedObject() {
    return EditedSlot();
}

void SetEditedObject(std::shared_ptr<TTreeNodeData> object) {
    EditedSlot() = std::move(object);
}

bool IsEdited(const TTreeNodeData* object) {
    return object && EditedSlot().get() == object;
}

std::vector<std::string> CommentLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? end : end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

std::string CommentText(const std::vector<std::string>& lines) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += lines[i];
    }
    return text;
}

TObjectParamsEditing::TObjectParamsEditing(TConsoleModel& model, TCSRProjectFile& project)
    : FModel(model), FProject(project) {}

TObjectParamsEditing::~TObjectParamsEditing() {
    SetEditedObject(nullptr);
}

TObjectParamsEditing::TOpening TObjectParamsEditing::OpenSelected(double now) {
    if (!FProject.AdminLevel()) return {kAccessRefusal, std::nullopt};
    const TConsoleViews views(FModel);
    TSelectedObjects objects =
        views.SelectedObjects(TParentRow::SelectedGroup, TFocusedControl::ObjectTable);
    if (objects.empty()) return {};
    const TObjectTable& table = FModel.Table;
    const bool single = table.SelectedCount() == 1 &&
                        table.Row(static_cast<size_t>(table.FirstSelected())).Kind == rkObject;
    std::shared_ptr<TTreeNodeData> edited = objects.front();
    for (auto& object : objects) {
        if (object != edited) FOthers.push_back(std::move(object));
    }
    return Open(edited, edited->Name(), single, now);
}

TObjectParamsEditing::TOpening TObjectParamsEditing::OpenNew(
    const std::shared_ptr<TTreeNodeData>& object, const std::string& name, double now) {
    return Open(object, name, true, now);
}

TObjectParamsEditing::TOpening TObjectParamsEditing::Open(
    const std::shared_ptr<TTreeNodeData>& object, const std::string& name, bool allEnabled,
    double now) {
    SetEditedObject(object);
    FApplied = false;
    return {{}, ObjectParamsFormOf(*object, name, FProject, allEnabled, now)};
}

std::string TObjectParamsEditing::Accept(const TObjectParamsForm& form) {
    const auto edited = EditedObject();
    if (!edited) return {};
    std::string refusal = ObjectParamsRefusal(form, *edited, FProject);
    if (!refusal.empty()) return refusal;
    ApplyObjectParams(form, *edited, FProject);
    FApplied = true;
    return {};
}

bool TObjectParamsEditing::Finish() {
    const auto edited = EditedObject();
    if (!FApplied || !edited) return false;
    TObjectChanges changes;
    changes.InternPortMode = edited->InternPortMode();
    changes.BrushingColor = edited->BrushingColor();
    bool changed = false;
    for (const auto& other : FOthers) {
        if (other->Destroyed()) continue;
        changed = changed || other->InternPortMode() != *changes.InternPortMode ||
                  other->BrushingColor() != *changes.BrushingColor;
        other->Apply(changes);
    }
    TConsoleViews::RequestRefresh();
    if (changed) FProject.SetChangeData(true);
    return true;
}

std::vector<std::string> TObjectParamsEditing::CommentOfEdited() const {
    const auto edited = EditedObject();
    return edited ? ReadCommaText(edited->CommaText()) : std::vector<std::string>{};
}

void TObjectParamsEditing::StoreComment(const std::vector<std::string>& lines) {
    const auto edited = EditedObject();
    if (!edited || !FProject.AdminLevel()) return;
    TObjectChanges changes;
    changes.CommaText = WriteCommaText(lines);
    edited->Apply(changes);
}

}  // namespace identsrv
