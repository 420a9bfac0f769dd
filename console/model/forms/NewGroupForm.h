// The form of the new-group dialog: a caption, a label and one line of text, with the names the
// text must not take. The same dialog names a new group and renames a group, an object or the
// project file. Main thread only.
#pragma once

#include <string>
#include <vector>

namespace identsrv {

class TTreeNode;

struct TNewGroupForm {
    static constexpr const char* kNewGroupCaption = "Создать новую группу объектов";
    static constexpr const char* kNewGroupLabel = "Введите название новой группы объектов";
    static constexpr const char* kRenameCaption = "Переименовать";
    static constexpr const char* kDuplicateName = "Группа объектов с таким именем уже существует";

    std::string Caption = kNewGroupCaption;
    std::string Label = kNewGroupLabel;
    std::string Text;
    // "Применить" can be pressed (the administrator level, taken when the dialog opens).
    bool ApplyEnabled = false;
    // The group names the text must not take exactly.
    std::vector<std::string> TakenNames;

    // A new group under parent (null: none), proposing text.
    static TNewGroupForm ForNewGroup(const TTreeNode* parent, std::string text, bool admin);
    // Renaming a group node (its siblings' names are taken) or, with null, an object or the
    // project file.
    static TNewGroupForm ForRename(const TTreeNode* node, std::string text, bool admin);

    // What "Применить" does with the text.
    struct TCheck {
        // The dialog closes with OK and Result().
        bool Accepted = false;
        // Shown in an error box while the dialog stays open; empty: it stays without a word.
        std::string Error;

        bool operator==(const TCheck&) const = default;
    };
    TCheck Validate() const;
    // The text without blanks and control characters at either end.
    std::string Result() const;
};

// Whether a text can name a group or an object: not empty once trimmed, and without a backslash,
// which separates the groups of a path.
bool IsGroupName(const std::string& text);

}  // namespace identsrv
