// The log box: due order, delays, forced runs of the consumer, clearing references, posting from
// many threads.
#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "events/LogBox.h"
#include "registry/ObjectRecord.h"
#include "tests/support/WaitFor.h"

namespace identsrv {
namespace {

using test::WaitFor;

struct Taken {
    std::string text;
    int32_t type;
    const void* data;
};

// A log box whose consumer takes every due entry out, as the monitor ring does.
class LogBoxTest : public testing::Test {
  protected:
    void Consume() {
        box_->SetSyncEvent([this] {
            ++runs_;
            onMainThread_ = onMainThread_ && main_.Dispatcher().IsMainThread();
            while (auto item = box_->ExtractFirst()) {
                std::lock_guard lock(lock_);
                taken_.push_back({std::string(item->Text()), item->LogBoxType(),
                                  LogBoxSubjectAddress(item->Data())});
            }
        });
    }
    std::vector<Taken> TakenSoFar() {
        std::lock_guard lock(lock_);
        return taken_;
    }
    size_t TakenCount() { return TakenSoFar().size(); }

    test::MainThreadScope main_;
    std::shared_ptr<TStringBox> box_ = std::make_shared<TStringBox>();
    std::optional<TLogBoxInstallation> installation_{std::in_place, box_};
    std::atomic<int> runs_{0};
    bool onMainThread_ = true;
    std::mutex lock_;
    std::vector<Taken> taken_;
};

TEST_F(LogBoxTest, EntryKeepsTextTypeDelayAndTime) {
    const std::string longText(300, 'x');
    for (const std::string& text : {std::string(), std::string("Ошибка"), longText}) {
        auto item = TStringItem::Make(text, lbError, 7, {});
        EXPECT_EQ(item->Text(), text);
        EXPECT_EQ(item->LogBoxType(), lbError);
        EXPECT_EQ(item->Delay(), 7u);
        EXPECT_GT(item->TimeFix(), 40000.0);
    }
}

TEST_F(LogBoxTest, AnEntryWithoutTextKeepsAnEmptyText) {
    AddToLogBox(std::string_view(), lbTableCommand);
    const auto item = box_->ExtractFirst();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Text(), "");
    EXPECT_EQ(item->LogBoxType(), lbTableCommand);
}

TEST_F(LogBoxTest, DelayedEntryIsOvertakenByLaterOnes) {
    AddToLogBoxDelayed("late", lbInfo, 300);
    AddToLogBox("first", lbInfo);
    AddToLogBox("second", lbInfo);
    EXPECT_EQ(box_->Count(), 3u);
    EXPECT_EQ(box_->ExtractFirst()->Text(), "first");
    EXPECT_EQ(box_->ExtractFirst()->Text(), "second");
    EXPECT_EQ(box_->ExtractFirst(), nullptr) << "the delayed entry is not due yet";
    EXPECT_EQ(box_->Count(), 1u);
    TStringItem::Ptr late;
    ASSERT_TRUE(WaitFor([&] { return (late = box_->ExtractFirst()) != nullptr; }));
    EXPECT_EQ(late->Text(), "late");
    EXPECT_EQ(box_->Count(), 0u);
}

TEST_F(LogBoxTest, DueEntriesComeOutInPostingOrder) {
    AddToLogBoxDelayed("d1", lbInfo, 1);
    AddToLogBoxDelayed("d2", lbInfo, 1);
    AddToLogBox("i3", lbInfo);
    ASSERT_TRUE(WaitFor([&] { return box_->Count() == 3; }));
    std::this_thread::yield();
    std::vector<std::string> order;
    ASSERT_TRUE(WaitFor([&] {
        while (auto item = box_->ExtractFirst()) order.emplace_back(item->Text());
        return order.size() == 3;
    }));
    // Whichever are due when asked come out by posting order; "i3" may come before a delayed
    // one only while that one is not yet due ("d2" was posted a little after "d1").
    const std::vector<std::vector<std::string>> allowed{
        {"d1", "d2", "i3"}, {"d1", "i3", "d2"}, {"i3", "d1", "d2"}};
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), order), allowed.end());
}

TEST_F(LogBoxTest, ConsumerRunsOnTheMainThreadAndTakesEverything) {
    Consume();
    for (int i = 0; i < 100; ++i) AddToLogBox(std::to_string(i), lbFrameToObject);
    ASSERT_TRUE(WaitFor([&] { return TakenCount() == 100; }));
    const auto taken = TakenSoFar();
    for (int i = 0; i < 100; ++i) EXPECT_EQ(taken[i].text, std::to_string(i));
    EXPECT_TRUE(onMainThread_);
}

TEST_F(LogBoxTest, ForcedRunsWithAnEmptyQueue) {
    box_->SetForcedRefreshTime(20);
    Consume();
    ASSERT_TRUE(WaitFor([&] { return runs_ >= 5; }));
}

TEST_F(LogBoxTest, WithoutForcedRunsTheConsumerRunsOnlyForDueEntries) {
    box_->SetForcedRefreshTime(0);
    Consume();
    for (int i = 1; i <= 5; ++i) {
        AddToLogBox("x", lbInfo);
        ASSERT_TRUE(WaitFor([&] { return TakenCount() == size_t(i); }));
        EXPECT_EQ(runs_, i);
    }
}

TEST_F(LogBoxTest, StoppedBoxKeepsEntriesUntilStartedAgain) {
    Consume();
    box_->Stop();
    ASSERT_TRUE(WaitFor([&] { return box_->Mode() == smIdle; }));
    const int runsWhenStopped = runs_;
    for (int i = 0; i < 10; ++i) AddToLogBox("kept", lbInfo);
    EXPECT_EQ(box_->Count(), 10u);
    EXPECT_EQ(runs_, runsWhenStopped);
    box_->Start();
    ASSERT_TRUE(WaitFor([&] { return TakenCount() == 10; }));
}

TEST_F(LogBoxTest, ClearFieldsDataDropsQueuedReferencesOnly) {
    auto object = TTreeNodeData::Create();
    auto other = TTreeNodeData::Create();
    AddToLogBox("a", lbRowRefresh, object);
    AddToLogBoxDelayed("b", lbRowRefresh, 1, object);
    AddToLogBox("c", lbRowRefresh, other);
    ClearFieldsData(object.get());
    EXPECT_EQ(object.use_count(), 1) << "the queue no longer holds the object";
    AddToLogBox("d", lbRowRefresh, object);
    Consume();
    ASSERT_TRUE(WaitFor([&] { return TakenCount() == 4; }));
    std::map<std::string, const void*> data;
    for (const auto& t : TakenSoFar()) data[t.text] = t.data;
    EXPECT_EQ(data["a"], nullptr);
    EXPECT_EQ(data["b"], nullptr);
    EXPECT_EQ(data["c"], other.get());
    EXPECT_EQ(data["d"], object.get());
}

TEST_F(LogBoxTest, PostingWithoutABoxIsDropped) {
    installation_.reset();
    AddToLogBox("nowhere", lbInfo);
    ClearFieldsData(this);
    EXPECT_EQ(box_->Count(), 0u);
}

TEST_F(LogBoxTest, ThreadedPostingKeepsEachThreadsOrder) {
    Consume();
    constexpr int kThreads = 4, kEach = 5000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; ++i) {
                AddToLogBox(std::to_string(t) + ":" + std::to_string(i), lbFrameFromObject);
            }
        });
    }
    ASSERT_TRUE(WaitFor([&] { return TakenCount() == size_t{kThreads * kEach}; }));
    for (auto& thread : threads) thread.join();
    std::vector<int> next(kThreads, 0);
    for (const auto& t : TakenSoFar()) {
        const int thread = std::stoi(t.text);
        EXPECT_EQ(std::stoi(t.text.substr(t.text.find(':') + 1)), next[thread]++);
    }
}

}  // namespace
}  // namespace identsrv
