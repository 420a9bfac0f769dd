// Every named search, answered through the indexes, against a plain walk of the list, over many
// random changes of the lists and of the searched fields.
#include <gtest/gtest.h>

#include <random>

#include "tests/registry/object_test_support.h"

namespace identsrv::test {
namespace {

using TObject = std::shared_ptr<TTreeNodeData>;

// What Find gives by walking the list from index.
TObject WalkFind(const std::vector<TObject>& items, int& index, int32_t mode,
                 const std::string& text, int32_t number) {
    for (; index >= 0 && index < static_cast<int>(items.size());) {
        const TTreeNodeData& o = *items[static_cast<size_t>(index)];
        ++index;
        bool match = false;
        switch (mode) {
            case fmAny:
                match = true;
                break;
            case fmName:
                match = o.Name() == text;
                break;
            case fmPort:
                match = o.Port() == number;
                break;
            case fmIDWithNoPort:
                match = o.ID().ID() == text && !o.ID().StrictLink();
                break;
            case fmPhone:
            case fmStrictPhone:
                match = o.PhoneBook().IndexOf(text, mode == fmStrictPhone) >= 0;
                break;
            case fmIDWithPort:
                match = o.ID().ID() == text && o.ID().StrictPort() == number;
                break;
            case fmColor:
                match = o.BrushingColor() == number;
                break;
            case fmID:
                match = o.ID().ID() == text;
                break;
        }
        if (match) return items[static_cast<size_t>(index - 1)];
    }
    index = -1;
    return nullptr;
}

class ListIndexRandomTest : public RegistryTest {
  protected:
    // Needs a vector that is not empty: with size 0 the upper bound size() - 1 would wrap around
    // to a huge number.
    template <class T>
    const T& Pick(const std::vector<T>& from) {
        return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(Random)];
    }
    // Gives 0 to n - 1 and needs n of at least 1.
    int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(Random); }

    // Makes one random change to a list, or to an object that may sit in several lists at once.
    // The field changes matter most, since each list holding the object has to answer by the new
    // value.
    void ChangeSomething() {
        const auto list = Pick(Lists);
        const auto someone = [&] { return Pick(Pool); };
        // While the pool is empty only creation is possible, which keeps someone() from picking
        // out of nothing.
        switch (Pool.empty() ? 0 : Below(14)) {
            case 0:
            case 1: {
                const auto object = TTreeNodeData::Create();
                object->SetName(Pick(Names));
                object->SetPort(Pick(Ports));
                object->ID().SetAsString(std::to_string(Pick(Ports)) + "," + Pick(IDs));
                object->PhoneBook().SetPhone0(Pick(Phones));
                // The list picked may be the all-objects list, where the object already is; adding
                // it again keeps one copy.
                list->Add(object);
                Pool.push_back(object);
                break;
            }
            case 2:
                list->Add(someone());
                break;
            case 3:
                list->Remove(someone().get());
                break;
            case 4:
                // Guarded because Below cannot take a count of 0.
                if (list->Count() > 0) list->Move(Below(list->Count()), Below(list->Count()));
                break;
            case 5:
                someone()->SetPath(Pick(Names));
                list->Sort(Below(2) == 0);
                break;
            case 6:
                someone()->SetName(Pick(Names));
                break;
            case 7:
                someone()->SetPort(Pick(Ports));
                break;
            case 8:
                someone()->ID().SetID(Pick(IDs));
                break;
            case 9:
                someone()->ID().SetStrictPort(Pick(Ports));
                break;
            case 10:
                someone()->ID().SetAsString(std::to_string(Pick(Ports)) + "," + Pick(IDs));
                break;
            case 11:
                someone()->PhoneBook().SetPhone1(Pick(Phones));
                break;
            case 12:
                // Replaces both phones and the mode in one write, where the case before changes a
                // single phone.
                someone()->PhoneBook().SetAsString(Pick(Phones) + "," + Pick(Phones) + ",1");
                break;
            case 13:
                // Clearing is kept rare, one in twenty of this case, so that the lists have time
                // to grow.
                if (Below(20) == 0) {
                    list->Clear();
                } else {
                    // A run of removals leaves enough holes to compact the list.
                    for (int i = 0; i < 80; ++i) list->Remove(someone().get());
                }
                break;
        }
    }

    void CompareEverySearch(int round) {
        for (const auto& list : Lists) {
            const auto items = list->Snapshot();
            for (int query = 0; query < 6; ++query) {
                const int32_t mode = Below(10) - 1;
                const bool phone = mode == fmPhone || mode == fmStrictPhone;
                const std::string text = phone            ? Pick(PhoneQueries)
                                         : mode == fmName ? Pick(Names)
                                                          : Pick(IDs);
                const int32_t number = mode == fmColor ? Pick(Colors) : Pick(Ports);
                int start = Below(static_cast<int>(items.size()) + 2) - 1;
                int expectedIndex = start;
                const TObject expected = WalkFind(items, expectedIndex, mode, text, number);
                const TObject found = list->Find(start, mode, text, number);
                ASSERT_EQ(found, expected) << "round " << round << " mode " << mode << " text '"
                                           << text << "' number " << number;
                ASSERT_EQ(start, expectedIndex) << "round " << round << " mode " << mode;
            }
            ASSERT_EQ(list->Count(), static_cast<int>(items.size()));
            if (!items.empty()) {
                const size_t at = static_cast<size_t>(Below(static_cast<int>(items.size())));
                ASSERT_EQ(list->IndexOf(items[at].get()), static_cast<int>(at));
                ASSERT_EQ(list->Items(static_cast<int>(at)), items[at]);
            }
        }
    }

    void SetUp() override {
        // The registry's own list is one of the three, so it goes through the same moves, removals
        // and clears as the others.
        Lists = {AllObjects(), TTreeNodeDataList::Create(), TTreeNodeDataList::Create()};
    }

    std::mt19937 Random{20240601};
    std::vector<std::shared_ptr<TTreeNodeDataList>> Lists;
    // Every object made so far, in lists or not.
    std::vector<TObject> Pool;
    const std::vector<std::string> Names{"A", "B", "Котельная", "котельная", "Нет имени", ""};
    const std::vector<uint16_t> Ports{0, 0, 5001, 5002, 5003, 65535};
    const std::vector<std::string> IDs{"4200000000", "100", "101", "1000", ""};
    const std::vector<std::string> Phones{
        "", "+7-900-123-45-67", "8(495)111-22-33", "900123", "+7-900-999-00-00", "12", "9001"};
    const std::vector<std::string> PhoneQueries{
        "8-900-123-45-67", "900", "12",      "1", "8 495", "+7-9", "999-00", "",
        "111-22-33",       "x",   "9001234", "0", " 495 "};
    const std::vector<int32_t> Colors{clWindow, 0x0000FF};
};

TEST_F(ListIndexRandomTest, NamedSearchesAgreeWithAWalkOverRandomChanges) {
    // Builds up some content first, so that the early rounds do not search nearly empty lists. The
    // first call creates an object, so Pool is never empty in the loop below.
    for (int i = 0; i < 60; ++i) ChangeSomething();
    for (int round = 0; round < 3000; ++round) {
        ChangeSomething();
        if (Below(7) == 0) Pick(Pool)->SetBrushingColor(Pick(Colors));
        CompareEverySearch(round);
        // A failed ASSERT only leaves the helper it stands in, so without this check the loop
        // would go on through the remaining rounds.
        if (HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace identsrv::test
