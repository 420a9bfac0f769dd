// Replies to queries: phone numbers, model, version, base station and meter data into the phone
// book and the comment; group configuration's names and query items.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/model/ObjectTable.h"
#include "events/GroupObjConfig.h"
#include "events/ReplyProcessing.h"
#include "tests/events/pipeline_test_support.h"

namespace identsrv {
namespace {

// Appends the Modbus CRC-16 that a device reply must end with. ApplyQueryReply passes over an
// element whose checksum is wrong, so the cases build their valid elements with this.
std::string Signed(const std::string& bytes) {
    return AppendCheckSum(bytes, ctsCrc16Modbus);
}

class ReplyProcessingTest : public test::RingTest {
  protected:
    // Declared before Replies, which is built on it. Replies reads it at each call: the comment
    // test sets CommentTemplate and ClearComment after construction and expects them to take
    // effect.
    TGroupObjConfig Config;
    TReplyProcessing Replies{Config};
};

TEST_F(ReplyProcessingTest, QueryReplyFillsPhonesAndTexts) {
    struct TCase {
        std::string Name;
        std::vector<std::string> Elements;
        std::string Phone0;
        std::string Phone1;
        std::string Info;
        std::string Meter;
    };
    const std::string open = Signed("\xFD\x01");
    const std::vector<TCase> cases{
        {"phones",
         {open,
          Signed("\xFD"
                 "0123"),
          Signed("\xFD"
                 "4567")},
         "0123",
         "4567",
         "",
         ""},
        {"short reply advances the count",
         {open, Signed("\xFD\x01"),
          Signed("\xFD"
                 "4567")},
         "",
         "4567",
         "",
         ""},
        {"wrong checksum is passed over",
         {open,
          "\xFD"
          "0123\x00\x00",
          Signed("\xFD"
                 "4567")},
         "4567",
         "",
         "",
         ""},
        {"a number with a line break or a NUL inside is not taken",
         {open,
          Signed("\xFD"
                 "1\r\n.\r\n200"),
          Signed(std::string("\xFD"
                             "45\00067",
                             6))},
         "",
         "",
         "",
         ""},
        {"model and version",
         {open, Signed("\xFD\x01"), Signed("\xFD\x01"), test::IdentificationReply(1, 7, 0x20),
          Signed(std::string("\xFD\x01\x02\x0A\x00", 5))},
         "",
         "",
         "???????????V01.02.0A; ",
         ""},
        {"base station",
         {open, Signed("\xFD\x01"), Signed("\xFD\x01"), Signed("\xFD\x01"), Signed("\xFD\x01"),
          Signed("\xFD"
                 "BS-17")},
         "",
         "",
         "'BS-17';",
         ""},
        {"a base station whose name breaks lines is written visibly",
         {open, Signed("\xFD\x01"), Signed("\xFD\x01"), Signed("\xFD\x01"), Signed("\xFD\x01"),
          Signed("\xFD"
                 "BS\r\n.\r\n17")},
         "",
         "",
         "'BS\\x0D\\x0A.\\x0D\\x0A17';",
         ""},
        {"meter address and version",
         {Signed(std::string("\x05\x00", 2)), Signed(std::string("\x05\x01\x02\x0A", 4))},
         "",
         "",
         "",
         "V01.02.0A 'Адр=5'"},
        {"meter version without address",
         {Signed(std::string("\x05\x01\x01", 3)), Signed(std::string("\x05\x01\x02\x0A", 4))},
         "",
         "",
         "",
         "V01.02.0A"},
    };
    for (const TCase& c : cases) {
        const auto object = AddObject(c.Name);
        std::string info;
        std::string meter;
        Replies.ApplyQueryReply(*object, test::Reply(c.Elements), info, meter);
        EXPECT_EQ(object->PhoneBook().Phone0(), c.Phone0) << c.Name;
        EXPECT_EQ(object->PhoneBook().Phone1(), c.Phone1) << c.Name;
        EXPECT_EQ(info, c.Info) << c.Name;
        EXPECT_EQ(meter, c.Meter) << c.Name;
    }
}

TEST_F(ReplyProcessingTest, IncompleteReplyChangesNothing) {
    const auto object = AddObject("Объект");
    std::string info;
    std::string meter;
    // Whole, this frame would set the first phone to 0123, as in the phones case above.
    const std::string frame = test::Reply({Signed("\xFD\x01"), Signed("\xFD"
                                                                      "0123")});
    // Without its last three bytes the frame has lost its end, and none of its elements may be
    // applied, not even those that arrived complete.
    Replies.ApplyQueryReply(*object, frame.substr(0, frame.size() - 3), info, meter);
    EXPECT_EQ(object->PhoneBook().Phone0(), "");
    EXPECT_EQ(info, "");
}

// The comment is comma text. The template and the texts found form one item, quoted because it
// contains a blank, and it is added after the old items. Old items that are empty or blank are
// dropped, so no stray comma stays in front: the old text \" \", gives the new item alone.
TEST_F(ReplyProcessingTest, CommentIsExtendedOrReplaced) {
    struct TCase {
        std::string Old;
        bool Clear;
        std::string Expected;
    };
    Config.CommentTemplate = "Котельная ";
    const std::vector<TCase> cases{
        {"", false, "\"Котельная V1\""},       {"ABC", false, "ABC,\"Котельная V1\""},
        {"\" \",", false, "\"Котельная V1\""}, {"\"\"", false, "\"Котельная V1\""},
        {"\" \"", false, "\"Котельная V1\""},  {"ABC", true, "\"Котельная V1\""},
    };
    for (const TCase& c : cases) {
        // Set for each case because Config is shared by them all; with it on, ABC is replaced
        // instead of extended.
        Config.ClearComment = c.Clear;
        EXPECT_EQ(Replies.NewComment(c.Old, "V1", ""), c.Expected) << c.Old;
    }
}

// The sending side of the place rule that ApplyQueryReply relies on: a query that is switched off
// leaves a filler, so that later replies keep their places. With the phones alone, three fillers
// stand for identification, version and base station. With the meter alone, five fillers come
// before its two queries and no channel is opened. With nothing to ask the list is empty.
TEST(GroupObjConfigItems, QueriesKeepTheirPositions) {
    TGroupObjConfig config;
    const std::string filler(device::kFiller);
    struct TCase {
        bool Phones, Model, Base, Meter;
        std::vector<std::string> Expected;
    };
    const std::vector<TCase> cases{
        {false, false, false, false, {}},
        {false,
         false,
         false,
         true,
         {filler, filler, filler, filler, filler, std::string(device::kMeterAddress),
          std::string(device::kMeterVersion)}},
        {true,
         false,
         false,
         false,
         {OpenChannelPacket("123456"), std::string(device::kFirstPhone),
          std::string(device::kSecondPhone), filler, filler, filler}},
        {false,
         true,
         true,
         false,
         {OpenChannelPacket("123456"), filler, filler, std::string(device::kIdentificationRequest),
          std::string(device::kVersion), std::string(device::kBaseStation)}},
    };
    for (const TCase& c : cases) {
        config.QueryPhones = c.Phones;
        config.QueryModelAndVersion = c.Model;
        config.QueryBaseStation = c.Base;
        config.QueryMeter = c.Meter;
        EXPECT_EQ(config.QueryItems("123456"), c.Expected);
    }
    // The numbers go out in reverse order, each with its decimal digits as hexadecimal ones: 9, 5,
    // 30 becomes the bytes 30 05 09. The second packet has a zero byte, hence the explicit length
    // 6.
    EXPECT_EQ(MeterClockPacket(9, 5, 30), Signed("\xFE\x03\x0D\x30\x05\x09"));
    EXPECT_EQ(MeterClockPacket(23, 59, 0), Signed(std::string("\xFE\x03\x0D\x00\x59\x23", 6)));

    // The last case left QueryMeter off, so both flags are raised first to show that
    // SetChangeComment(false) clears them.
    config.QueryMeter = true;
    config.ClearComment = true;
    config.SetChangeComment(false);
    EXPECT_FALSE(config.QueryMeter);
    EXPECT_FALSE(config.ClearComment);
}

TEST_F(ReplyProcessingTest, RenamingNumbersTheSelectedObjectRowsInTableOrder) {
    struct TCase {
        std::string Template;
        std::string First;
        std::vector<std::string> Names;
        bool Changed;
    };
    // The first number's text sets the least width: 007 is followed by 008, and 98 runs on through
    // 99 to 100. An empty first number starts at 0001. An empty template renames nothing and
    // leaves the project unchanged.
    const std::vector<TCase> cases{
        {"Obj-", "1", {"Obj-1", "Obj-2", "Obj-3"}, true},
        {"Obj-", "", {"Obj-0001", "Obj-0002", "Obj-0003"}, true},
        {"Obj-", "007", {"Obj-007", "Obj-008", "Obj-009"}, true},
        {"Obj-", "98", {"Obj-98", "Obj-99", "Obj-100"}, true},
        {"", "1", {"А", "Б", "В"}, false},
    };
    for (const TCase& c : cases) {
        std::vector<std::shared_ptr<TTreeNodeData>> objects;
        TObjectTable table;
        // The row named skip is the third of four and not selected. It must keep its name and use
        // up no number, so the object after it gets the third number.
        for (const char* name : {"А", "Б", "skip", "В"}) {
            objects.push_back(AddObject(name));
            TTableRow& row = table.Append();
            row.Kind = rkObject;
            table.SetData(table.Count() - 1, objects.back(), nullptr);
            table.SetSelected(table.Count() - 1, std::string(name) != "skip");
        }
        Model.Tree.Top();
        // A selected group row has no object behind it. Apply has to pass over it without counting
        // it.
        TTableRow& group = table.Append();
        group.Kind = rkGroup;
        table.SetData(table.Count() - 1, nullptr, Model.Tree.Top());
        table.SetSelected(table.Count() - 1, true);

        // A new project for each case, so that ChangeData tells only what this Apply did.
        TCSRProjectFile project;
        TUserDataMessenger messenger;
        Config.NameTemplate = c.Template;
        Config.FirstNumber = c.First;
        Config.Apply(table, messenger, project);
        EXPECT_EQ(
            (std::vector<std::string>{objects[0]->Name(), objects[1]->Name(), objects[3]->Name()}),
            c.Names);
        EXPECT_EQ(objects[2]->Name(), "skip");
        EXPECT_EQ(project.ChangeData(), c.Changed) << c.Template;
        // Destroyed here and not left to TearDown, so that the next case starts without these
        // objects.
        for (const auto& object : objects) object->Destroy();
    }
}

}  // namespace
}  // namespace identsrv
