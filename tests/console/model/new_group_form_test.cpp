// The new-group dialog's form: what "Применить" does with the text typed, for a new group, a
// renamed group and an object.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/model/GroupTree.h"
#include "console/model/forms/NewGroupForm.h"
#include "registry/Registry.h"

namespace identsrv {
namespace {

TEST(NewGroupFormTest, ApplyTrimsRefusesBlankAndBackslashSilentlyAndDuplicatesWithTheMessage) {
    struct TCase {
        std::string Typed;
        TNewGroupForm::TCheck Expected;
        std::string Result;
    };
    const std::vector<TCase> cases{
        {"  Котельная \t", {true, {}}, "Котельная"},
        {"", {}, ""},
        {" \t\r\n", {}, ""},
        {"A\\B", {}, "A\\B"},
        {"\\", {}, "\\"},
        {"B", {false, TNewGroupForm::kDuplicateName}, "B"},
        {" B ", {false, TNewGroupForm::kDuplicateName}, "B"},
        {"b", {true, {}}, "b"},
        {"A/B", {true, {}}, "A/B"},
    };
    TNewGroupForm form;
    form.TakenNames = {"A", "B"};
    for (const TCase& c : cases) {
        form.Text = c.Typed;
        EXPECT_EQ(form.Validate(), c.Expected) << c.Typed;
        EXPECT_EQ(form.Result(), c.Result) << c.Typed;
    }
}

TEST(NewGroupFormTest, ANewGroupAvoidsTheParentsChildrenARenamedGroupItsSiblingsOnly) {
    const TRegistryLifetime registry;
    TGroupTree tree;
    TTreeNode* top = tree.AddTop("demo.csr");
    TTreeNode* a = tree.AddChild(top, "A");
    tree.AddChild(a, "Inner");
    tree.AddChild(top, "B");

    const TNewGroupForm added = TNewGroupForm::ForNewGroup(top, "Новая группа", true);
    EXPECT_EQ(added.Caption, "Создать новую группу объектов");
    EXPECT_EQ(added.Label, "Введите название новой группы объектов");
    EXPECT_EQ(added.Text, "Новая группа");
    EXPECT_TRUE(added.ApplyEnabled);
    EXPECT_EQ(added.TakenNames, (std::vector<std::string>{"A", "B"}));

    // A group may keep its own name or take one of its children's, not a sibling's.
    const TNewGroupForm renamed = TNewGroupForm::ForRename(a, "A", false);
    EXPECT_EQ(renamed.Caption, "Переименовать");
    EXPECT_EQ(renamed.Label, "");
    EXPECT_FALSE(renamed.ApplyEnabled);
    EXPECT_EQ(renamed.TakenNames, (std::vector<std::string>{"B"}));
    TNewGroupForm typed = renamed;
    for (const char* name : {"A", "Inner"}) {
        typed.Text = name;
        EXPECT_TRUE(typed.Validate().Accepted) << name;
    }
    typed.Text = "B";
    EXPECT_FALSE(typed.Validate().Accepted);

    EXPECT_TRUE(TNewGroupForm::ForRename(nullptr, "object", true).TakenNames.empty());
}

}  // namespace
}  // namespace identsrv
