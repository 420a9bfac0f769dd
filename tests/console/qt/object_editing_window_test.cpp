// The new-group dialog alone, the drop table through the Qt item models' calls, and a few flows
// of building objects and groups through the real window on the demo project.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTreeView>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "console/qt/GroupTreeModel.h"
#include "console/qt/ObjectTableModel.h"
#include "console/qt/QtTranslation.h"
#include "console/qt/dialogs/NewGroupDialog.h"
#include "registry/ObjectList.h"
#include "registry/ObjectRecord.h"
#include "registry/Registry.h"
#include "shell/ConsoleApp.h"
#include "tests/console/model/editing_test_support.h"
#include "tests/console/qt/window_test_support.h"
#include "tests/support/TempFolder.h"

namespace identsrv {
namespace {

namespace fs = std::filesystem;

constexpr int kWaitMs = 20000;

using test::OnModal;

QString Text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

class NewGroupDialogTest : public ::testing::Test {
  protected:
    void Open(TNewGroupForm form) {
        Dialog = std::make_unique<TNewGroupDialog>(std::move(form), Boxes);
        Dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Dialog.get()));
    }
    QLineEdit* Edit() { return Dialog->findChild<QLineEdit*>("Edit1"); }
    QPushButton* Apply() { return Dialog->findChild<QPushButton*>("ApplyButton"); }
    // Types the text key by key, Cyrillic letters too.
    void Type(const char* text) {
        Edit()->clear();
        for (const QChar letter : Text(text))
            QTest::sendKeyEvent(QTest::Click, Edit(), Qt::Key_unknown, QString(letter),
                                Qt::NoModifier);
    }

    TMessageBoxes Boxes;
    std::unique_ptr<TNewGroupDialog> Dialog;
};

TEST_F(NewGroupDialogTest, ADuplicateSiblingIsRefusedWithTheMessageAndTheDialogStaysOpen) {
    TNewGroupForm form;
    form.Text = "Новая группа";
    form.ApplyEnabled = true;
    form.TakenNames = {"Котельная"};
    Open(form);
    EXPECT_EQ(Edit()->text(), Text("Новая группа"));
    EXPECT_EQ(Dialog->windowTitle(), Text("Создать новую группу объектов"));
    EXPECT_EQ(Edit()->accessibleName(), Text("Введите название новой группы объектов"));

    Boxes.SetNextAnswer(TMessageBoxes::TAnswer::Ok);
    Type(" Котельная ");
    QTest::keyClick(Edit(), Qt::Key_Return);
    EXPECT_TRUE(Dialog->isVisible());
    ASSERT_EQ(Boxes.Shown().size(), 1u);
    EXPECT_EQ(Boxes.Shown()[0], Text("Группа объектов с таким именем уже существует"));

    // Blank or with a backslash: it stays without a word.
    for (const char* refused : {"   ", "a\\b"}) {
        Type(refused);
        QTest::mouseClick(Apply(), Qt::LeftButton);
        EXPECT_TRUE(Dialog->isVisible()) << refused;
    }
    EXPECT_EQ(Boxes.Shown().size(), 1u);

    Type("  Насосная\t");
    QTest::keyClick(Edit(), Qt::Key_Return);
    EXPECT_FALSE(Dialog->isVisible());
    EXPECT_EQ(Dialog->result(), QDialog::Accepted);
    EXPECT_EQ(Dialog->Form().Text, "Насосная");
}

TEST_F(NewGroupDialogTest, WithoutTheLevelApplyIsDisabledAndEscapeCancels) {
    TNewGroupForm form = TNewGroupForm::ForRename(nullptr, "Объект", false);
    Open(form);
    EXPECT_EQ(Dialog->windowTitle(), Text("Переименовать"));
    EXPECT_EQ(Edit()->accessibleName(), Text("Переименовать"));
    EXPECT_FALSE(Apply()->isEnabled());
    QTest::keyClick(Edit(), Qt::Key_Return);
    EXPECT_TRUE(Dialog->isVisible());
    QTest::keyClick(Edit(), Qt::Key_Escape);
    EXPECT_FALSE(Dialog->isVisible());
    EXPECT_EQ(Dialog->result(), QDialog::Rejected);
}

// The item models of the tree and the table on the editing rules' fixture.
class EditingModelsTest : public test::EditingFixture {
  protected:
    EditingModelsTest() {
        TreeModel.SetEditing(&Editing,
                             [this](const std::string& error) { Errors.push_back(error); });
        TableModel.SetEditing(&Editing);
    }

    // The drag the table model describes for the selected rows.
    std::unique_ptr<QMimeData> DragTableRows() {
        return std::unique_ptr<QMimeData>(TableModel.mimeData({TableModel.index(0, 0)}));
    }

    TGroupTreeModel TreeModel{Model.Tree};
    TObjectTableModel TableModel{Model.Table};
    std::vector<std::string> Errors;
};

TEST_F(EditingModelsTest, TheDropTableAnswersThroughTheItemModelsCalls) {
    AddRow(rkGroup, A1, nullptr, true);
    AddRow(rkObject, nullptr, OB, false);
    AddRow(rkParent, Top, nullptr, false);
    Model.Table.Notify();
    const auto rows = DragTableRows();
    ASSERT_TRUE(rows);
    const auto treeDrop = [&](const QMimeData* data, TTreeNode* node) {
        return TreeModel.canDropMimeData(data, Qt::MoveAction, -1, 0, TreeModel.IndexOf(node));
    };
    const auto tableDrop = [&](const QMimeData* data, int row) {
        return TableModel.canDropMimeData(data, Qt::MoveAction, -1, 0, TableModel.index(row, 0));
    };
    EXPECT_TRUE(treeDrop(rows.get(), Top));
    EXPECT_TRUE(treeDrop(rows.get(), B));
    EXPECT_FALSE(treeDrop(rows.get(), A1));
    EXPECT_FALSE(tableDrop(rows.get(), 0));
    EXPECT_TRUE(tableDrop(rows.get(), 1));
    EXPECT_TRUE(tableDrop(rows.get(), 2));

    // A tree node never goes onto the table; another program's data goes nowhere.
    const std::unique_ptr<QMimeData> node(TreeModel.mimeData({TreeModel.IndexOf(A1)}));
    ASSERT_TRUE(node);
    EXPECT_TRUE(treeDrop(node.get(), B));
    EXPECT_FALSE(tableDrop(node.get(), 1));
    EXPECT_FALSE(TableModel.canDropMimeData(node.get(), Qt::MoveAction, 3, 0, {}));
    QMimeData foreign;
    foreign.setText("A1");
    EXPECT_FALSE(treeDrop(&foreign, B));

    ASSERT_TRUE(TreeModel.dropMimeData(node.get(), Qt::MoveAction, -1, 0, TreeModel.IndexOf(B)));
    EXPECT_EQ(A1->Parent(), B);
    EXPECT_TRUE(Project.ChangeData());
}

TEST_F(EditingModelsTest, CaptionsAreEditableAndDraggableOnlyWithTheLevel) {
    AddRow(rkObject, nullptr, OA, true);
    AddRow(rkParent, Top, nullptr, false);
    Model.Table.Notify();
    const QModelIndex object = TableModel.index(0, 0);
    EXPECT_TRUE(TableModel.flags(object) & Qt::ItemIsEditable);
    EXPECT_TRUE(TableModel.flags(object) & Qt::ItemIsDragEnabled);
    EXPECT_FALSE(TableModel.flags(TableModel.index(0, 1)) & Qt::ItemIsEditable);
    EXPECT_FALSE(TableModel.flags(TableModel.index(1, 0)) & Qt::ItemIsEditable);
    EXPECT_FALSE(TreeModel.flags(TreeModel.IndexOf(Top)) & Qt::ItemIsDragEnabled);
    EXPECT_TRUE(TreeModel.flags(TreeModel.IndexOf(A)) & Qt::ItemIsDragEnabled);

    EXPECT_FALSE(TableModel.setData(object, Text("a\\b"), Qt::EditRole));
    EXPECT_TRUE(TableModel.setData(object, Text("Узел"), Qt::EditRole));
    EXPECT_EQ(OA->Name(), "Узел");
    EXPECT_FALSE(TreeModel.setData(TreeModel.IndexOf(A), Text("B"), Qt::EditRole));
    EXPECT_EQ(Errors, (std::vector<std::string>{TNewGroupForm::kDuplicateName}));
    EXPECT_TRUE(TreeModel.setData(TreeModel.IndexOf(Top), Text("abc"), Qt::EditRole));
    EXPECT_EQ(TreeModel.data(TreeModel.IndexOf(Top), Qt::DisplayRole).toString(), "abc.csr");

    NoAdmin();
    EXPECT_FALSE(TableModel.flags(object) & (Qt::ItemIsEditable | Qt::ItemIsDragEnabled));
    EXPECT_FALSE(TreeModel.flags(TreeModel.IndexOf(A)) &
                 (Qt::ItemIsEditable | Qt::ItemIsDragEnabled));
    EXPECT_FALSE(DragTableRows());
}

// The real window on a copy of the demo project, with administrator level.
class ObjectEditingWindowTest : public ::testing::Test, protected test::TWindowParts {
  protected:
    ObjectEditingWindowTest() {
        EXPECT_TRUE(ShowDemoWindow(Folder.path(), ProjectFile, [](TEngine& engine) {
            engine.Project().ManagerEnabled = false;
            EXPECT_TRUE(engine.Project().SetAdminLevel(kBuiltInAdminPassword));
        }));
        Settle();
    }
    ~ObjectEditingWindowTest() override {
        CloseWindow();
        unsetenv("XDG_CONFIG_HOME");
    }

    // Lets the ring apply what was posted.
    void Settle() {
        TConsoleViews::RequestRefresh();
        EXPECT_TRUE(QTest::qWaitFor([&] { return Engine->LogBox().Count() == 0; }, kWaitMs));
    }
    QTreeView* Tree() { return Window->findChild<QTreeView*>("TreeView1"); }
    // The tree focused with its top node selected.
    void FocusTop() {
        Tree()->setFocus();
        Model().Tree.Select(Model().Tree.Top());
        Model().Focus = TFocusedControl::GroupTree;
        Window->Render();
    }
    TConsoleModel& Model() { return Engine->Model(); }
    int Objects() { return AllObjects()->Count(); }

    test::TempFolder Folder{"editing-window"};
    const fs::path ProjectFile = Folder.path() / "demo.csr";
};

TEST_F(ObjectEditingWindowTest, CancellingANewObjectsDialogLeavesTheObjectCountUnchanged) {
    FocusTop();
    const int objects = Objects();
    Dialogs.SetNextObjectParams(std::nullopt);
    QTest::keyClick(Window.get(), Qt::Key_N, Qt::ControlModifier);
    Settle();
    EXPECT_EQ(Objects(), objects);

    OnModal<QDialog>([](QDialog* dialog) {
        QTest::mouseClick(dialog->findChild<QPushButton*>("ApplyButton"), Qt::LeftButton);
    });
    QTest::keyClick(Window.get(), Qt::Key_N, Qt::ControlModifier);
    Settle();
    EXPECT_EQ(Objects(), objects + 1);
    EXPECT_TRUE(Model().Tree.Top()->List()->FindName(kNewObjectName));
}

TEST_F(ObjectEditingWindowTest, ANewGroupThroughTheDialogRefusesASiblingsNameAndStaysOpen) {
    FocusTop();
    ASSERT_FALSE(Model().Tree.Top()->Children().empty());
    const std::string sibling = Model().Tree.Top()->Children().front()->Text();
    const size_t groups = Model().Tree.Top()->Children().size();
    bool stayed = false;
    OnModal<TNewGroupDialog>([&](TNewGroupDialog* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>("Edit1");
        Boxes.SetNextAnswer(TMessageBoxes::TAnswer::Ok);
        edit->setText(QString::fromStdString(sibling));
        QTest::keyClick(edit, Qt::Key_Return);
        stayed = dialog->isVisible();
        edit->setText(Text("Новая котельная"));
        QTest::keyClick(edit, Qt::Key_Return);
    });
    QTest::keyClick(Window.get(), Qt::Key_G, Qt::ControlModifier);
    EXPECT_TRUE(stayed);
    EXPECT_EQ(Boxes.Shown().back(), Text("Группа объектов с таким именем уже существует"));
    Settle();
    ASSERT_EQ(Model().Tree.Top()->Children().size(), groups + 1);
    EXPECT_EQ(Model().Tree.Selected()->Text(), "Новая котельная");
    EXPECT_EQ(Tree()->currentIndex().data().toString(), Text("Новая котельная"));
}

TEST_F(ObjectEditingWindowTest, RenamingTheTopNodeRenamesTheProjectFile) {
    FocusTop();
    Dialogs.SetNextNewGroup("abc");
    QTest::keyClick(Window.get(), Qt::Key_H, Qt::ControlModifier);
    Settle();
    const fs::path renamed = Folder.path() / "abc.csr";
    EXPECT_TRUE(fs::exists(renamed));
    EXPECT_FALSE(fs::exists(ProjectFile));
    EXPECT_EQ(Engine->Project().FileName(), renamed.string());
    EXPECT_EQ(Tree()->model()->index(0, 0).data().toString(), Text("abc.csr"));
    EXPECT_EQ(Model().TrayIcon.Hint(), "abc");
}

TEST_F(ObjectEditingWindowTest,
       DeletingTheTopNodeAnsweredNoKeepsEverythingAndMarksTheProjectChanged) {
    FocusTop();
    const int objects = Objects();
    Engine->Project().SetChangeData(false);
    bool warned = false;
    OnModal<QMessageBox>([&](QMessageBox* box) {
        warned = box->text() == Text(kConfirmDeleteAll) && box->icon() == QMessageBox::Warning;
        box->button(QMessageBox::No)->click();
    });
    Boxes.SetNextAnswer(TMessageBoxes::TAnswer::Yes);
    QTest::keyClick(Tree(), Qt::Key_Delete);
    EXPECT_TRUE(warned);
    // Marked changed; the ring writes it next.
    EXPECT_TRUE(Engine->Project().ChangeData());
    Settle();
    EXPECT_EQ(Objects(), objects);
    EXPECT_FALSE(Model().Tree.Top()->Children().empty());
}

TEST_F(ObjectEditingWindowTest, PortsAndColoursOfTheSelectedGroupsObjects) {
    FocusTop();
    TTreeNode* group = Model().Tree.Top()->Children().front().get();
    Model().Tree.Select(group);
    Settle();
    Window->Render();
    const auto objects = group->List()->Snapshot();
    ASSERT_FALSE(objects.empty());
    Dialogs.SetNextChosenPort(40000);
    Window->findChild<QAction*>("SetUniverseInternPortAction")->trigger();
    uint16_t expected = 40000;
    for (const auto& object : objects) EXPECT_EQ(object->Port(), expected++);

    Settle();
    Model().Focus = TFocusedControl::ObjectTable;
    Window->findChild<QAction*>("SelectAllObjectsAction")->trigger();
    Dialogs.SetNextColor(65535);
    Window->findChild<QAction*>("ChangeBrushingAction")->trigger();
    for (const auto& object : objects) EXPECT_EQ(object->BrushingColor(), 65535);
    Window->findChild<QAction*>("RestoreBrushingAction")->trigger();
    for (const auto& object : objects) EXPECT_EQ(object->BrushingColor(), clWindow);

    EXPECT_FALSE(Engine->Project().SetAdminLevel(""));
    Boxes.SetNextAnswer(TMessageBoxes::TAnswer::Ok);
    Window->findChild<QAction*>("ChangeBrushingAction")->trigger();
    EXPECT_EQ(Boxes.Shown().back(), Text(kAccessRefusal));
}

TEST_F(ObjectEditingWindowTest, F2EditsCaptionsInPlaceInTheTreeAndTheTable) {
    FocusTop();
    TTreeNode* group = Model().Tree.Top()->Children().front().get();
    Model().Tree.Select(group);
    Settle();
    Window->Render();
    Tree()->setFocus();
    QTest::keyClick(Tree(), Qt::Key_F2);
    auto* editor = Tree()->findChild<QLineEdit*>();
    ASSERT_TRUE(editor);
    editor->setText(Text("Переименованная"));
    // The editor hands its text over once the event loop runs.
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return group->Text() == "Переименованная"; }, kWaitMs));

    Settle();
    auto* table = Window->findChild<QTableView*>("ListView1");
    std::shared_ptr<TTreeNodeData> object;
    for (size_t row = 0; row < Model().Table.Count() && !object; ++row) {
        if (Model().Table.Row(row).Kind != rkObject) continue;
        object = Model().Table.Row(row).Object();
        table->setCurrentIndex(table->model()->index(static_cast<int>(row), 2));
    }
    ASSERT_TRUE(object);
    table->setFocus();
    QTest::keyClick(table, Qt::Key_F2);
    editor = table->findChild<QLineEdit*>();
    ASSERT_TRUE(editor);
    editor->setText(Text("Узел учёта"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return object->Name() == "Узел учёта"; }, kWaitMs));
}

TEST_F(ObjectEditingWindowTest, NewGroupDialogScreenshots) {
    const char* folder = std::getenv("IDENTSRV_SCREENSHOTS");
    if (!folder) GTEST_SKIP() << "IDENTSRV_SCREENSHOTS names no folder";
    fs::create_directories(folder);
    const std::pair<TNewGroupForm, const char*> forms[] = {
        {TNewGroupForm::ForNewGroup(Model().Tree.Top(), kNewGroupName, true), "new-group"},
        {TNewGroupForm::ForRename(nullptr, "demo.csr", true), "new-group-rename"},
    };
    for (const auto& [form, name] : forms) {
        TNewGroupDialog dialog(form, Boxes, Window.get());
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        const fs::path file = fs::path(folder) / (std::string(name) + ".png");
        EXPECT_TRUE(dialog.grab().save(QString::fromStdString(file.string())));
    }
    bool saved = false;
    // The colour dialog is Qt's own, in Russian.
    ASSERT_TRUE(LoadQtTranslation(*QCoreApplication::instance()));
    saved = false;
    OnModal<QColorDialog>([&](QColorDialog* dialog) {
        const fs::path file = fs::path(folder) / "background-colour.png";
        saved = dialog->grab().save(QString::fromStdString(file.string()));
        dialog->reject();
    });
    EXPECT_FALSE(Dialogs.AskColor(65535));
    EXPECT_TRUE(saved);
}

}  // namespace
}  // namespace identsrv
