// Building the registry by hand without a window: adding objects and groups and their targets,
// renaming by the dialog and in place (the top node renaming the project file), deleting with
// its two questions, the background colours and consecutive internal ports.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/console/model/editing_test_support.h"

namespace identsrv {
namespace {

namespace fs = std::filesystem;
using test::EditingFixture;
using TAnswer = TEditingQuestions::TAnswer;

using ObjectEditingTest = EditingFixture;

std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ProjectFileRenameTest, TheTopNodesTextNamesAFileOfTheProjectsFolderEndingInCsr) {
    struct TCase {
        std::string Text;
        std::optional<std::string> Expected;
    };
    const std::vector<TCase> cases{
        {"abc", "/p/abc.csr"},
        {"X.CSR", "/p/X.CSR"},
        {"y.Csr", "/p/y.Csr"},
        {"", "/p/noname.csr"},
        {"report.txt", "/p/report.txt.csr"},
        {"два слова", "/p/два слова.csr"},
        {"../other", std::nullopt},
        {"a/b.csr", std::nullopt},
        {"..", std::nullopt},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(RenamedProjectFile("/p/demo.csr", c.Text), c.Expected) << c.Text;
}

TEST(ConsecutivePortsTest, EachObjectTakesTheNextFreePortFromTheCandidateOn) {
    struct TCase {
        std::string What;
        size_t Objects;
        uint16_t First;
        std::vector<uint16_t> Free;
        std::vector<uint16_t> Expected;
    };
    const std::vector<TCase> cases{
        {"the last two free ports, the third keeps its own",
         3,
         49150,
         {1024, 49150, 49151},
         {49150, 49151, 0}},
        {"above the free ports nothing changes", 2, 49152, {1024, 49151}, {0, 0}},
        {"gaps are skipped", 3, 5001, {5000, 5002, 5004, 5005}, {5002, 5004, 5005}},
        {"from 65535 on nothing changes", 1, 65535, {65535}, {0}},
        {"no objects", 0, 1024, {1024}, {}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(AssignConsecutivePorts(c.Objects, c.First, c.Free), c.Expected) << c.What;
}

TEST_F(ObjectEditingTest, ConsecutivePortsNearTheTopOfTheFreeRangeLeaveTheThirdObjectsPort) {
    OA->SetPort(6000);
    OA2->SetPort(6001);
    const auto third = NewObject("a object 3", A);
    third->SetPort(6002);
    Model.Tree.Select(A);
    Model.Focus = TFocusedControl::GroupTree;
    Project.BeginWithUnknown = 7000;
    Ask.ChosenPort = 49150;
    Editing.SetUniverseInternPorts(Ask);
    EXPECT_EQ(Ask.ProposedPort, 7000);
    EXPECT_EQ(OA->Port(), 49150);
    EXPECT_EQ(OA2->Port(), 49151);
    EXPECT_EQ(third->Port(), 6002);
    EXPECT_TRUE(Project.ChangeData());

    // A port the program must not use is passed over; cancelling the choice changes nothing.
    Project.ExceptionPortList = "49140";
    Ask.ChosenPort = 49139;
    Editing.SetUniverseInternPorts(Ask);
    EXPECT_EQ(OA->Port(), 49139);
    EXPECT_EQ(OA2->Port(), 49141);
    Ask.ChosenPort.reset();
    Editing.SetUniverseInternPorts(Ask);
    EXPECT_EQ(OA->Port(), 49139);
}

TEST_F(ObjectEditingTest, AddingNeedsTheLevelAndATarget) {
    NoAdmin();
    Editing.AddNewObject(Ask);
    Editing.AddNewGroup(Ask);
    EXPECT_EQ(Ask.Errors, (std::vector<std::string>{kAccessRefusal, kAccessRefusal}));

    EXPECT_TRUE(Project.SetAdminLevel(kBuiltInAdminPassword));
    Ask.Errors.clear();
    Model.Tree.Select(nullptr);
    const int objects = ObjectCount();
    Editing.AddNewObject(Ask);
    Editing.AddNewGroup(Ask);
    EXPECT_EQ(Ask.Errors, (std::vector<std::string>{kNoTargetGroup, kNoTargetGroup}));
    EXPECT_EQ(ObjectCount(), objects);
    EXPECT_FALSE(Project.ChangeData());
}

TEST_F(ObjectEditingTest, ANewObjectCancelledLeavesNoTraceAndOneAcceptedJoinsTheTargetGroup) {
    Model.Tree.Select(B);
    Model.Focus = TFocusedControl::GroupTree;
    const int objects = ObjectCount();
    Ask.ObjectAccepted = false;
    Editing.AddNewObject(Ask);
    ASSERT_TRUE(Ask.Edited);
    EXPECT_EQ(Ask.EditedName, kNewObjectName);
    EXPECT_TRUE(Ask.Edited->Destroyed());
    EXPECT_EQ(ObjectCount(), objects);
    EXPECT_EQ(B->List()->Count(), 1);
    EXPECT_FALSE(Project.ChangeData());

    Ask.ObjectAccepted = true;
    Editing.AddNewObject(Ask);
    EXPECT_EQ(ObjectCount(), objects + 1);
    EXPECT_TRUE(B->List()->Contains(Ask.Edited.get()));
    EXPECT_EQ(Ask.Edited->Name(), kNewObjectName);
    EXPECT_TRUE(Project.ChangeData());

    // Under the top node it stays where it was made, for the refresh to place.
    Model.Tree.Select(Top);
    Editing.AddNewObject(Ask);
    EXPECT_EQ(Ask.Edited->List(), AllObjects());
}

TEST_F(ObjectEditingTest, TheTablesFocusedRowGivesTheTargetAndTheProposedName) {
    struct TCase {
        std::string What;
        TXViewStyle Style;
        TRowKind Kind;
        bool Object;  // adding an object, else a group
        TTreeNode* Expected;
        std::string Name;
    };
    Model.Tree.Select(A);
    Model.Focus = TFocusedControl::ObjectTable;
    const std::vector<TCase> cases{
        {"group row in the tree view: its parent", vsSelected, rkGroup, false, A, "A1"},
        {"group row in a filter: the group itself", vsTotal, rkGroup, false, A1, "A1"},
        {"object row: its group, its name", vsSelected, rkObject, true, B, "b object"},
        {"object row for a group: no name", vsSelected, rkObject, false, B, kNewGroupName},
        {"group row for an object: no name", vsTotal, rkGroup, true, A1, kNewObjectName},
    };
    for (const TCase& c : cases) {
        Model.Table.Truncate(0);
        SetXViewStyle(c.Style);
        // Adding a group leaves the tree focused.
        Model.Focus = TFocusedControl::ObjectTable;
        if (c.Kind == rkGroup)
            AddRow(rkGroup, A1, nullptr, true);
        else
            AddRow(rkObject, nullptr, OB, true);
        Ask.GroupText = "Added";
        if (c.Object) {
            Editing.AddNewObject(Ask);
            ASSERT_TRUE(Ask.Edited) << c.What;
            EXPECT_EQ(Ask.EditedName, c.Name) << c.What;
            EXPECT_EQ(Ask.Edited->List(), c.Expected->List()) << c.What;
        } else {
            Editing.AddNewGroup(Ask);
            ASSERT_FALSE(Ask.Forms.empty()) << c.What;
            EXPECT_EQ(Ask.Forms.back().Text, c.Name) << c.What;
            EXPECT_EQ(Model.Tree.Selected()->Parent(), c.Expected) << c.What;
            Model.Tree.Select(A);
        }
    }
}

TEST_F(ObjectEditingTest, ANewGroupIsRefusedBesideASiblingOfItsNameAndAddedSelectedOtherwise) {
    Model.Tree.Select(Top);
    Model.Focus = TFocusedControl::GroupTree;
    Ask.GroupText = " B ";
    Editing.AddNewGroup(Ask);
    ASSERT_EQ(Ask.Forms.size(), 1u);
    EXPECT_EQ(Ask.Forms[0].Text, kNewGroupName);
    EXPECT_TRUE(Ask.Forms[0].ApplyEnabled);
    EXPECT_EQ(Ask.Forms[0].Validate().Accepted, true);
    EXPECT_EQ(Top->Children().size(), 2u);
    EXPECT_FALSE(Project.ChangeData());

    Ask.GroupText = "  C ";
    Editing.AddNewGroup(Ask);
    ASSERT_EQ(Top->Children().size(), 3u);
    TTreeNode* added = Top->Children().back().get();
    EXPECT_EQ(added->Text(), "C");
    EXPECT_EQ(Model.Tree.Selected(), added);
    EXPECT_TRUE(Top->Expanded());
    EXPECT_TRUE(Project.ChangeData());
}

TEST_F(ObjectEditingTest, RenamingTheTopNodeMovesTheProjectFileAndKeepsAnotherFileOfThatName) {
    Model.Tree.Select(Top);
    Model.Focus = TFocusedControl::GroupTree;
    const std::string written = Read(ProjectFile);
    Ask.GroupText = "abc";
    Editing.Rename(Ask);
    ASSERT_EQ(Ask.Forms.size(), 1u);
    EXPECT_EQ(Ask.Forms[0].Caption, "Переименовать");
    EXPECT_EQ(Ask.Forms[0].Text, "demo.csr");
    const fs::path renamed = Folder.path() / "abc.csr";
    EXPECT_EQ(Project.FileName(), renamed.string());
    EXPECT_FALSE(fs::exists(ProjectFile));
    EXPECT_EQ(Read(renamed), written);
    EXPECT_EQ(Top->Text(), "abc.csr");
    EXPECT_EQ(Model.TrayIcon.Hint(), "abc");
    EXPECT_TRUE(Project.ChangeData());

    Ask.GroupText = "X.CSR";
    Editing.Rename(Ask);
    EXPECT_EQ(Project.FileName(), (Folder.path() / "X.CSR").string());
    EXPECT_EQ(Top->Text(), "X.CSR");

    // Another project's file is never taken over.
    std::ofstream(Folder.path() / "other.csr") << "other project";
    Ask.GroupText = "other";
    Editing.Rename(Ask);
    EXPECT_EQ(Project.FileName(), (Folder.path() / "X.CSR").string());
    EXPECT_EQ(Read(Folder.path() / "other.csr"), "other project");
    EXPECT_EQ(Ask.Errors.size(), 1u);
    EXPECT_EQ(Top->Text(), "X.CSR");
}

TEST_F(ObjectEditingTest, RenamingAGroupOrAnObjectByTheDialog) {
    Model.Tree.Select(A);
    Model.Focus = TFocusedControl::GroupTree;
    Ask.GroupText = "B";
    Editing.Rename(Ask);
    EXPECT_EQ(A->Text(), "A");
    EXPECT_FALSE(Project.ChangeData());
    Ask.GroupText = "A1";
    Editing.Rename(Ask);
    EXPECT_EQ(A->Text(), "A1");
    EXPECT_TRUE(Project.ChangeData());

    Model.Focus = TFocusedControl::ObjectTable;
    AddRow(rkParent, Top, nullptr, true);
    Ask.Forms.clear();
    Editing.Rename(Ask);
    EXPECT_TRUE(Ask.Forms.empty());
    Model.Table.Truncate(0);
    AddRow(rkObject, nullptr, OB, true);
    Ask.GroupText = " Насосная ";
    Editing.Rename(Ask);
    EXPECT_EQ(Ask.Forms.back().Text, "b object");
    EXPECT_EQ(OB->Name(), "Насосная");

    NoAdmin();
    Ask.Forms.clear();
    Editing.Rename(Ask);
    EXPECT_TRUE(Ask.Forms.empty());
}

TEST_F(ObjectEditingTest, InPlaceEditingOfTheTreeRefusesWhatWouldBreakAGroupPath) {
    struct TCase {
        std::string Text;
        bool Done;
        std::string Caption;
    };
    const std::vector<TCase> cases{
        {"", false, "A"},           {"a\\b", false, "A"}, {"B", false, "A"},
        {" Новая ", true, "Новая"}, {"A1", true, "A1"},
    };
    for (const TCase& c : cases) {
        std::string error;
        EXPECT_EQ(Editing.EndTreeEdit(A, c.Text, error), c.Done) << c.Text;
        EXPECT_EQ(A->Text(), c.Caption) << c.Text;
        A->SetText("A");
    }
    std::string error;
    EXPECT_TRUE(Editing.EndTreeEdit(Top, "abc", error));
    EXPECT_EQ(Top->Text(), "abc.csr");
    EXPECT_TRUE(fs::exists(Folder.path() / "abc.csr"));

    NoAdmin();
    EXPECT_FALSE(Editing.TreeCaptionEditable(A));
    EXPECT_FALSE(Editing.EndTreeEdit(A, "C", error));
}

TEST_F(ObjectEditingTest, InPlaceEditingOfTheTableByViewRowKindAndLevel) {
    struct TCase {
        TXViewStyle Style;
        TRowKind Kind;
        bool Admin;
        bool Editable;
    };
    const std::vector<TCase> cases{
        {vsSelected, rkObject, true, true},   {vsSelected, rkGroup, true, true},
        {vsSelected, rkParent, true, false},  {vsTotal, rkObject, true, true},
        {vsTotal, rkGroup, true, false},      {vsExternalActive, rkObject, true, true},
        {vsSelected, rkObject, false, false}, {vsTotal, rkObject, false, false},
    };
    for (const TCase& c : cases) {
        Model.Table.Truncate(0);
        SetXViewStyle(c.Style);
        EXPECT_EQ(Project.SetAdminLevel(c.Admin ? kBuiltInAdminPassword : ""), c.Admin);
        if (c.Kind == rkObject)
            AddRow(rkObject, nullptr, OA);
        else
            AddRow(c.Kind, c.Kind == rkGroup ? A1 : Top, nullptr);
        EXPECT_EQ(Editing.TableCaptionEditable(0), c.Editable)
            << c.Style << " " << c.Kind << " " << c.Admin;
    }

    SetXViewStyle(vsSelected);
    EXPECT_TRUE(Project.SetAdminLevel(kBuiltInAdminPassword));
    Model.Table.Truncate(0);
    const size_t object = AddRow(rkObject, nullptr, OA);
    const size_t group = AddRow(rkGroup, A1, nullptr);
    for (const char* refused : {"", "  ", "x\\y"}) {
        EXPECT_FALSE(Editing.EndTableEdit(object, refused)) << refused;
        EXPECT_EQ(OA->Name(), "a object");
    }
    EXPECT_FALSE(Project.ChangeData());
    EXPECT_TRUE(Editing.EndTableEdit(object, "Узел учёта"));
    EXPECT_EQ(OA->Name(), "Узел учёта");
    EXPECT_EQ(Model.Table.Row(object).Caption, "Узел учёта");
    EXPECT_TRUE(Editing.EndTableEdit(group, "A2"));
    EXPECT_EQ(A1->Text(), "A2");
    EXPECT_TRUE(Project.ChangeData());
}

TEST_F(ObjectEditingTest, DeletingTheTopNodeAnsweredNoKeepsEverythingButMarksTheProjectChanged) {
    Model.Tree.Select(Top);
    Model.Focus = TFocusedControl::GroupTree;
    const int objects = ObjectCount();
    for (const TAnswer first : {TAnswer::No, TAnswer::Cancel}) {
        Ask.ConfirmAnswer = first;
        Editing.RemoveSelected(Ask);
        EXPECT_FALSE(Project.ChangeData());
    }
    Ask.ConfirmAnswer = TAnswer::Yes;
    Ask.WarnAnswer = false;
    Editing.RemoveSelected(Ask);
    EXPECT_EQ(Ask.Asked.back(), kConfirmDeleteAll);
    EXPECT_EQ(ObjectCount(), objects);
    EXPECT_EQ(Top->Children().size(), 2u);
    EXPECT_TRUE(Project.ChangeData());

    Ask.WarnAnswer = true;
    Editing.RemoveSelected(Ask);
    EXPECT_EQ(ObjectCount(), 0);
    ASSERT_TRUE(Model.Tree.Top());
    EXPECT_TRUE(Model.Tree.Top()->Children().empty());
    EXPECT_EQ(Model.Tree.Top()->Text(), "demo.csr");
    EXPECT_EQ(Model.Tree.Selected(), Model.Tree.Top());
    EXPECT_TRUE(OA->Destroyed());
}

TEST_F(ObjectEditingTest, DeletingAGroupNodeOrTableRowsFreesTheirObjects) {
    Model.Tree.Select(A);
    Model.Focus = TFocusedControl::GroupTree;
    Editing.RemoveSelected(Ask);
    EXPECT_EQ(Ask.Asked, (std::vector<std::string>{kConfirmDelete}));
    EXPECT_TRUE(OA->Destroyed());
    EXPECT_TRUE(OA2->Destroyed());
    EXPECT_EQ(Top->Children().size(), 1u);
    EXPECT_EQ(Model.Tree.Selected(), Top);

    Model.Focus = TFocusedControl::ObjectTable;
    Model.Table.Truncate(0);
    AddRow(rkParent, Top, nullptr, true);
    AddRow(rkGroup, B, nullptr, true);
    AddRow(rkObject, nullptr, OTop, true);
    Editing.RemoveSelected(Ask);
    EXPECT_TRUE(OB->Destroyed());
    EXPECT_TRUE(OTop->Destroyed());
    EXPECT_TRUE(Top->Children().empty());
    EXPECT_EQ(ObjectCount(), 0);
}

TEST_F(ObjectEditingTest, TheTopGroupsRowOfAFilterGoesOnlyAfterTheWarningAndLeavesTheTopNode) {
    SetXViewStyle(vsTotal);
    Model.Focus = TFocusedControl::ObjectTable;
    AddRow(rkGroup, Top, nullptr, true);
    Ask.WarnAnswer = false;
    Editing.RemoveSelected(Ask);
    EXPECT_EQ(Ask.Asked, (std::vector<std::string>{kConfirmDelete, kConfirmDeleteAll}));
    EXPECT_FALSE(OTop->Destroyed());
    EXPECT_EQ(Top->Children().size(), 2u);

    Ask.WarnAnswer = true;
    Editing.RemoveSelected(Ask);
    EXPECT_EQ(ObjectCount(), 0);
    ASSERT_TRUE(Model.Tree.Top());
    EXPECT_EQ(Model.Tree.Top()->Text(), "demo.csr");
}

TEST_F(ObjectEditingTest, ColoursNeedTheLevelAndMarkTheProjectChangedOnlyWhenAnObjectChanged) {
    AddRow(rkGroup, A, nullptr, true);
    AddRow(rkObject, nullptr, OB, true);
    NoAdmin();
    Editing.ChangeBrushing(Ask);
    Editing.RestoreBrushing(Ask);
    EXPECT_EQ(Ask.Errors, (std::vector<std::string>{kAccessRefusal, kAccessRefusal}));
    EXPECT_FALSE(Ask.ProposedColour);

    EXPECT_TRUE(Project.SetAdminLevel(kBuiltInAdminPassword));
    Project.BrushingColor = 0x00FFFF;
    Editing.ChangeBrushing(Ask);
    EXPECT_EQ(Ask.ProposedColour, 0x00FFFF);
    EXPECT_EQ(OA->BrushingColor(), clWindow);
    EXPECT_FALSE(Project.ChangeData());

    Ask.ChosenColour = 65535;
    Editing.ChangeBrushing(Ask);
    for (const auto& object : {OA, OA2, OB}) EXPECT_EQ(object->BrushingColor(), 65535);
    EXPECT_EQ(OTop->BrushingColor(), clWindow);
    EXPECT_TRUE(ViewList(vsBgColor)->Contains(OA.get()));
    EXPECT_EQ(Project.BrushingColor, 65535);
    EXPECT_TRUE(Project.ChangeData());

    Editing.RestoreBrushing(Ask);
    EXPECT_EQ(OB->BrushingColor(), clWindow);
    EXPECT_FALSE(ViewList(vsBgColor)->Contains(OA.get()));
    Project.SetChangeData(false);
    Editing.RestoreBrushing(Ask);
    EXPECT_FALSE(Project.ChangeData());
}

}  // namespace
}  // namespace identsrv
