// "Параметры выделенных объектов" (also a double-click or Enter on an object row) and the editing
// of a new object: the object the object parameters dialog edits, taken from the table's selected
// rows, the checks and the taking over of its form, its comment, and what the other selected
// objects take over from it once it is applied. The object being edited is the process-wide one
// (EditedObject), forgotten when it is destroyed; an edit of an object destroyed meanwhile writes
// nothing. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/model/AccessRefusal.h"
#include "console/model/ConsoleModel.h"
#include "console/model/forms/ObjectParamsForm.h"

namespace identsrv {

class TCSRProjectFile;
class TTreeNodeData;

// The object open in the object parameters dialog; null when none.
std::shared_ptr<TTreeNodeData> EditedObject();
void SetEditedObject(std::shared_ptr<TTreeNodeData> object);
bool IsEdited(const TTreeNodeData* object);

// A comment's lines, as a multi-line text shows them, and back: lines end at a line break, and a
// break at the very end starts no line of its own.
std::vector<std::string> CommentLines(const std::string& text);
std::string CommentText(const std::vector<std::string>& lines);

class TObjectParamsEditing {
  public:
    TObjectParamsEditing(TConsoleModel& model, TCSRProjectFile& project);
    // Forgets the edited object.
    ~TObjectParamsEditing();
    TObjectParamsEditing(const TObjectParamsEditing&) = delete;
    TObjectParamsEditing& operator=(const TObjectParamsEditing&) = delete;

    // What opening the dialog answered: a refusal to show, or the form to edit (none when no
    // selected row covers an object).
    struct TOpening {
        std::string Refusal;
        std::optional<TObjectParamsForm> Form;
    };
    // The selected rows' first object becomes the edited one: all fields enabled when it is an
    // object row's and the only row selected, otherwise only the listening mode. Refused without
    // the administrator level.
    TOpening OpenSelected(double now);
    // A new object with its initial name, all fields enabled.
    TOpening OpenNew(const std::shared_ptr<TTreeNodeData>& object, const std::string& name,
                     double now);

    // "Применить": the first refusal of the form, or empty once it was taken over (when the
    // edited object still exists).
    std::string Accept(const TObjectParamsForm& form);
    // Whether Accept took a form over.
    bool Applied() const { return FApplied; }
    // After the dialog closed: once applied, every other object of the selected rows takes over
    // the edited object's listening mode and background colour; the table is refreshed and the
    // project marked changed when one of them changed. Returns whether the edit was applied.
    bool Finish();

    // "Комментарий": the edited object's comment lines; storing them (on any close of the
    // comment dialog) needs the administrator level and does not mark the project changed.
    std::vector<std::string> CommentOfEdited() const;
    void StoreComment(const std::vector<std::string>& lines);

  private:
    TOpening Open(const std::shared_ptr<TTreeNodeData>& object, const std::string& name,
                  bool allEnabled, double now);

    TConsoleModel& FModel;
    TCSRProjectFile& FProject;
    std::vector<std::shared_ptr<TTreeNodeData>> FOthers;
    bool FApplied = false;
};

}  // namespace identsrv
