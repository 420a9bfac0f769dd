/*
 * Copies objects to a clipboard as lines of record text, pastes them back and moves objects by a
 * list of identifiers. The clipboard is a string in memory, so a test can read what a copy wrote
 * or put its own text there before a paste. Pasted objects join the registry shared with the
 * objects a test creates, and this is where clashes of identifiers and ports come from. The
 * results show in the registry, the log and the changed mark of the project.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "project/FileString.h"
#include "project/PasswordStore.h"
#include "project/ProjectFile.h"
#include "project/TransferText.h"
#include "tests/registry/object_test_support.h"

namespace identsrv {
namespace {

// With Broken set, writing throws before Content is touched, so the previous text stays.
class MemoryClipboard : public TClipboard {
  public:
    std::string Text() override { return Content; }
    void SetText(std::string_view text) override {
        if (Broken) throw std::runtime_error("clipboard busy");
        Content = text;
    }
    std::string Content;
    bool Broken = false;
};

class TransferTextTest : public test::RegistryTest {
  protected:
    // The registry keeps the object, so callers may ignore the result.
    static std::shared_ptr<TTreeNodeData> Object(const std::string& name, const std::string& path,
                                                 const std::string& id, uint16_t port) {
        auto object = TTreeNodeData::Create();
        object->SetName(name);
        object->SetPath(path);
        object->ID().SetAsString(id);
        object->SetPort(port);
        return object;
    }
    static std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (const auto& object : AllObjects()->Snapshot())
            names.push_back(object->FullPathAndName());
        return names;
    }

    MemoryClipboard Clipboard;
};

TEST_F(TransferTextTest, GroupCopyTakesSubgroupsAndPasteRecreatesThePaths) {
    Object("a", "\\\\Север\\", "0,1001", 6001);
    Object("b", "\\\\Юг\\", "0,1002", 6002);
    Object("c", "\\\\Север\\Район\\", "0,1003", 6003);
    CopyGroupToClipboard("\\\\Север\\", Clipboard);
    EXPECT_EQ(std::count(Clipboard.Content.begin(), Clipboard.Content.end(), '\n'), 2);
    EXPECT_TRUE(Clipboard.Content.ends_with("\r\n"));

    // With the originals still registered, the paste would leave them out as duplicates.
    ResetRegistry();
    TCSRProjectFile project;
    EXPECT_EQ(PasteObjectsFromClipboard(Clipboard, &project), 2);
    EXPECT_EQ(Names(), (std::vector<std::string>{"\\\\Север\\a", "\\\\Север\\Район\\c"}));
    EXPECT_TRUE(project.ChangeData());
    // One entry for the whole paste, although it added two objects.
    EXPECT_EQ(LogBox->Count(lbProjectChanged), 1u);

    // The top group takes in every path, so both pasted objects are copied; b went with the reset.
    CopyGroupToClipboard(kTopGroupPath, Clipboard);
    EXPECT_EQ(std::count(Clipboard.Content.begin(), Clipboard.Content.end(), '\n'), 2);
}

// The originals stay registered while their own copy is pasted. "5001,777" and "0,777" both count
// as identifier 777 and are left out, whereas 4200000000 is accepted again although an object has
// it. That copy cannot keep port 6003, which its original holds, and gets another.
TEST_F(TransferTextTest, PastingTwiceLeavesOutExistingIdentifiers) {
    const auto bound = Object("bound", "\\\\G\\", "5001,777", 6001);
    Object("free", "\\\\G\\", "0,777", 6002);
    Object("none", "\\\\G\\", "4200000000", 6003);
    CopyObjectsToClipboard(AllObjects()->Snapshot(), Clipboard);
    TCSRProjectFile project;
    // Drops earlier entries, so the indexes below count only what the paste logs.
    LogBox->Forget();

    EXPECT_EQ(PasteObjectsFromClipboard(Clipboard, &project), 1);
    const auto info = LogBox->OfType(lbInfo);
    ASSERT_EQ(info.size(), 3u);
    EXPECT_EQ(info[0].Text,
              "Копируемый объект \"\\\\G\\bound\" с идентификатором 777 уже существует. Исключён!");
    // The entry for an excluded record points to the object already there; the one for a changed
    // port points to the new object.
    EXPECT_EQ(info[0].Address(), bound.get());
    EXPECT_EQ(info[1].Text,
              "Копируемый объект \"\\\\G\\free\" с идентификатором 777 уже существует. Исключён!");
    ASSERT_EQ(AllObjects()->Count(), 4);
    const auto pasted = AllObjects()->Items(3);
    EXPECT_EQ(pasted->Name(), "none");
    EXPECT_NE(pasted->Port(), 6003);
    EXPECT_EQ(info[2].Text, "В копируемом объекте \"\\\\G\\none\" внутренний порт заменен на " +
                                std::to_string(pasted->Port()) + ".");
    EXPECT_EQ(info[2].Address(), pasted.get());
    EXPECT_EQ(PastedMessage(1), "Копировано из буфера 1 объектов");
}

TEST_F(TransferTextTest, PastedPortsNeverClashWithEachOther) {
    // The first free port is taken by a pasted object before a later one needs a new port.
    Object("old", "\\\\G\\", "4200000000", 6001);
    // Taken after "old" has its port. Record x claims this free port and keeps it, then y asks for
    // 6001, which "old" holds. A list of free ports made once before the paste would offer y the
    // port that x has just taken.
    const int firstFree = FreePortList(std::nullopt).GetValue(0);
    Clipboard.Content = "Object,x,\\\\G\\,4200000000,111111,0," + std::to_string(firstFree) +
                        ",,,0\r\nObject,y,\\\\G\\,4200000000,111111,0,6001,,,0\r\n";
    EXPECT_EQ(PasteObjectsFromClipboard(Clipboard, nullptr), 2);
    std::set<uint16_t> ports;
    for (const auto& object : AllObjects()->Snapshot()) ports.insert(object->Port());
    EXPECT_EQ(ports.size(), 3u);
}

TEST_F(TransferTextTest, OrdinaryTextPastesNothing) {
    Clipboard.Content = "просто текст, не объекты";
    TCSRProjectFile project;
    EXPECT_EQ(PasteObjectsFromClipboard(Clipboard, &project), 0);
    EXPECT_EQ(AllObjects()->Count(), 0);
    EXPECT_FALSE(project.ChangeData());
}

// Nothing is rolled back: x is already registered when the empty line raises the error, and y is
// never reached. The project must still be marked as changed, or x could be lost without being
// saved.
TEST_F(TransferTextTest, EmptyLineStopsThePasteWithAnErrorKeepingEarlierObjects) {
    Clipboard.Content =
        "Object,x,\\\\G\\,1,111111,0,6001,,,0\r\n\r\nObject,y,\\\\G\\,2,1,0,6002,,,0";
    TCSRProjectFile project;
    EXPECT_THROW(PasteObjectsFromClipboard(Clipboard, &project), TRecordError);
    EXPECT_EQ(Names(), std::vector<std::string>{"\\\\G\\x"});
    EXPECT_TRUE(project.ChangeData());
}

// The error of the clipboard itself must arrive as a TClipboardError with its own text, which ends
// in a space.
TEST_F(TransferTextTest, ClipboardThatCannotBeWritten) {
    Object("a", "\\\\G\\", "1", 1);
    Clipboard.Broken = true;
    try {
        CopyObjectsToClipboard(AllObjects()->Snapshot(), Clipboard);
        FAIL() << "no error";
    } catch (const TClipboardError& e) {
        EXPECT_EQ(std::string(e.what()), "Can't copy to clipboard ");
    }
}

// One line can move several objects: 111 matches both "0,111" and "5001,111". The last line counts
// without a line break after it.
TEST_F(TransferTextTest, MoveByIdentifierListMovesEveryMatch) {
    const auto target = TTreeNodeDataList::Create();
    const auto a = Object("a", "\\\\G\\", "0,111", 1);
    const auto b = Object("b", "\\\\G\\", "5001,111", 2);
    const auto c = Object("c", "\\\\G\\", "0,222", 3);
    const auto d = Object("d", "\\\\G\\", "0,333", 4);
    Clipboard.Content = "111\r\n 333\r\n222";
    MoveObjectsByIdList(Clipboard, target);
    EXPECT_EQ(a->List(), target);
    EXPECT_EQ(b->List(), target);
    EXPECT_EQ(c->List(), target);
    EXPECT_NE(d->List(), target);  // lines are not trimmed
    // With no target list the call only has to return.
    MoveObjectsByIdList(Clipboard, nullptr);
}

}  // namespace
}  // namespace identsrv
