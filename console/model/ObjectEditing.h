// The operator building the registry by hand: adding objects and groups, renaming (by the
// new-group dialog and in place in the tree and the table, the top node renaming the project
// file), deleting, highlighting objects and giving objects consecutive internal ports. Every
// command needs the administrator level and marks the project changed; what it must ask the
// operator goes to the questions the window answers. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/model/AccessRefusal.h"
#include "console/model/ConsoleModel.h"
#include "console/model/ObjectDrops.h"
#include "console/model/forms/NewGroupForm.h"
#include "platform/TextForms.h"

namespace identsrv {

class TCSRProjectFile;
class TIntList;
class TTreeNode;
class TTreeNodeData;

inline constexpr const char* kNoTargetGroup = "Нет выделенной группы объектов или объекта!";
inline constexpr const char* kConfirmDelete = "Вы действительно хотите удалить. Подтвердите!";
inline constexpr const char* kConfirmDeleteAll =
    "ПРЕДУПРЕЖДЕНИЕ: Сейчас все объекты будут удалены. Продолжить!";
inline constexpr const char* kNewObjectName = "Новый объект";
inline constexpr const char* kNewGroupName = "Новая группа";

// What the object editing commands ask the operator; the window shows it.
class TEditingQuestions {
  public:
    enum class TAnswer : uint8_t { Yes, No, Cancel };

    virtual ~TEditingQuestions() = default;
    // An error box with an OK button.
    virtual void Error(const std::string& text) = 0;
    // A confirmation with Yes, No and Cancel.
    virtual TAnswer Confirm(const std::string& text) = 0;
    // A warning with Yes and No; true for Yes.
    virtual bool Warn(const std::string& text) = 0;
    // The new-group dialog; the text it closed with, nothing when cancelled.
    virtual std::optional<std::string> NewGroup(const TNewGroupForm& form) = 0;
    // The parameters dialog of an object just created, proposing its name, all fields enabled;
    // true when it closed with OK.
    virtual bool NewObjectParameters(const std::shared_ptr<TTreeNodeData>& object,
                                     const std::string& name) = 0;
    // The colour for highlighted objects, proposing one; nothing when cancelled.
    virtual std::optional<TColor> Colour(TColor proposed) = 0;
    // The choice-of-port dialog, proposing a first port; nothing when cancelled.
    virtual std::optional<uint16_t> FirstPort(uint16_t proposed) = 0;
};

// The project file's new full name for a text given to the top node: in the file's folder, the
// text or "noname.csr" for an empty one, with ".csr" appended unless the text ends in it (in any
// case). Nothing for a text that would leave the folder (a slash, "." or "..").
std::optional<std::string> RenamedProjectFile(const std::string& fileName, const std::string& text);

// The ports consecutive objects take from first on: each the smallest port of free (ascending)
// at or above the next candidate, which then moves past it; an object finding none keeps its
// port, and from 65535 on every object does. The ports in object order (0: kept).
std::vector<uint16_t> AssignConsecutivePorts(size_t objects, uint16_t first,
                                             const std::vector<uint16_t>& free);

class TObjectEditing {
  public:
    TObjectEditing(TConsoleModel& model, TCSRProjectFile& project);

    // Moving objects and groups by drag and drop.
    TObjectDrops& Drops() { return FDrops; }

    // "Создать новый объект" and "Создать новую группу объектов".
    void AddNewObject(TEditingQuestions& ask);
    void AddNewGroup(TEditingQuestions& ask);
    // "Переименовать".
    void Rename(TEditingQuestions& ask);
    // "Удалить".
    void RemoveSelected(TEditingQuestions& ask);
    // "Изменить цвет фона объектов" (a colour asked for, proposing the project's) and
    // "Восстановить фон объектов".
    void ChangeBrushing(TEditingQuestions& ask);
    void RestoreBrushing(TEditingQuestions& ask);
    // "Назначить уникальные внутренние порты  объектам".
    void SetUniverseInternPorts(TEditingQuestions& ask);

    // In-place editing: whether a caption may be edited, and the edit ending with a text; a
    // refused text changes nothing (false), and why is told through error. The tree's node takes
    // its new caption without the tree's observer being told: the view that edits it shows it.
    // (Asked for every node a view paints: node is one of the tree's.)
    bool TreeCaptionEditable(const TTreeNode* node) const;
    bool EndTreeEdit(TTreeNode* node, const std::string& text, std::string& error);
    bool TableCaptionEditable(size_t row) const;
    bool EndTableEdit(size_t row, const std::string& text);

    bool Admin() const;

  private:
    // The group an added object or group goes to, and the name proposed by the table's row.
    struct TTarget {
        TTreeNode* Node = nullptr;
        std::string Name;
    };
    TTarget AddTarget(bool object) const;
    // Renames the project file for the top node's new text; false, with error, when the file
    // cannot take the name.
    bool RenameProjectFile(const std::string& text, std::string& error);
    // The objects of the selected rows for the colour commands.
    std::vector<std::shared_ptr<TTreeNodeData>> ColourObjects() const;
    void SetBrushing(const std::vector<std::shared_ptr<TTreeNodeData>>& objects, TColor colour);
    // Clears the tree and its objects and adds the top node again, named after the project file.
    void ClearAll();
    void Changed();

    TConsoleModel& FModel;
    TCSRProjectFile& FProject;
    TObjectDrops FDrops;
};

}  // namespace identsrv
