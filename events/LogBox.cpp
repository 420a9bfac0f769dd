/*
 * Queues entries from any thread and has the main thread consume them. An entry without delay goes
 * to a linked list, a delayed one to a heap by due time, and from there, once due, to a second
 * heap by posting order; ExtractFirst takes the earlier posted of the list's head and that heap's
 * front. The worker sleeps in WaitNextStep, and DoRun passes the consumer to the dispatcher. FLock
 * guards the queues and FSyncEventLock the consumer, and the two are never held together.
 */
#include "events/LogBox.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <utility>

#include "platform/LocalTime.h"
#include "platform/MainThreadDispatcher.h"

namespace identsrv {

TStringItem::TStringItem(size_t textSize, int32_t logBoxType, uint32_t delayMs, TLogBoxData data)
    : FTextSize(textSize),
      FLogBoxType(logBoxType),
      FTimeFix(Now()),
      FDelay(delayMs),
      FData(std::move(data)),
      FDue(std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs)) {}

TStringItem::Ptr TStringItem::Make(std::string_view text, int32_t logBoxType, uint32_t delayMs,
                                   TLogBoxData data) {
    // The entry and its text share one block: a text of 5 characters takes sizeof(TStringItem) + 5
    // bytes. Such a block must be freed through Deleter, not by a plain delete.
    void* memory = ::operator new(sizeof(TStringItem) + text.size());
    auto* item = new (memory) TStringItem(text.size(), logBoxType, delayMs, std::move(data));
    // A text without storage (a default view) has a null data pointer, which memcpy must not get.
    std::copy(text.begin(), text.end(), reinterpret_cast<char*>(item + 1));
    return Ptr(item);
}

void TStringItem::Deleter::operator()(TStringItem* item) const {
    item->~TStringItem();
    ::operator delete(item);
}

std::string_view TStringItem::Text() const {
    // The text starts right behind the entry and has no terminating zero. The view is valid only
    // while the entry lives.
    return {reinterpret_cast<const char*>(this + 1), FTextSize};
}

bool TCustomBox::LaterDue::operator()(const TStringItem* a, const TStringItem* b) const {
    // The standard heap functions keep the greatest element in front, so comparing by later puts
    // the earliest due entry there. Equal due times fall back to posting order.
    return a->FDue != b->FDue ? a->FDue > b->FDue : a->FSequence > b->FSequence;
}

bool TCustomBox::LaterPosted::operator()(const TStringItem* a, const TStringItem* b) const {
    return a->FSequence > b->FSequence;
}

TCustomBox::TCustomBox() : FFixTime(Clock::now()) {}

TCustomBox::~TCustomBox() {
    // The worker is ended before the entries it works with are freed.
    Terminate();
    FreeAll();
}

void TCustomBox::FreeAll() {
    std::lock_guard lock(FLock);
    while (FHead) TStringItem::Ptr(std::exchange(FHead, FHead->FNext));
    for (TStringItem* item : FDelayed) TStringItem::Ptr{item};
    for (TStringItem* item : FReady) TStringItem::Ptr{item};
    FDelayed.clear();
    FReady.clear();
    FTail = nullptr;
    FCount = 0;
    FDataCount.clear();
}

void TCustomBox::Append(TStringItem::Ptr item) {
    bool wake = false;
    {
        std::lock_guard lock(FLock);
        TStringItem* raw = item.release();
        // The number is given under the lock, so posting order is the order in which threads got
        // the lock.
        raw->FSequence = FNextSequence++;
        ++FCount;
        if (const void* data = LogBoxSubjectAddress(raw->FData)) ++FDataCount[data];
        if (raw->FDelay == 0) {
            // A list that is not empty already had its wake-up when its first entry came.
            wake = FHead == nullptr;
            (FTail ? FTail->FNext : FHead) = raw;
            FTail = raw;
        } else {
            FDelayed.push_back(raw);
            std::push_heap(FDelayed.begin(), FDelayed.end(), LaterDue{});
            // The worker needs waking only when its sleep has become too long. If it waits for an
            // entry due in 500 ms, a new one due in 200 ms wakes it and one due in 800 ms does
            // not.
            wake = FDelayed.front() == raw;
        }
        if (wake) FWakeUpPending = true;
    }
    if (wake) FWakeUp.notify_one();
}

void TCustomBox::Ripen(Clock::time_point now) {
    // Entries that ripen are sorted by posting again: with A posted first for 300 ms and B second
    // for 100 ms, an extraction after 400 ms returns A before B.
    while (!FDelayed.empty() && FDelayed.front()->FDue <= now) {
        std::pop_heap(FDelayed.begin(), FDelayed.end(), LaterDue{});
        FReady.push_back(FDelayed.back());
        FDelayed.pop_back();
        std::push_heap(FReady.begin(), FReady.end(), LaterPosted{});
    }
}

TStringItem::Ptr TCustomBox::ExtractFirst() {
    const Clock::time_point now = Clock::now();
    std::lock_guard lock(FLock);
    Ripen(now);
    // Both fronts are the oldest of their kind, so comparing them is enough: a ready entry
    // numbered 4 goes before a list head numbered 7.
    const bool fromReady =
        !FReady.empty() && (!FHead || FReady.front()->FSequence < FHead->FSequence);
    TStringItem* item = nullptr;
    if (fromReady) {
        std::pop_heap(FReady.begin(), FReady.end(), LaterPosted{});
        item = FReady.back();
        FReady.pop_back();
    } else if (FHead) {
        item = std::exchange(FHead, FHead->FNext);
        if (!FHead) FTail = nullptr;
        item->FNext = nullptr;
    }
    if (item) {
        --FCount;
        if (const void* data = LogBoxSubjectAddress(item->FData)) {
            const auto counted = FDataCount.find(data);
            // A count that reaches zero is removed, so a key in the map means that entries about
            // it are waiting.
            if (counted != FDataCount.end() && --counted->second == 0) FDataCount.erase(counted);
        }
    }
    return TStringItem::Ptr(item);
}

size_t TCustomBox::Count() const {
    std::lock_guard lock(FLock);
    return FCount;
}

void TCustomBox::ClearData(const void* data) {
    std::lock_guard lock(FLock);
    // Most objects that go have no entry waiting: they cost no walk.
    if (FDataCount.erase(data) == 0) return;
    // The entry keeps its place and text and only loses its subject. The heaps stay valid because
    // they are ordered by due time and number alone. An entry already extracted is not reached.
    const auto clear = [data](TStringItem* item) {
        if (LogBoxSubjectAddress(item->FData) == data) item->FData = std::monostate{};
    };
    for (TStringItem* item = FHead; item; item = item->FNext) clear(item);
    std::for_each(FDelayed.begin(), FDelayed.end(), clear);
    std::for_each(FReady.begin(), FReady.end(), clear);
}

void TCustomBox::SetSyncEvent(std::function<void()> event) {
    std::lock_guard lock(FSyncEventLock);
    FSyncEvent = std::move(event);
}

bool TCustomBox::AnyDue(Clock::time_point now) {
    std::lock_guard lock(FLock);
    Ripen(now);
    return FHead || !FReady.empty();
}

void TCustomBox::DoStart() {
    // The box's worker runs one step under normal priority.
    static thread_local bool lowered = false;
    if (!lowered) {
        lowered = true;
        // On Linux a thread id given here changes the nice value of that thread alone. The flag is
        // per thread, so this is done once for each.
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 1);
    }
    TCustomThreadService::DoStart();
}

void TCustomBox::DoRun() {
    try {
        std::function<void()> event;
        {
            std::lock_guard lock(FSyncEventLock);
            // The consumer is copied and the lock released before the run. Held across RunAndWait,
            // the lock would block a main thread that is inside SetSyncEvent while the worker
            // waits for it.
            event = FSyncEvent;
        }
        if (!event) return;
        const Clock::time_point now = Clock::now();
        const uint32_t forced = FForcedRefreshTime.load();
        const bool forcedDue = forced != 0 && now - FFixTime >= std::chrono::milliseconds(forced);
        if (!forcedDue && !AnyDue(now)) return;
        if (MainThreadDispatcher* dispatcher = MainDispatcher()) {
            // The consumer is looked up again when the main thread gets to it: one removed
            // meanwhile (its owner going away) is not called.
            dispatcher->RunAndWait([this] {
                std::function<void()> current;
                {
                    std::lock_guard lock(FSyncEventLock);
                    current = FSyncEvent;
                }
                if (current) current();
            });
        } else {
            // Without a dispatcher the consumer runs on the calling thread.
            event();
        }
        // The forced interval counts from the end of a run. A consumer that throws skips this
        // line, so a forced run that was due stays due.
        FFixTime = Clock::now();
    } catch (...) {
        // A failing consumer is tried again on the next step.
    }
}

void TCustomBox::WakeUp() {
    {
        std::lock_guard lock(FLock);
        FWakeUpPending = true;
    }
    FWakeUp.notify_one();
}

void TCustomBox::WaitNextStep() {
    // Sleep until something is due rather than polling: an idle box costs no CPU between the
    // forced runs of the consumer.
    Clock::time_point until = Clock::now() + std::chrono::milliseconds(1);
    bool hasEvent;
    {
        std::lock_guard lock(FSyncEventLock);
        hasEvent = static_cast<bool>(FSyncEvent);
    }
    std::unique_lock lock(FLock);
    // In any other state the wait is at most 1 ms. Here, with 100 ms forced, the last run 30 ms
    // ago and a delayed entry due in 50 ms, it sleeps 50 ms; without that entry, 70 ms. With 0
    // forced and nothing delayed it sleeps until woken.
    if (Mode() == smRun && !Terminated() && hasEvent && !FHead && FReady.empty()) {
        const uint32_t forced = FForcedRefreshTime.load();
        until =
            forced != 0 ? FFixTime + std::chrono::milliseconds(forced) : Clock::time_point::max();
        if (!FDelayed.empty()) until = std::min(until, FDelayed.front()->FDue);
    }
    // The flag is set under the same lock, so a wake-up sent before the wait began is not lost,
    // and a spurious one is ignored.
    FWakeUp.wait_until(lock, until, [this] { return FWakeUpPending; });
    FWakeUpPending = false;
}

TStringBox::TStringBox() {
    // The worker starts only now, when the queues and locks of the base class are built.
    Launch();
    Start();
}

TStringBox::~TStringBox() {
    // The worker is ended while the box is still whole. The base destructor calls Terminate once
    // more, so a second call has to be harmless.
    Terminate();
}

void TStringBox::Add(std::string_view text, int32_t logBoxType, uint32_t delayMs,
                     TLogBoxData data) {
    Append(TStringItem::Make(text, logBoxType, delayMs, std::move(data)));
}

void TStringBox::ClearFieldsData(const void* data) {
    ClearData(data);
}

}  // namespace identsrv
