#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "platform/FormatText.h"
#include "platform/TextForms.h"
#include "registry/ObjectRecord.h"
#include "tests/registry/object_test_support.h"

namespace identsrv::test {
namespace {

// gtest builds a new fixture for each test, so List starts empty every time. It is a list besides
// the registry's own: an object from Make is in both, which is why clearing List leaves the object
// alive.
class ObjectListTest : public RegistryTest {
  protected:
    // The fields are set before Add, so the list takes in an object that already has its name,
    // port and identifier. Tests that change a field afterwards check the other path, where the
    // list must follow an object it already holds.
    std::shared_ptr<TTreeNodeData> Make(const std::string& name, uint16_t port = 0,
                                        const std::string& id = "4200000000") {
        auto object = TTreeNodeData::Create();
        object->SetName(name);
        object->SetPort(port);
        object->ID().SetID(id);
        List->Add(object);
        return object;
    }

    std::shared_ptr<TTreeNodeDataList> List = TTreeNodeDataList::Create();
};

// The second Add and the second Remove change nothing in the list but still post, so two of each
// give four posts. Forgetting after Create keeps whatever creation posts out of that count.
TEST_F(ObjectListTest, AddingTwiceKeepsOneCopyAndStillPosts) {
    const auto object = TTreeNodeData::Create();
    LogBox->Forget();
    List->Add(object);
    List->Add(object);
    EXPECT_EQ(List->Count(), 1);
    const auto changes = LogBox->OfType(lbTableCommand);
    ASSERT_EQ(changes.size(), 2u);
    // A table command names no object and carries no text; a receiver learns only that the table
    // changed.
    EXPECT_EQ(changes[0].Text, "");
    EXPECT_EQ(changes[0].Address(), nullptr);
    List->Remove(object.get());
    List->Remove(object.get());
    EXPECT_EQ(List->Count(), 0);
    EXPECT_EQ(LogBox->Count(lbTableCommand), 4u);
}

TEST_F(ObjectListTest, TheCallQueueTakesOnlyObjectsWithAnAutocallMode) {
    const auto queue = View(vsMarkPhoneBook);
    const auto object = TTreeNodeData::Create();
    // The failed flag shows whether Add did its work. A refused object keeps the flag and causes
    // no post, while an accepted one has it cleared for a new round of calls.
    object->PhoneBook().SetCallFailed(true);
    LogBox->Forget();
    queue->Add(object);
    EXPECT_FALSE(queue->Contains(object.get()));
    EXPECT_TRUE(object->PhoneBook().CallFailed());
    EXPECT_EQ(LogBox->Count(lbTableCommand), 0u);
    object->PhoneBook().SetMode(pmVoice1Or2);
    queue->Add(object);
    EXPECT_TRUE(object->PhoneBook().MarkPhoneBook());
    EXPECT_FALSE(object->PhoneBook().CallFailed());
}

// Where several objects match, the first in list order wins, so the order a, b, c matters to the
// expected results. Objects a and b share the identifier "100" and differ in the strict port,
// which is what tells the two identifier searches apart.
TEST_F(ObjectListTest, NamedSearches) {
    const auto a = Make("Котельная", 5001, "100");
    const auto b = Make("котельная", 0, "100");
    const auto c = Make("ТП-7", 0, "200");
    a->ID().SetStrictPort(5001);
    // Stored with +7 but searched below with a leading 8: the prefix is dropped and the rest is
    // looked for as a part of the number, so "45" matches too.
    c->PhoneBook().SetPhone1("+7-900-123-45-67");
    EXPECT_EQ(List->FindName("котельная"), b) << "names are compared case-sensitively";
    EXPECT_EQ(List->FindName("Котельная"), a);
    EXPECT_EQ(List->FindName("Котельная "), nullptr);
    EXPECT_EQ(List->FindPort(0), b) << "the first object without a port";
    EXPECT_EQ(List->FindPort(5001), a);
    // 70000 does not fit a 16-bit port, so the search must come back empty instead of matching on
    // the low bits.
    EXPECT_EQ(List->FindPort(70000), nullptr);
    EXPECT_EQ(List->FindIDWithPort("100", 5001), a);
    EXPECT_EQ(List->FindIDWithPort("100", 5002), nullptr);
    EXPECT_EQ(List->FindIDWithNoPort("100"), b);
    EXPECT_EQ(List->FindIDWithNoPort("10"), nullptr) << "identifiers are exact texts";
    EXPECT_EQ(List->FindPhone("8-900-123-45-67"), c);
    EXPECT_EQ(List->FindPhone("45"), c);
    // Objects a and b have no phone at all, yet an empty text must not match them.
    EXPECT_EQ(List->FindPhone(""), nullptr);
    EXPECT_EQ(List->FindFirst(fmID, "100"), a);
    b->SetBrushingColor(0x123456);
    EXPECT_EQ(List->FindFirst(fmColor, {}, 0x123456), b);
    EXPECT_EQ(List->FindFirst(fmColor, {}, clWindow), a);
    EXPECT_EQ(List->FindFirst(7, "100"), nullptr) << "an unknown mode matches nothing";
}

// The index is both input and output: the search starts at it and leaves it one past the match.
// From 0 it matches at 0 and leaves 1; from 1 it skips "y", matches at 2 and leaves 3; from 3
// nothing is left and it becomes -1. Since -1 finds nothing, a loop that runs on cannot start
// over.
TEST_F(ObjectListTest, FindWalksAllMatchesThroughItsIndex) {
    const auto a = Make("x", 0, "100");
    Make("y", 0, "300");
    const auto c = Make("z", 0, "100");
    int index = 0;
    EXPECT_EQ(List->Find(index, fmID, "100"), a);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(List->Find(index, fmID, "100"), c);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(List->Find(index, fmID, "100"), nullptr);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(List->Find(index, fmAny, {}), nullptr) << "-1 finds nothing";
    index = 3;
    EXPECT_EQ(List->Find(index, fmAny, {}), nullptr) << "beyond the end";
    EXPECT_EQ(index, -1);
    index = 0;
    // An unknown mode ends like an exhausted search, with null and -1, so a caller's loop stops in
    // the same way.
    EXPECT_EQ(List->Find(index, 9, {}), nullptr);
    EXPECT_EQ(index, -1);
    // FindDefault takes a plain position and gives null beyond the end.
    EXPECT_EQ(List->FindDefault(2), c);
    EXPECT_EQ(List->FindDefault(5), nullptr);
}

TEST_F(ObjectListTest, PositionsFollowRemovalsAndMoves) {
    std::vector<std::shared_ptr<TTreeNodeData>> objects;
    for (int i = 0; i < 200; ++i)
        objects.push_back(
            Make(std::string("n").append(std::to_string(i)), static_cast<uint16_t>(1000 + i)));
    // Dropping the even ones leaves objects[2k + 1] at position k. So objects[101] is at 50 and
    // objects[199] at 99, and a position remembered from insertion would be wrong for each
    // survivor.
    for (int i = 0; i < 200; i += 2) List->Remove(objects[i].get());
    ASSERT_EQ(List->Count(), 100);
    EXPECT_EQ(List->IndexOf(objects[1].get()), 0);
    EXPECT_EQ(List->IndexOf(objects[199].get()), 99);
    EXPECT_EQ(List->IndexOf(objects[0].get()), -1);
    EXPECT_EQ(List->Items(50), objects[101]);
    EXPECT_EQ(List->Items(100), nullptr);
    // Port 1021 belongs to objects[21], now at position (21 - 1) / 2 = 10. The search must count
    // in present positions and include the starting one.
    int index = 10;
    EXPECT_EQ(List->Find(index, fmPort, {}, 1021), objects[21]);
    EXPECT_EQ(index, 11);

    // Move takes the object out and puts it in at the target, and those between shift by one:
    // objects[3] comes to 0. It is not a swap, so Move(99, 0) is the exact way back.
    EXPECT_TRUE(List->Move(0, 99));
    EXPECT_EQ(List->Items(99), objects[1]);
    EXPECT_EQ(List->Items(0), objects[3]);
    EXPECT_EQ(List->FindPort(1001), objects[1]);
    EXPECT_EQ(List->IndexOf(objects[1].get()), 99);
    EXPECT_TRUE(List->Move(99, 0));
    EXPECT_EQ(List->Items(0), objects[1]);
    LogBox->Forget();
    // 100 equals the count, one past the last valid position, so the list refuses the move.
    EXPECT_FALSE(List->Move(0, 100));
    EXPECT_EQ(LogBox->Count(lbTableCommand), 1u) << "a failed move still posts";
}

// Both keys ignore case, and the names are chosen to show it. By plain code points "Бета" would
// precede "альфа", and "Яблоко" would precede "жук", since capitals come first. Once folded, ё
// still sorts after е, so "Ель" comes before "ЁЖ" and "ёлка".
TEST_F(ObjectListTest, SortOrdersByPathThenByNameIgnoringCase) {
    const auto groupA = TTreeNodeDataList::Create();
    const auto groupB = TTreeNodeDataList::Create();
    const auto make = [&](const std::string& path, const std::string& name,
                          const std::shared_ptr<TTreeNodeDataList>& group) {
        auto object = TTreeNodeData::Create();
        object->SetPath(path);
        object->SetName(name);
        // Joining a group does not take the object out of the all-objects list, so one sort there
        // sees both groups.
        object->SetList(group);
        return object;
    };
    const auto b2 = make("\\\\Бета\\", "ёлка", groupB);
    const auto a1 = make("\\\\альфа\\", "Яблоко", groupA);
    const auto b1 = make("\\\\Бета\\", "Ель", groupB);
    const auto a2 = make("\\\\альфа\\", "жук", groupA);
    const auto b3 = make("\\\\Бета\\", "ЁЖ", groupB);
    const auto all = AllObjects();
    all->Sort(true);
    EXPECT_EQ(all->Snapshot(), (std::vector<std::shared_ptr<TTreeNodeData>>{a2, a1, b1, b3, b2}));
    EXPECT_EQ(all->FindName("ЁЖ"), b3) << "the indexes follow the new order";

    all->Sort(false);
    // Only the set of the first two is compared, because the order inside a group is left open
    // when names are not sorted.
    const auto sorted = all->Snapshot();
    EXPECT_EQ(std::set<std::shared_ptr<TTreeNodeData>>(sorted.begin(), sorted.begin() + 2),
              (std::set<std::shared_ptr<TTreeNodeData>>{a1, a2}))
        << "without SortData only the groups are ordered";
}

// A sort after a sort places only the objects added or changed since; the order must be the
// one a sort of the whole list from scratch gives, equal names keeping their order.
TEST_F(ObjectListTest, SortAfterChangesOrdersAsASortFromScratch) {
    // "Ель" and "ель", like "АБВ" and "абв", become equal once folded. Such ties are needed to
    // check that equal names keep their order.
    const std::vector<std::string> names{"Ель", "ель", "Ёж", "жук", "Яблоко", "АБВ", "абв", "a"};
    const std::vector<std::string> paths{"\\\\Бета\\", "\\\\альфа\\", "\\\\Гамма\\"};
    const auto group = TTreeNodeDataList::Create();
    // The fixed seed makes a failing round come back on the next run.
    std::mt19937 random(7);
    const auto below = [&](size_t n) {
        return std::uniform_int_distribution<size_t>(0, n - 1)(random);
    };
    const auto make = [&] {
        auto object = TTreeNodeData::Create();
        object->SetName(names[below(names.size())]);
        object->SetPath(paths[below(paths.size())]);
        object->SetList(group);
        return object;
    };
    const auto all = AllObjects();
    // The returned pointers are dropped on purpose; the all-objects list keeps the objects.
    for (int i = 0; i < 300; ++i) make();
    // Path, then list, then name, the way Sort compares them; the first of equals stays first.
    const auto sortedFromScratch = [](std::vector<std::shared_ptr<TTreeNodeData>> objects,
                                      bool sortData) {
        // Without sortData each name becomes the same empty text, so objects with equal path and
        // list tie, and the stable sort leaves them as they stood.
        const auto key = [sortData](const std::shared_ptr<TTreeNodeData>& object) {
            return std::tuple(CaseFoldedText(object->Path()), object->List().get(),
                              sortData ? CaseFoldedText(object->Name()) : std::u32string{});
        };
        std::stable_sort(objects.begin(), objects.end(),
                         [&](const auto& a, const auto& b) { return key(a) < key(b); });
        return objects;
    };
    for (int round = 0; round < 60; ++round) {
        const auto objects = all->Snapshot();
        switch (round % 4) {
            case 0:
                objects[below(objects.size())]->SetName(names[below(names.size())]);
                break;
            case 1:
                objects[below(objects.size())]->SetPath(paths[below(paths.size())]);
                objects[below(objects.size())]->SetName(names[below(names.size())]);
                break;
            case 2:
                // The new object is not in the snapshot, so the one destroyed is always an older
                // one and the count stays at 300.
                make();
                objects[below(objects.size())]->Destroy();
                break;
            default:
                // Gives the object a list of its own, which changes the second key while path and
                // name stay the same.
                objects[below(objects.size())]->SetList(TTreeNodeDataList::Create());
                break;
        }
        // Rounds 9, 19 and so on sort without names. The next round sorts by name again, so Sort
        // must not take the names to be in order just because the list was sorted before.
        const bool sortData = round % 10 != 9;
        // Taken before Sort runs, because the present order decides how ties fall.
        const auto expected = sortedFromScratch(all->Snapshot(), sortData);
        all->Sort(sortData);
        ASSERT_EQ(all->Snapshot(), expected) << "round " << round;
        all->Sort(sortData);
        ASSERT_EQ(all->Snapshot(), expected) << "round " << round << ", nothing changed";
    }
    const auto renamed = all->Items(0);
    // No name in the set is another one with "я" added, so the new name is unique and the search
    // can only give this object.
    renamed->SetName(renamed->Name() + "я");
    all->Sort(true);
    EXPECT_EQ(all->FindName(renamed->Name()), renamed) << "the indexes follow the new order";
}

// Objects revised since the last sort that land in the same gap between the others are ordered
// among themselves by their keys, not by where they stood before.
TEST_F(ObjectListTest, RevisedObjectsLandingInOneGapAreOrderedByTheirKeys) {
    const auto group = TTreeNodeDataList::Create();
    const auto all = AllObjects();
    // Enough objects that a sort places the two revised ones instead of sorting everything.
    for (int i = 0; i < 200; ++i) {
        auto object = TTreeNodeData::Create();
        object->SetName(FormatText("a%03d", i));
        object->SetList(group);
    }
    const auto last = TTreeNodeData::Create();
    last->SetName("z");
    last->SetList(group);
    all->Sort(true);
    ASSERT_EQ(all->Items(200), last);

    const auto first = all->Items(10);
    const auto second = all->Items(20);
    first->SetName("p2");
    second->SetName("p1");
    all->Sort(true);
    EXPECT_EQ(all->Items(198), second);
    EXPECT_EQ(all->Items(199), first);
    EXPECT_EQ(all->Items(200), last);
}

// Expanding a group brings its members into the current view as guests; collapsing takes out those
// with no claim of their own. Here the attached external stream is the claim, so connected stays
// and idle goes.
TEST_F(ObjectListTest, CollapsingAGroupKeepsOnlyTheObjectsThatBelongToTheView) {
    const auto group = TTreeNodeDataList::Create();
    const auto connected = TTreeNodeData::Create();
    const auto idle = TTreeNodeData::Create();
    connected->SetList(group);
    idle->SetList(group);
    connected->Extern().StoreIOStream(std::make_shared<TTestEndpoint>());
    const auto view = View(vsExternalActive);

    SetXViewStyle(vsTotal);
    group->SetExpanded(true);
    EXPECT_FALSE(group->Expanded()) << "nothing happens under vsTotal";
    EXPECT_EQ(view->Count(), 0);

    SetXViewStyle(vsExternalActive);
    group->SetExpanded(true);
    EXPECT_TRUE(group->Expanded());
    EXPECT_EQ(view->Count(), 2);
    LogBox->Forget();
    group->SetExpanded(false);
    EXPECT_FALSE(group->Expanded());
    EXPECT_EQ(view->Snapshot(), std::vector<std::shared_ptr<TTreeNodeData>>{connected});
    // Collapsing is one change of the table and posts once, however many objects leave.
    EXPECT_EQ(LogBox->Count(lbTableCommand), 1u);

    group->SetExpanded(true);
    // Collapsing the view itself sends the guests away and also resets the flag of the group they
    // came from; otherwise the group would look open with its members gone.
    view->SetExpanded(false);  // the view list itself, as when the filter changes
    EXPECT_EQ(view->Snapshot(), std::vector<std::shared_ptr<TTreeNodeData>>{connected});
    EXPECT_FALSE(group->Expanded());
}

// The queue's entry rule holds for expansion as well: silent stays out although its group is
// opened, and calling has its failed flag cleared as by a direct Add.
TEST_F(ObjectListTest, ExpandingInTheCallQueueTakesOnlyObjectsWithAMode) {
    const auto group = TTreeNodeDataList::Create();
    const auto calling = TTreeNodeData::Create();
    const auto silent = TTreeNodeData::Create();
    calling->SetList(group);
    silent->SetList(group);
    calling->PhoneBook().SetMode(pmVoice1);
    calling->PhoneBook().SetCallFailed(true);
    SetXViewStyle(vsMarkPhoneBook);
    group->SetExpanded(true);
    EXPECT_EQ(View(vsMarkPhoneBook)->Snapshot(),
              std::vector<std::shared_ptr<TTreeNodeData>>{calling});
    EXPECT_FALSE(calling->PhoneBook().CallFailed());
    group->SetExpanded(false);
    EXPECT_TRUE(calling->PhoneBook().MarkPhoneBook()) << "in the queue on its own merits";
}

TEST_F(ObjectListTest, WalksSeeRemovalsAndAdditionsMadeOnTheWay) {
    std::vector<std::shared_ptr<TTreeNodeData>> objects;
    for (int i = 0; i < 5; ++i) objects.push_back(Make(std::to_string(i)));
    const auto late = TTreeNodeData::Create();
    std::vector<std::string> seen;
    // The callback changes the list being walked. Removing the object just ahead must skip it, and
    // one added at the end must still be reached, so the walk follows the live list and not a
    // copy. The late object shows up under its default name.
    List->ForEach([&](const std::shared_ptr<TTreeNodeData>& object) {
        seen.push_back(object->Name());
        if (object == objects[1]) {
            List->Remove(objects[2].get());
            List->Add(late);
        }
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"0", "1", "3", "4", "Нет имени"}));
}

TEST_F(ObjectListTest, ClearEmptiesInOneStepAndTheObjectsStay) {
    for (int i = 0; i < 100; ++i) Make(std::to_string(i), static_cast<uint16_t>(i + 1));
    // Searching before and after Clear shows that the port search lets go of the objects together
    // with the list.
    EXPECT_NE(List->FindPort(50), nullptr);
    LogBox->Forget();
    List->Clear();
    EXPECT_EQ(List->Count(), 0);
    EXPECT_EQ(List->FindPort(50), nullptr);
    EXPECT_EQ(LogBox->Count(lbTableCommand), 1u);
    EXPECT_EQ(AllObjects()->Count(), 100);
    // An object that went through Clear must be followed again once it is back: the port is
    // changed after Add, and the search has to find the new one.
    const auto again = AllObjects()->Items(7);
    List->Add(again);
    again->SetPort(9999);
    EXPECT_EQ(List->FindPort(9999), again);
}

// A port is free when it lies in the allowed ranges and is taken neither by an object nor by the
// project. Both "5001...5003" and "7000..7001" stand for ranges with their ends included. The
// ports 729 and 49152 are refused because they lie just past the allowed 728 and 49151.
TEST_F(ObjectListTest, FreePortList) {
    const auto object = TTreeNodeData::Create();
    object->SetPort(1024);
    TFreePortSettings project;
    project.ExternalListGSM = "5001...5003";
    project.ExternalListEth = "6000";
    project.UnknownPorts = "7000..7001";
    project.ManagerEnabled = true;
    project.ManagerPort = 8000;
    const TIntList ports = FreePortList(project);
    for (const int port : {1024, 5001, 5002, 5003, 6000, 7000, 7001, 8000, 700, 729, 49152})
        EXPECT_EQ(ports.IndexOf(port), -1) << port;
    for (const int port : {717, 728, 1025, 5000, 5004, 49151})
        EXPECT_GE(ports.IndexOf(port), 0) << port;
    EXPECT_TRUE(std::is_sorted(ports.Values().begin(), ports.Values().end()));

    // The manager port still says 8000, but it counts as taken only while the manager is enabled.
    project.ManagerEnabled = false;
    EXPECT_GE(FreePortList(project).IndexOf(8000), 0);
    EXPECT_GE(FreePortList(std::nullopt).IndexOf(5001), 0) << "no project";
    // An empty item between commas is an error and is not skipped.
    project.ExternalListGSM = "5001,,5002";
    EXPECT_THROW(FreePortList(project), std::range_error);
}

TEST_F(ObjectListTest, TheRegistryListsLiveAsLongAsTheRegistry) {
    EXPECT_EQ(View(vsTotal)->ViewStyle(), vsTotal);
    EXPECT_EQ(View(vsBleachedUnactive)->ViewStyle(), vsBleachedUnactive);
    const auto before = View(vsUnknown);
    // The refused constructor must leave the lists in place, which is why the same view pointer is
    // compared before and after.
    EXPECT_THROW(TRegistryLifetime second, std::logic_error);
    EXPECT_EQ(View(vsUnknown), before) << "a second registry is refused and the lists stay";
    const auto object = TTreeNodeData::Create();
    SetXViewStyle(vsTotal);
    SetMonitoredObject(object);
    SetUserPassword("135790");
    // The local pointer keeps the object's memory, so its state can still be read once the
    // registry is gone. The lists vanish, and the view style, monitored object and password return
    // to their defaults instead of leaking into the next registry.
    Registry.reset();
    for (int style = 0; style < kViewStyleCount; ++style)
        EXPECT_EQ(ViewList(static_cast<TXViewStyle>(style)), nullptr);
    EXPECT_TRUE(object->Destroyed()) << "the objects go with the registry";
    EXPECT_EQ(object->Index(), -1);
    EXPECT_EQ(XViewStyle(), vsSelected);
    EXPECT_EQ(MonitoredObject(), nullptr);
    EXPECT_EQ(UserPassword(), TIDData::kDefaultPassword);
    // With no registry no object takes a port, so the count is that of the full ranges.
    EXPECT_EQ(FreePortList(std::nullopt).Count(), TIntList(kFreePortRanges).Count());
}

}  // namespace
}  // namespace identsrv::test
