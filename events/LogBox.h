// The log box: the one road by which worker threads and the console report events to the main
// thread. Entries wait in a queue; the box's worker has the main thread run the consumer (the
// monitor ring) whenever entries are due, and at least every ForcedRefreshTime milliseconds.
// The entry types and the posting routines sit below every poster, in registry/LogBoxPost.h.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/ThreadService.h"
#include "registry/LogBoxPost.h"

namespace identsrv {

// One entry. Its text lives in the same allocation as the entry.
class TStringItem {
  public:
    struct Deleter {
        void operator()(TStringItem* item) const;
    };
    using Ptr = std::unique_ptr<TStringItem, Deleter>;

    static Ptr Make(std::string_view text, int32_t logBoxType, uint32_t delayMs, TLogBoxData data);

    std::string_view Text() const;
    int32_t LogBoxType() const { return FLogBoxType; }
    // Local time at which the entry was made, in days.
    double TimeFix() const { return FTimeFix; }
    uint32_t Delay() const { return FDelay; }
    // What the entry is about; none when it was cleared.
    const TLogBoxData& Data() const { return FData; }
    // What the entry is about as T; null when it is about nothing or about something else.
    template <class T>
    std::shared_ptr<T> Subject() const {
        return LogBoxSubject<T>(FData);
    }

  private:
    friend class TCustomBox;
    TStringItem(size_t textSize, int32_t logBoxType, uint32_t delayMs, TLogBoxData data);

    size_t FTextSize;
    int32_t FLogBoxType;
    double FTimeFix;
    uint32_t FDelay;
    TLogBoxData FData;
    // Queue bookkeeping: posting order, when the entry comes due, the next immediate entry.
    uint64_t FSequence = 0;
    std::chrono::steady_clock::time_point FDue;
    TStringItem* FNext = nullptr;
};

// The queue of entries and the worker that hands them to the consumer on the main thread.
class TCustomBox : public TCustomThreadService {
  public:
    using Clock = std::chrono::steady_clock;

    TCustomBox();
    ~TCustomBox() override;

    // The first entry, in posting order, that is due (its delay has passed); none when no entry
    // is due. The caller owns it.
    TStringItem::Ptr ExtractFirst();
    // Entries waiting, due or not.
    size_t Count() const;

    // The consumer, run on the main thread; none switches the runs off.
    void SetSyncEvent(std::function<void()> event);
    // Longest pause in ms between two runs of the consumer while nothing is due; 0: no forced
    // runs.
    void SetForcedRefreshTime(uint32_t ms) { FForcedRefreshTime.store(ms); }
    uint32_t ForcedRefreshTime() const { return FForcedRefreshTime.load(); }

  protected:
    void Append(TStringItem::Ptr item);
    void ClearData(const void* data);

    void DoStart() override;
    void DoRun() override;
    void WaitNextStep() override;
    void WakeUp() override;

  private:
    struct LaterDue {
        bool operator()(const TStringItem* a, const TStringItem* b) const;
    };
    struct LaterPosted {
        bool operator()(const TStringItem* a, const TStringItem* b) const;
    };

    // Moves delayed entries whose time has come to the ready heap. Under the lock.
    void Ripen(Clock::time_point now);
    bool AnyDue(Clock::time_point now);
    void FreeAll();

    mutable std::mutex FLock;
    std::condition_variable FWakeUp;
    bool FWakeUpPending = false;
    uint64_t FNextSequence = 0;
    size_t FCount = 0;
    // Entries without delay, in posting order (an intrusive list).
    TStringItem* FHead = nullptr;
    TStringItem* FTail = nullptr;
    // Delayed entries by due time, and those already due by posting order. Owned.
    std::vector<TStringItem*> FDelayed;
    std::vector<TStringItem*> FReady;
    // How many waiting entries refer to each object, connection or request.
    std::unordered_map<const void*, size_t> FDataCount;

    std::mutex FSyncEventLock;
    std::function<void()> FSyncEvent;
    std::atomic<uint32_t> FForcedRefreshTime{100};
    Clock::time_point FFixTime;
};

// The program's log box: posting from any thread, and dropping references to destroyed objects.
class TStringBox : public TCustomBox, public TLogBoxReceiver {
  public:
    TStringBox();
    ~TStringBox() override;

    void Add(std::string_view text, int32_t logBoxType, uint32_t delayMs,
             TLogBoxData data) override;
    void ClearFieldsData(const void* data) override;
};

}  // namespace identsrv
