// The search tab's rules without a window: which criterion counts, what each one matches, the
// walk through the matches that ends with the count, and the color taken from the table.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "console/model/forms/SearchForm.h"
#include "registry/LogBoxPost.h"
#include "registry/ObjectList.h"
#include "registry/ObjectRecord.h"
#include "registry/Registry.h"
#include "tests/support/RecordingLogBox.h"

namespace identsrv {
namespace {

using TKind = TCommandReply::TKind;

class SearchFormTest : public ::testing::Test {
  protected:
    SearchFormTest() {
        struct TSite {
            const char* Name;
            const char* ID;
            uint16_t Port;
            const char* Phone0;
            const char* Phone1;
            TPhoneCallMode Mode;
            const char* Comment;
            TColor Color;
        };
        const TSite sites[] = {
            {"Котельная 1", "0020000001", 5001, "+7-900-111", "", pmVoice1, "насос,щит", clWindow},
            {"Школа", "0020000002", 5002, "", "8 495 222", pmDisable, "щит", 0x00FFFF},
            {"Котельная 2", "0030000012", 5003, "900-333", "", pmCSD1, "", 0x00FFFF},
            {"котельная 3", "0030000013", 0, "", "", pmVoice1, "Насос", clWindow},
        };
        for (const TSite& site : sites) {
            const auto object = TTreeNodeData::Create();
            object->SetName(site.Name);
            object->ID().SetAsString(site.ID);
            object->SetPort(site.Port);
            object->PhoneBook().SetPhone0(site.Phone0);
            object->PhoneBook().SetPhone1(site.Phone1);
            object->PhoneBook().SetMode(site.Mode);
            object->SetCommaText(site.Comment);
            object->SetBrushingColor(site.Color);
            Objects.push_back(object);
        }
    }

    // Starts the search and continues it until it tells the end: the names selected on the way
    // and the last message.
    std::pair<std::vector<std::string>, std::string> Walk() {
        Box->Forget();
        std::vector<std::string> found;
        TCommandReply reply = Form.StartSearch();
        for (int step = 0; reply.Kind == TKind::None && step < 10; ++step) {
            found.push_back(Selected());
            reply = Form.ContinueSearch();
        }
        EXPECT_EQ(reply.Kind, TKind::Inform);
        return {found, reply.Text};
    }

    // The object of the last selection posted for the console.
    std::string Selected() const {
        const auto posted = Box->OfType(lbSelectObject);
        if (posted.empty()) return {};
        const auto object = posted.back().Subject<TTreeNodeData>();
        return object ? object->Name() : std::string();
    }

    static std::string End(int found) {
        return "Поиск объектов закончен. Найдено " + std::to_string(found) + " из 4 объектов!";
    }

    const std::shared_ptr<test::TRecordingLogBox> Box = std::make_shared<test::TRecordingLogBox>();
    TLogBoxInstallation BoxInstallation{Box};
    TRegistryLifetime Registry;
    std::vector<std::shared_ptr<TTreeNodeData>> Objects;
    TSearchForm Form;
};

TEST_F(SearchFormTest, EachCriterionFindsItsObjectsInListOrderAndEndsWithTheCount) {
    struct TCase {
        const char* What;
        TSearchSettings Criteria;
        std::vector<std::string> Found;
    };
    const auto criteria = [](auto set) {
        TSearchSettings c;
        set(c);
        return c;
    };
    const TCase cases[] = {
        {"part of the name, case-sensitive",
         criteria([](auto& c) { c.ByNameCheck = true, c.ByName = "Котельная"; }),
         {"Котельная 1", "Котельная 2"}},
        {"an empty name matches nothing",
         criteria([](auto& c) { c.ByNameCheck = true, c.ByName = ""; }),
         {}},
        {"name and port checked: the name alone counts",
         criteria([](auto& c) {
             c.ByNameCheck = true, c.ByName = "Школа", c.ByPortCheck = true, c.ByPort = "5001";
         }),
         {"Школа"}},
        {"part of the identifier",
         criteria([](auto& c) { c.ByIDCheck = true, c.ByID = "003"; }),
         {"Котельная 2", "котельная 3"}},
        {"the identifier with blanks and a tab around it",
         criteria([](auto& c) { c.ByIDCheck = true, c.ByID = "  003\t "; }),
         {"Котельная 2", "котельная 3"}},
        {"a blank identifier matches nothing",
         criteria([](auto& c) { c.ByIDCheck = true, c.ByID = "   "; }),
         {}},
        {"the internal port",
         criteria([](auto& c) { c.ByPortCheck = true, c.ByPort = "5002"; }),
         {"Школа"}},
        {"a port that is no number is 0: the objects without a port",
         criteria([](auto& c) { c.ByPortCheck = true, c.ByPort = "пять"; }),
         {"котельная 3"}},
        {"part of either phone number, trimmed",
         criteria([](auto& c) { c.ByPhoneCheck = true, c.ByPhone = " 900 "; }),
         {"Котельная 1", "Котельная 2"}},
        {"the number as written: a leading +7 counts",
         criteria([](auto& c) { c.ByPhoneCheck = true, c.ByPhone = "+7"; }),
         {"Котельная 1"}},
        {"blanks inside the number count",
         criteria([](auto& c) { c.ByPhoneCheck = true, c.ByPhone = "9 0"; }),
         {}},
        {"the second number, as written",
         criteria([](auto& c) { c.ByPhoneCheck = true, c.ByPhone = "8 495"; }),
         {"Школа"}},
        {"the autocall mode",
         criteria([](auto& c) { c.ByAutoModeCheck = true, c.ByAutoMode = pmVoice1; }),
         {"Котельная 1", "котельная 3"}},
        {"part of the comments' comma text",
         criteria([](auto& c) { c.ByCommentCheck = true, c.ByComment = "насос,щит"; }),
         {"Котельная 1"}},
        {"the background color",
         criteria([](auto& c) { c.ByBgColorCheck = true, c.ByBgColor = 0x00FFFF; }),
         {"Школа", "Котельная 2"}},
    };
    for (const TCase& test : cases) {
        Form.Criteria = test.Criteria;
        const auto [found, end] = Walk();
        EXPECT_EQ(found, test.Found) << test.What;
        EXPECT_EQ(end, End(static_cast<int>(test.Found.size()))) << test.What;
        // Continuing past the end tells it again, with the same count.
        EXPECT_EQ(Form.ContinueSearch().Text, end) << test.What;
    }
}

TEST_F(SearchFormTest, WithoutACheckedCriterionTheMessageSaysSoAndNothingIsSelected) {
    Form.Criteria.ByName = "Котельная";
    Form.SearchIndex = 3;
    Form.SearchCount = 2;
    EXPECT_EQ(Form.StartSearch(), (TCommandReply{TKind::Inform, kNoSearchCriterion}));
    EXPECT_EQ(Form.SearchIndex, 0);
    EXPECT_EQ(Form.SearchCount, 0);
    EXPECT_EQ(Box->Count(lbSelectObject), 0u);
}

TEST_F(SearchFormTest, ContinuingWithAnotherCriterionGoesOnFromTheOldPosition) {
    Form.Criteria.ByNameCheck = true;
    Form.Criteria.ByName = "Котельная 1";
    EXPECT_EQ(Form.StartSearch().Kind, TKind::None);
    EXPECT_EQ(Form.SearchIndex, 1);
    // Now by color: "Школа" behind it is the next, though the first object has no color.
    Form.Criteria.ByNameCheck = false;
    Form.Criteria.ByBgColorCheck = true;
    Form.Criteria.ByBgColor = 0x00FFFF;
    EXPECT_EQ(Form.ContinueSearch().Kind, TKind::None);
    EXPECT_EQ(Selected(), "Школа");
    EXPECT_EQ(Form.SearchCount, 2);
    // Objects removed under the position: the search ends with the count of those left.
    AllObjects()->Remove(Objects[3].get());
    AllObjects()->Remove(Objects[2].get());
    EXPECT_EQ(Form.ContinueSearch().Text, "Поиск объектов закончен. Найдено 2 из 2 объектов!");
}

TEST_F(SearchFormTest, TheColorIsCopiedFromAnObjectRowOnly) {
    TObjectTable table;
    TTableRow& group = table.Append();
    group.Kind = rkGroup;
    table.SetData(0, nullptr, nullptr);
    TTableRow& object = table.Append();
    object.Kind = rkObject;
    table.SetData(1, Objects[1], nullptr);
    Form.Criteria.ByBgColor = clBtnFace;

    EXPECT_FALSE(Form.CopyFromSelected(table)) << "no focused row";
    table.SetFocusedRow(0);
    EXPECT_FALSE(Form.CopyFromSelected(table)) << "a group row";
    EXPECT_EQ(Form.Criteria.ByBgColor, clBtnFace);
    table.SetFocusedRow(1);
    EXPECT_TRUE(Form.CopyFromSelected(table));
    EXPECT_EQ(Form.Criteria.ByBgColor, 0x00FFFF);
}

}  // namespace
}  // namespace identsrv
