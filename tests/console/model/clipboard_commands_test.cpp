// The clipboard commands without a window: what "Копировать в буфер" copies by the focused control
// and its selection, what "Вставить из буффера" pastes and says, where moving by a list of
// identifiers moves to, and the refusals without the administrator level.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "console/model/ConsoleCommands.h"
#include "project/FileString.h"
#include "project/ProjectFile.h"
#include "project/Settings.h"
#include "project/TransferText.h"
#include "tests/registry/object_test_support.h"
#include "tests/support/MemoryClipboard.h"

namespace identsrv {
namespace {

using TKind = TCommandReply::TKind;
using TObjects = std::vector<std::shared_ptr<TTreeNodeData>>;

// Copying, pasting and moving by identifiers all answer with this same reply when the level is
// missing.
const TCommandReply kRefused{TKind::Error, "В доступе отказано. У Вас нет прав администратора"};

// A tree of the top node, "Север" with its subgroup "Район" and "Юг", an object in each group, and
// a table of the tree view: the groups "Север" and "Юг", the object of "Юг", the parent row and
// the object of "Район".
class ClipboardCommandsTest : public test::RegistryTest {
  protected:
    // The nodes come first because Object takes its path and list from its node. The cases name
    // rows by index: 0 "Север", 1 "Юг", 2 B, 3 the parent row, 4 C. A has no row of its own, so
    // the table can give it through row 0 alone.
    ClipboardCommandsTest() {
        Top = Model.Tree.AddTop("проект.csr");
        North = Model.Tree.AddChild(Top, "Север");
        District = Model.Tree.AddChild(North, "Район");
        South = Model.Tree.AddChild(Top, "Юг");
        A = Object("a", North, "0,901", 6001);
        B = Object("b", South, "0,902", 6002);
        C = Object("c", District, "5001,903", 6003);
        AddRow(rkGroup, nullptr, North);
        AddRow(rkGroup, nullptr, South);
        AddRow(rkObject, B, nullptr);
        AddRow(rkParent, nullptr, Top);
        AddRow(rkObject, C, nullptr);
        Admin(true);
    }

    // The path is taken from the node as text, while SetList puts the object among the node's
    // members. Both are needed: messages show the path, and copying a group goes by its members.
    static std::shared_ptr<TTreeNodeData> Object(const std::string& name, TTreeNode* node,
                                                 const std::string& id, uint16_t port) {
        auto object = TTreeNodeData::Create();
        object->SetName(name);
        object->SetPath(node->GroupPath());
        object->ID().SetAsString(id);
        object->SetPort(port);
        object->SetList(node->List());
        return object;
    }
    // A group or parent row has a node and no object, an object row the reverse. The new row is
    // the last one, so its index is the count less one.
    void AddRow(TRowKind kind, const std::shared_ptr<TTreeNodeData>& object, TTreeNode* node) {
        Model.Table.Append();
        const size_t row = Model.Table.Count() - 1;
        Model.Table.SetData(row, object, node);
        Model.Table.Edit(row).Kind = kind;
    }
    // The focused control with the table's selected rows and the tree's selected node.
    struct TFocus {
        TFocusedControl Control;
        std::set<size_t> Rows;
        TTreeNode* Node;
    };
    // Sets or clears the selection of every row, so nothing selected by an earlier case remains. A
    // null Node leaves the tree without a selection.
    void Focus(const TFocus& focus) {
        for (size_t row = 0; row < Model.Table.Count(); ++row)
            Model.Table.SetSelected(row, focus.Rows.contains(row));
        Model.Tree.Select(focus.Node);
        Model.Focus = focus.Control;
    }
    // An empty password is refused by SetAdminLevel, and that refusal takes away the level held
    // before.
    void Admin(bool value) {
        EXPECT_EQ(Project.SetAdminLevel(value ? kBuiltInAdminPassword : ""), value);
    }
    // The expected text is made by the same writer as the records, so the tests compare which
    // objects are copied and in what order, not the format of a record.
    static std::string Records(const TObjects& objects) {
        return ObjectsTransferText(objects).Text();
    }
    static TLogRow LogRow(const std::string& time, const std::string& text, int image) {
        return {time, text, image, {}};
    }

    TCSRProjectFile Project;
    TConsoleModel Model;
    // Views needs Model, and Commands needs all three before it, so these members must stay in
    // this order.
    TConsoleViews Views{Model};
    TClipboardCommands Commands{Model, Project, Views};
    test::TMemoryClipboard Clipboard;
    TTreeNode* Top = nullptr;
    TTreeNode* North = nullptr;
    TTreeNode* District = nullptr;
    TTreeNode* South = nullptr;
    std::shared_ptr<TTreeNodeData> A, B, C;
};

TEST_F(ClipboardCommandsTest, CopyTakesTheRecordsOfTheFocusedTableOrTree) {
    struct TCase {
        const char* What;
        TFocus Focus;
        TObjects Expected;
    };
    // A group row gives its direct members, a tree node its subgroups as well: "Север" is A as row
    // 0 but A and C in the tree. For rows 0, 2 and 3 the result is A from the group, B from its
    // own row and nothing from the parent row.
    const TCase cases[] = {
        {"an object row", {TFocusedControl::ObjectTable, {2}, nullptr}, {B}},
        {"a group row: its direct members", {TFocusedControl::ObjectTable, {0}, nullptr}, {A}},
        {"the parent row adds nothing", {TFocusedControl::ObjectTable, {0, 2, 3}, nullptr}, {A, B}},
        {"rows in table order", {TFocusedControl::ObjectTable, {4, 2}, nullptr}, {B, C}},
        {"no row selected", {TFocusedControl::ObjectTable, {}, nullptr}, {}},
        {"the top node: every object", {TFocusedControl::GroupTree, {2}, Top}, {A, B, C}},
        {"a group with its subgroups", {TFocusedControl::GroupTree, {}, North}, {A, C}},
        {"a subgroup", {TFocusedControl::GroupTree, {}, District}, {C}},
    };
    for (const TCase& c : cases) {
        Focus(c.Focus);
        // The old text shows whether the clipboard was written at all: with no row selected it is
        // replaced by the text of an empty list, while a tree without a selected node leaves it
        // alone.
        Clipboard.Content = "прежнее";
        EXPECT_EQ(Commands.Copy(Clipboard, {}), TCommandReply{}) << c.What;
        EXPECT_EQ(Clipboard.Content, Records(c.Expected)) << c.What;
    }
    Model.Tree.Select(nullptr);
    Clipboard.Content = "прежнее";
    Commands.Copy(Clipboard, {});
    EXPECT_EQ(Clipboard.Content, "прежнее") << "a tree without a selected node copies nothing";
}

TEST_F(ClipboardCommandsTest, CopiedLogRowsCarryTheirSeparators) {
    // The row's image decides the mark in the copied line: liSent gives TX and liReceived gives
    // RX, while the error row has the time and the text alone.
    Model.FrameMonitor.Append(LogRow("10:00:00:001", "FD 08 1F ", liSent));
    Model.FrameMonitor.Append(LogRow("10:00:00:002", "FD 09 ", liReceived));
    Model.FrameMonitor.Append(LogRow("10:00:00:003", "Нет ответа", liError));
    for (int i = 0; i < 3; ++i)
        Model.EventLog.Append(LogRow("9:00:0" + std::to_string(i), "e", liInfo));
    struct TCase {
        const char* What;
        TFocusedControl Focus;
        std::vector<size_t> Rows;
        std::string Expected;
    };
    // The given indexes are put in order and repeats are dropped, so {2, 0, 2} copies rows 0 and
    // 2. Row 7 does not exist among the three event log rows and is passed over, leaving the line
    // of row 1.
    const TCase cases[] = {
        {"sent and received frames",
         TFocusedControl::FrameMonitor,
         {0, 1},
         "10:00:00:001\t TX\t FD 08 1F \r\n10:00:00:002\t RX\t FD 09 \r\n"},
        {"in list order, once each",
         TFocusedControl::FrameMonitor,
         {2, 0, 2},
         "10:00:00:001\t TX\t FD 08 1F \r\n10:00:00:003\t Нет ответа\r\n"},
        {"three event log rows, three lines",
         TFocusedControl::EventLog,
         {0, 1, 2},
         "9:00:00\t e\r\n9:00:01\t e\r\n9:00:02\t e\r\n"},
        {"no row selected: an empty text", TFocusedControl::ModemLog, {}, ""},
        {"a row that is gone", TFocusedControl::EventLog, {1, 7}, "9:00:01\t e\r\n"},
    };
    for (const TCase& c : cases) {
        Model.Focus = c.Focus;
        Clipboard.Content = "прежнее";
        // A text selection is handed over as well, to show that with a log list focused the rows
        // are copied and the text is ignored.
        EXPECT_EQ(Commands.Copy(Clipboard, {c.Rows, "выделение"}), TCommandReply{}) << c.What;
        EXPECT_EQ(Clipboard.Content, c.Expected) << c.What;
    }
}

TEST_F(ClipboardCommandsTest, CopyOfATextSelectionAndTheRefusals) {
    Model.Focus = TFocusedControl::Other;
    Clipboard.Content = "прежнее";
    // Without a focused table, tree or log the second part of the selection counts: a text
    // replaces the clipboard, and nullopt means there is nothing to copy.
    EXPECT_EQ(Commands.Copy(Clipboard, {{}, "FD 08"}), TCommandReply{});
    EXPECT_EQ(Clipboard.Content, "FD 08");
    EXPECT_EQ(Commands.Copy(Clipboard, {{}, std::nullopt}), TCommandReply{});
    EXPECT_EQ(Clipboard.Content, "FD 08") << "no edit line nor text has the focus";

    Model.Focus = TFocusedControl::GroupTree;
    Model.Tree.Select(Top);
    // A clipboard that fails must end in an error reply, not in an exception that leaves Copy.
    Clipboard.Broken = true;
    EXPECT_EQ(Commands.Copy(Clipboard, {}),
              (TCommandReply{TKind::Error, "Can't copy to clipboard "}));
    Clipboard.Broken = false;

    Admin(false);
    EXPECT_EQ(Commands.Copy(Clipboard, {}), kRefused);
    EXPECT_EQ(Clipboard.Content, "FD 08");
    int pastedIntoLine = 0;
    Clipboard.Content = Records({A});
    EXPECT_EQ(Commands.Paste(Clipboard, [&] { ++pastedIntoLine; }),
              std::vector<TCommandReply>{kRefused});
    // The level is needed for the edit line too: the callback must not run, which the counter
    // below confirms.
    Model.Focus = TFocusedControl::Other;
    EXPECT_EQ(Commands.Paste(Clipboard, [&] { ++pastedIntoLine; }),
              std::vector<TCommandReply>{kRefused});
    EXPECT_EQ(pastedIntoLine, 0);
    EXPECT_EQ(Commands.MoveByIdList(Clipboard), kRefused);
    EXPECT_EQ(AllObjects()->Count(), 3);
    EXPECT_FALSE(Project.ChangeData());
}

TEST_F(ClipboardCommandsTest, PasteTwiceReportsTheSecondCopiesAsExisting) {
    // Both objects are made just to get their records and are destroyed again, so the clipboard
    // describes objects the registry no longer has.
    const auto d = Object("d", South, "0,904", 6004);
    const auto e = Object("e", District, "0,905", 6005);
    Clipboard.Content = Records({d, e});
    d->Destroy();
    e->Destroy();
    Model.Focus = TFocusedControl::ObjectTable;
    // Drops what the preparation posted, so that the lbInfo entries counted below come from
    // pasting.
    LogBox->Forget();

    // The callback is the paste into an edit line. It must not be called while the table or the
    // tree has the focus, so here it fails the test.
    const std::vector<TCommandReply> first = Commands.Paste(Clipboard, [] { FAIL(); });
    EXPECT_EQ(first,
              (std::vector<TCommandReply>{{TKind::Inform, "Копировано из буфера 2 объектов"}}));
    EXPECT_EQ(AllObjects()->Count(), 5);
    EXPECT_TRUE(Project.ChangeData());
    EXPECT_EQ(LogBox->Count(lbInfo), 0u);

    Model.Focus = TFocusedControl::GroupTree;
    const std::vector<TCommandReply> second = Commands.Paste(Clipboard, [] { FAIL(); });
    // The existing copies are not an error of the command: the reply counts 0 objects, and the
    // reason for each one goes to the log box.
    EXPECT_EQ(second,
              (std::vector<TCommandReply>{{TKind::Inform, "Копировано из буфера 0 объектов"}}));
    EXPECT_EQ(AllObjects()->Count(), 5);
    const auto reported = LogBox->OfType(lbInfo);
    ASSERT_EQ(reported.size(), 2u);
    // The message holds the path and the second part of the identifier, so "0,904" is reported as
    // 904.
    EXPECT_EQ(reported[0].Text,
              "Копируемый объект \"\\\\Юг\\d\" с идентификатором 904 уже существует. Исключён!");
    EXPECT_EQ(reported[1].Text,
              "Копируемый объект \"\\\\Север\\Район\\e\" с идентификатором 905 "
              "уже существует. Исключён!");
}

TEST_F(ClipboardCommandsTest, PasteOfTextThatIsNoRecordsSaysWhyAndHowMany) {
    Model.Focus = TFocusedControl::ObjectTable;
    const auto d = Object("d", South, "0,904", 6004);
    const std::string record = Records({d});
    d->Destroy();
    struct TCase {
        const char* What;
        std::string Text;
        std::vector<TCommandReply> Expected;
    };
    // 50,000,000 bytes exceed the limit of 32 MiB, which is 33,554,432, so the text is refused
    // with a reason. In the last case both records describe the same object, so one can be added
    // at most; the empty line adds its error ahead of the count.
    const TCase cases[] = {
        {"ordinary text", "просто текст", {{TKind::Inform, "Копировано из буфера 0 объектов"}}},
        {"50 MB",
         std::string(50'000'000, 'x'),
         {{TKind::Error, "текст в буфере обмена больше 32 МиБ"},
          {TKind::Inform, "Копировано из буфера 0 объектов"}}},
        {"a record, an empty line and another",
         record + "\r\n" + record,
         {{TKind::Error, "строка без полей"}, {TKind::Inform, "Копировано из буфера 1 объектов"}}},
    };
    for (const TCase& c : cases) {
        Clipboard.Content = c.Text;
        EXPECT_EQ(Commands.Paste(Clipboard, [] { FAIL(); }), c.Expected) << c.What;
    }
    // The three objects of the fixture and the one added by the last case.
    EXPECT_EQ(AllObjects()->Count(), 4);
}

TEST_F(ClipboardCommandsTest, PasteWithoutTheTableOrTreeGoesToTheEditLine) {
    for (const TFocusedControl focus :
         {TFocusedControl::Other, TFocusedControl::EventLog, TFocusedControl::None}) {
        Model.Focus = focus;
        Clipboard.Content = Records({A});
        int pasted = 0;
        // No reply comes back here: the callback does the pasting, and it must run exactly once
        // even though the clipboard holds a valid record.
        EXPECT_TRUE(Commands.Paste(Clipboard, [&] { ++pasted; }).empty());
        EXPECT_EQ(pasted, 1);
    }
    EXPECT_EQ(AllObjects()->Count(), 3);
}

TEST_F(ClipboardCommandsTest, MoveByIdListMovesIntoTheFocusedGroup) {
    struct TCase {
        const char* What;
        TFocus Focus;
        TTreeNode* Target;  // null: nothing moves
    };
    // The focused control decides and the other one's selection is ignored: row 0 moves into
    // "Север" although the tree has "Юг" selected. Of rows 4 and 2 the first in table order
    // counts, and row 2 is B, so the target is "Юг".
    const TCase cases[] = {
        {"the tree's selected node", {TFocusedControl::GroupTree, {2}, District}, District},
        {"the table's group row", {TFocusedControl::ObjectTable, {0}, South}, North},
        {"the group of the table's object row", {TFocusedControl::ObjectTable, {4, 2}, Top}, South},
        {"the parent row", {TFocusedControl::ObjectTable, {3}, Top}, nullptr},
        {"no row selected", {TFocusedControl::ObjectTable, {}, Top}, nullptr},
        {"the tree without a selected node", {TFocusedControl::GroupTree, {0}, nullptr}, nullptr},
        {"a log list", {TFocusedControl::EventLog, {0}, Top}, nullptr},
    };
    // Lines are compared with the second part of the identifier: 901 is A and 903 is C. The space
    // before 902 keeps that line from matching B.
    Clipboard.Content = "901\r\n903\r\n 902";
    for (const TCase& c : cases) {
        // A and C go back to the top group before every case, so a move made by the previous case
        // cannot pass for one made by this case.
        A->SetList(Top->List());
        C->SetList(Top->List());
        Focus(c.Focus);
        EXPECT_EQ(Commands.MoveByIdList(Clipboard), TCommandReply{}) << c.What;
        TTreeNode* const expected = c.Target ? c.Target : Top;
        EXPECT_EQ(A->List(), expected->List()) << c.What;
        EXPECT_EQ(C->List(), expected->List()) << c.What;
        EXPECT_EQ(B->List(), South->List()) << c.What << ": lines are not trimmed";
    }
    EXPECT_FALSE(Project.ChangeData());

    Model.Focus = TFocusedControl::GroupTree;
    Model.Tree.Select(North);
    // Five bytes over the limit. The first line alone would move A, but the size is checked for
    // the whole text before any line is used.
    Clipboard.Content = "901\r\n" + std::string(TTNDFileString::kMaxClipboardTextSize, '9');
    const TCommandReply refused = Commands.MoveByIdList(Clipboard);
    EXPECT_EQ(refused, (TCommandReply{TKind::Error, "текст в буфере обмена больше 32 МиБ"}));
    EXPECT_EQ(A->List(), Top->List()) << "nothing moves";
}

}  // namespace
}  // namespace identsrv
