// An edit of an object written in one operation: the fields given and nothing else, the look-up
// indexes told once, the old port unbound once, the highlight lists and the listening moved once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "registry/ObjectChanges.h"
#include "registry/ObjectRecord.h"
#include "tests/registry/object_test_support.h"
#include "tests/registry/test_server.h"

namespace identsrv::test {
namespace {

class ObjectChangesTest : public RegistryTest {};

TEST_F(ObjectChangesTest, TheKeysOfAnEditAreWrittenTogetherAndFoundAfterwards) {
    const auto object = TTreeNodeData::Create();
    object->SetName("Котельная");
    const uint64_t before = object->Revision();
    object->Apply({});
    EXPECT_EQ(object->Revision(), before) << "no field, no change";

    TObjectChanges changes;
    changes.ID = "4200000007";
    changes.StrictPort = 7001;
    changes.Phone0 = "+79001234567";
    changes.Phone1 = "+79007654321";
    changes.Port = 5007;
    object->Apply(changes);
    EXPECT_EQ(object->Revision(), before + 1) << "the lists learn of the five keys once";
    EXPECT_EQ(object->ID().ID(), "4200000007");
    EXPECT_EQ(object->ID().StrictPort(), 7001);
    EXPECT_EQ(object->PhoneBook().Phone0(), "+79001234567");
    EXPECT_EQ(object->PhoneBook().Phone1(), "+79007654321");
    EXPECT_EQ(object->Name(), "Котельная") << "a field not given stays";
    EXPECT_EQ(AllObjects()->FindPort(5007), object);
    EXPECT_EQ(AllObjects()->FindIDWithPort("4200000007", 7001), object);

    changes = {};
    changes.Name = "Котельная №2";
    object->Apply(changes);
    EXPECT_EQ(AllObjects()->FindName("Котельная №2"), object);
    EXPECT_EQ(AllObjects()->FindName("Котельная"), nullptr);
}

TEST_F(ObjectChangesTest, ANewPortColourAndModeTakeEffectOnceEachOnTheNewPort) {
    const auto server = InstallServer();
    const auto object = TTreeNodeData::Create();
    View(vsBleachedUnactive)->Add(object);
    object->SetPort(5001);
    object->SetInternPortMode(2);
    ASSERT_TRUE(object->InternPortListened());

    TObjectChanges changes;
    changes.Port = 6001;
    changes.BrushingColor = 65535;
    changes.InternPortMode = 0;
    object->Apply(changes);
    changes.InternPortMode = 2;
    object->Apply(changes);
    EXPECT_EQ(server->Calls(),
              (std::vector<std::string>{"AddPort 5001", "Start 5001", "Stop 5001", "Delete 5001",
                                        "AddPort 6001", "Start 6001"}))
        << "the old port unbound once, the new one listened once the mode asks for it";
    EXPECT_TRUE(In(vsBgColor, object));
    EXPECT_FALSE(In(vsBleachedUnactive, object));
}

TEST_F(ObjectChangesTest, ANewPortAloneListensAgainOnceWhereTheOldOneListened) {
    const auto server = InstallServer();
    struct TCase {
        uint8_t Mode;
        bool ListenedBefore;
        std::vector<std::string> Calls;
    };
    const std::vector<TCase> cases{
        {2,
         true,
         {"AddPort 5001", "Start 5001", "Stop 5001", "Delete 5001", "AddPort 6001", "Start 6001"}},
        {0,
         true,
         {"AddPort 5001", "Start 5001", "Stop 5001", "Delete 5001", "AddPort 6001", "Start 6001"}},
        {0, false, {}},
        {1, false, {}},
    };
    for (const TCase& c : cases) {
        const size_t before = server->Calls().size();
        const auto object = TTreeNodeData::Create();
        object->SetPort(5001);
        object->SetInternPortMode(c.Mode);
        if (c.ListenedBefore) object->SetInternPortListened(true);
        TObjectChanges changes;
        changes.Port = 6001;
        changes.InternPortMode = c.Mode;
        changes.Phone0 = "+79001234567";
        object->Apply(changes);
        const std::vector<std::string> calls = server->Calls();
        EXPECT_EQ(
            std::vector<std::string>(calls.begin() + static_cast<ptrdiff_t>(before), calls.end()),
            c.Calls)
            << "mode " << int{c.Mode};
        EXPECT_EQ(object->InternPortListened(), c.ListenedBefore) << "mode " << int{c.Mode};
        object->Destroy();
    }
}

TEST_F(ObjectChangesTest, TheScheduleAndTheModeOfAnEditAreWritten) {
    const auto object = TTreeNodeData::Create();
    TObjectChanges changes;
    changes.Mode = pmCSD1or2;
    changes.CheckByDayWeek = true;
    changes.TypeOfDay = ptFriDay;
    changes.NumsOfMonth = "1,15...19";
    changes.TimeBefore = 0.25;
    changes.TimeAfter = 0.75;
    object->Apply(changes);
    const TPhoneBook& book = object->PhoneBook();
    EXPECT_EQ(book.Mode(), pmCSD1or2);
    EXPECT_TRUE(book.CheckByDayWeek());
    EXPECT_EQ(book.TypeOfDay(), ptFriDay);
    EXPECT_EQ(book.NumsOfMonth(), "1,15...19");
    EXPECT_DOUBLE_EQ(book.TimeBefore(), 0.25);
    EXPECT_DOUBLE_EQ(book.TimeAfter(), 0.75);
    changes = {};
    changes.Mode = pmTop;
    object->Apply(changes);
    EXPECT_EQ(book.Mode(), pmCSD1or2) << "no mode beyond the range is taken";
}

}  // namespace
}  // namespace identsrv::test
