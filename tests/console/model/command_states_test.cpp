// The enabling rules of the console's commands: what the focus and the selected rows of the
// object table allow.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "console/model/CommandStates.h"
#include "project/ProjectFile.h"
#include "project/Settings.h"

namespace identsrv {
namespace {

class CommandStatesTest : public ::testing::Test {
  protected:
    // The level is given at the start, so that in the cases the focus and the rows alone decide.
    CommandStatesTest() { EXPECT_TRUE(Project.SetAdminLevel(kBuiltInAdminPassword)); }

    // The states are stored in the model and do not follow it by themselves, so they are computed
    // anew here after the caller has changed the focus, the rows or the level.
    bool Enabled(TCommand command) {
        ComputeCommandStates(Model, Project, smIdle, std::nullopt);
        return Model.Actions[command].Enabled;
    }

    TConsoleModel Model;
    TCSRProjectFile Project;
};

TEST_F(CommandStatesTest, RemoveNeedsTheTreeOrASelectedGroupOrObjectRowNotTheUpRow) {
    struct TCase {
        std::string What;
        TFocusedControl Focus;
        std::vector<std::pair<TRowKind, bool>> Rows;
        bool Enabled;
    };
    // One selected object or group row is enough, even beside the up row. The rows count while the
    // table has the focus: with the event log focused a selected object does not help, and with
    // the tree focused a selected up row does no harm.
    const TCase cases[] = {
        {"only the up row selected",
         TFocusedControl::ObjectTable,
         {{rkParent, true}, {rkObject, false}, {rkGroup, false}},
         false},
        {"nothing selected",
         TFocusedControl::ObjectTable,
         {{rkParent, false}, {rkObject, false}},
         false},
        {"an object row selected",
         TFocusedControl::ObjectTable,
         {{rkParent, false}, {rkObject, true}},
         true},
        {"a group row selected",
         TFocusedControl::ObjectTable,
         {{rkParent, false}, {rkGroup, true}},
         true},
        {"the up row and an object row selected",
         TFocusedControl::ObjectTable,
         {{rkParent, true}, {rkObject, true}},
         true},
        {"an object row selected, the table without the focus",
         TFocusedControl::EventLog,
         {{rkObject, true}},
         false},
        {"the tree focused", TFocusedControl::GroupTree, {{rkParent, true}}, true},
    };
    for (const TCase& c : cases) {
        // Removes the rows of the previous case together with their selection.
        Model.Table.Truncate(0);
        for (const auto& [kind, selected] : c.Rows) {
            Model.Table.Append().Kind = kind;
            Model.Table.SetSelected(Model.Table.Count() - 1, selected);
        }
        Model.Focus = c.Focus;
        EXPECT_EQ(Enabled(TCommand::RemoveSelect), c.Enabled) << c.What;
    }
    // The tree was just shown to enable the command, so the missing level is the sole reason for
    // the refusal here.
    Model.Focus = TFocusedControl::GroupTree;
    ASSERT_FALSE(Project.SetAdminLevel(""));
    EXPECT_FALSE(Enabled(TCommand::RemoveSelect)) << "without the administrator level";
}

}  // namespace
}  // namespace identsrv
