// A registry, a project and a console model for the object editing rules, with a group tree
// and table rows built by hand, and an operator whose answers a test sets.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/model/ObjectEditing.h"
#include "project/ProjectFile.h"
#include "project/Settings.h"
#include "registry/LogBoxPost.h"
#include "registry/ObjectList.h"
#include "registry/ObjectRecord.h"
#include "registry/Registry.h"
#include "tests/support/RecordingLogBox.h"
#include "tests/support/TempFolder.h"

namespace identsrv::test {

// The operator: answers as set, and remembers what was asked.
class TScriptedQuestions : public TEditingQuestions {
  public:
    void Error(const std::string& text) override { Errors.push_back(text); }
    TAnswer Confirm(const std::string& text) override {
        Asked.push_back(text);
        return ConfirmAnswer;
    }
    bool Warn(const std::string& text) override {
        Asked.push_back(text);
        return WarnAnswer;
    }
    std::optional<std::string> NewGroup(const TNewGroupForm& form) override {
        Forms.push_back(form);
        if (!GroupText) return std::nullopt;
        TNewGroupForm entered = form;
        entered.Text = *GroupText;
        if (!entered.Validate().Accepted) return std::nullopt;
        return entered.Result();
    }
    bool NewObjectParameters(const std::shared_ptr<TTreeNodeData>& object,
                             const std::string& name) override {
        Edited = object;
        EditedName = name;
        return ObjectAccepted;
    }
    std::optional<TColor> Colour(TColor proposed) override {
        ProposedColour = proposed;
        return ChosenColour;
    }
    std::optional<uint16_t> FirstPort(uint16_t proposed) override {
        ProposedPort = proposed;
        return ChosenPort;
    }

    TAnswer ConfirmAnswer = TAnswer::Yes;
    bool WarnAnswer = true;
    std::optional<std::string> GroupText;
    bool ObjectAccepted = true;
    std::optional<TColor> ChosenColour;
    std::optional<uint16_t> ChosenPort;

    std::vector<std::string> Errors;
    std::vector<std::string> Asked;
    std::vector<TNewGroupForm> Forms;
    std::shared_ptr<TTreeNodeData> Edited;
    std::string EditedName;
    std::optional<TColor> ProposedColour;
    std::optional<uint16_t> ProposedPort;
};

// The tree "demo.csr" with groups A (with A1 below) and B, an object in the top group, two in A
// and one in B; the project file exists in a folder of the test's own.
class EditingFixture : public ::testing::Test {
  protected:
    EditingFixture() {
        setenv("XDG_CONFIG_HOME", Folder.path().c_str(), 1);
        Project.SetFileName(ProjectFile.string());
        EXPECT_TRUE(Project.SetAdminLevel(kBuiltInAdminPassword));
        Project.WriteProject();
        Project.SetChangeData(false);
        Top = Model.Tree.AddTop("demo.csr");
        A = Model.Tree.AddChild(Top, "A");
        A1 = Model.Tree.AddChild(A, "A1");
        B = Model.Tree.AddChild(Top, "B");
        OTop = NewObject("top object", Top);
        OA = NewObject("a object", A);
        OA2 = NewObject("a object 2", A);
        OB = NewObject("b object", B);
        SetXViewStyle(vsSelected);
    }
    ~EditingFixture() override {
        SetXViewStyle(vsSelected);
        unsetenv("XDG_CONFIG_HOME");
    }

    static std::shared_ptr<TTreeNodeData> NewObject(const std::string& name, TTreeNode* node) {
        auto object = TTreeNodeData::Create();
        object->SetName(name);
        object->SetList(node->List());
        return object;
    }

    void NoAdmin() { EXPECT_FALSE(Project.SetAdminLevel("")); }

    // A table row showing an object or a node, selected (and focused) or not.
    size_t AddRow(TRowKind kind, TTreeNode* node, const std::shared_ptr<TTreeNodeData>& object,
                  bool selected = false) {
        TObjectTable& table = Model.Table;
        const size_t row = table.Count();
        TTableRow& added = table.Append();
        added.Kind = kind;
        added.Caption = object ? object->Name() : node->Text();
        table.SetData(row, object, node);
        if (selected) {
            table.SetSelected(row, true);
            if (table.FocusedRow() < 0) table.SetFocusedRow(static_cast<ptrdiff_t>(row));
        }
        return row;
    }

    int ObjectCount() const { return AllObjects()->Count(); }

    TempFolder Folder{"editing"};
    const std::filesystem::path ProjectFile = Folder.path() / "demo.csr";
    const std::shared_ptr<TRecordingLogBox> Box = std::make_shared<TRecordingLogBox>();
    TLogBoxInstallation BoxInstallation{Box};
    TRegistryLifetime Registry;
    TCSRProjectFile Project;
    TConsoleModel Model;
    TObjectEditing Editing{Model, Project};
    TScriptedQuestions Ask;
    TTreeNode* Top = nullptr;
    TTreeNode* A = nullptr;
    TTreeNode* A1 = nullptr;
    TTreeNode* B = nullptr;
    std::shared_ptr<TTreeNodeData> OTop, OA, OA2, OB;
};

}  // namespace identsrv::test
