#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "project/FileString.h"
#include "project/PasswordStore.h"
#include "project/ProjectFile.h"
#include "project/TransferText.h"
#include "tests/registry/object_test_support.h"
#include "tests/support/MemoryClipboard.h"

namespace identsrv {
namespace {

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

    test::TMemoryClipboard Clipboard;
};

TEST_F(TransferTextTest, GroupCopyTakesSubgroupsAndPasteRecreatesThePaths) {
    Object("a", "\\\\Север\\", "0,1001", 6001);
    Object("b", "\\\\Юг\\", "0,1002", 6002);
    Object("c", "\\\\Север\\Район\\", "0,1003", 6003);
    CopyGroupToClipboard("\\\\Север\\", Clipboard);
    EXPECT_EQ(std::count(Clipboard.Content.begin(), Clipboard.Content.end(), '\n'), 2);
    EXPECT_TRUE(Clipboard.Content.ends_with("\r\n"));

    ResetRegistry();
    TCSRProjectFile project;
    EXPECT_EQ(PasteObjectsFromClipboard(Clipboard, &project).Count, 2);
    EXPECT_EQ(Names(), (std::vector<std::string>{"\\\\Север\\a", "\\\\Север\\Район\\c"}));
    EXPECT_TRUE(project.ChangeData());
    EXPECT_EQ(LogBox->Count(lbProjectChanged), 1u);

    CopyGroupToClipboard(kTopGroupPath, Clipboard);
    EXPECT_EQ(std::count(Clipboard.Content.begin(), Clipboard.Content.end(), '\n'), 2);
}

TEST_F(TransferTextTest, PastingTwiceLeavesOutExistingIdentifiers) {
    const auto bound = Object("bound", "\\\\G\\", "5001,777", 6001);
    Object("free", "\\\\G\\", "0,777", 6002);
    Object("none", "\\\\G\\", "4200000000", 6003);
    CopyObjectsToClipboard(AllObjects()->Snapshot(), Clipboard);
    TCSRProjectFile project;
    LogBox->Forget();

    EXPECT_EQ(PasteObjectsFromClipboard(Clipboard, &project).Count, 1);
    const auto info = LogBox->OfType(lbInfo);
    ASSERT_EQ(info.size(), 3u);
    EXPECT_EQ(info[0].Text,
              "Копируемый объект \"\\\\G\\bound\" с идентификатором 777 уже существует. Исключён!");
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
    const int firstFree = FreePortList(std::nullopt).GetValue(0);
    Clipboard.Content = "Object,x,\\\\G\\,4200000000,111111,0," + std::to_string(firstFree) +
                        ",,,0\r\nObject,y,\\\\G\\,4200000000,111111,0,6001,,,0\r\n";
    EXPECT_EQ(PasteObjectsFromClipboard(Clipboard, nullptr).Count, 2);
    std::set<uint16_t> ports;
    for (const auto& object : AllObjects()->Snapshot()) ports.insert(object->Port());
    EXPECT_EQ(ports.size(), 3u);
}

TEST_F(TransferTextTest, OrdinaryTextPastesNothing) {
    Clipboard.Content = "просто текст, не объекты";
    TCSRProjectFile project;
    const TPasteResult result = PasteObjectsFromClipboard(Clipboard, &project);
    EXPECT_EQ(result.Count, 0);
    EXPECT_EQ(result.Error, "");
    EXPECT_EQ(AllObjects()->Count(), 0);
    EXPECT_FALSE(project.ChangeData());
}

TEST_F(TransferTextTest, EmptyLineStopsThePasteWithAnErrorKeepingEarlierObjects) {
    Clipboard.Content =
        "Object,x,\\\\G\\,1,111111,0,6001,,,0\r\n\r\nObject,y,\\\\G\\,2,1,0,6002,,,0";
    TCSRProjectFile project;
    const TPasteResult result = PasteObjectsFromClipboard(Clipboard, &project);
    EXPECT_EQ(result.Count, 1);
    EXPECT_EQ(result.Error, "строка без полей");
    EXPECT_EQ(Names(), std::vector<std::string>{"\\\\G\\x"});
    EXPECT_TRUE(project.ChangeData());
}

// Text that no copy of objects makes: a paste takes the records before it and says what stopped
// it; what is too much to be a transfer text is not read at all, and nothing is lost.
TEST_F(TransferTextTest, PasteOfTextThatIsNoTransferText) {
    const std::string record = "Object,x,\\\\G\\,1,111111,0,6001,,,0\r\n";
    std::string binary(4096, '\0');
    for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 7919 % 256);
    struct TCase {
        const char* Name;
        std::string Text;
        int Count;
        std::string Error;
    };
    const TCase cases[] = {
        {"binary", binary, 0, "строка без полей"},
        {"a record after binary", binary + "\r\n" + record, 0, "строка без полей"},
        {"binary after a record", record + binary, 1, "строка без полей"},
        {"prose", "Объекты:\r\n" + record, 0, ""},
        {"another program's records", "Object,a,b\r\n" + record, 0,
         "запись Object: 3 полей вместо 13"},
        {"records with the line breaks of another system",
         "Object,x,\\\\G\\,1,111111,0,6001,,,0\nObject,y,\\\\G\\,2,111111,0,6002,,,0\n", 0,
         "запись Object, поле 10: \"Object\" не является датой и временем"},
        {"one line of 2 MiB", record + std::string(2 << 20, 'O') + "\r\n" + record, 1,
         "строка длиннее 1 МиБ"},
        {"50 MB", std::string(50'000'000, 'x'), 0, "текст в буфере обмена больше 32 МиБ"},
    };
    for (const TCase& c : cases) {
        ResetRegistry();
        TCSRProjectFile project;
        Clipboard.Content = c.Text;
        const TPasteResult result = PasteObjectsFromClipboard(Clipboard, &project);
        EXPECT_EQ(result.Count, c.Count) << c.Name;
        EXPECT_EQ(result.Error, c.Error) << c.Name;
        EXPECT_EQ(AllObjects()->Count(), c.Count) << c.Name;
        EXPECT_EQ(project.ChangeData(), c.Count > 0) << c.Name;
        EXPECT_EQ(Clipboard.Content, c.Text) << c.Name;
    }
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
    MoveObjectsByIdList(Clipboard, nullptr);

    Clipboard.Content = "111\r\n" + std::string(TTNDFileString::kMaxClipboardTextSize, '1');
    const auto other = TTreeNodeDataList::Create();
    EXPECT_THROW(MoveObjectsByIdList(Clipboard, other), TRecordError);
    EXPECT_EQ(a->List(), target) << "a text too long to read moves nothing";
}

}  // namespace
}  // namespace identsrv
