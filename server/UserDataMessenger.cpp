/*
 * Carries requests from the threads that queue them to one worker step, DoRun, which writes them,
 * collects their replies and posts the finished units to the log box. Requests are grouped by
 * stream identity in FStreams, while FWritable, FReadable and FDeadlines merely hold keys that say
 * which stream to look at next. These keys may outlive their stream, so each one is checked
 * against FStreams when it comes up. FLock guards all of this state and is released around stream
 * reads, after which any reference into FStreams must be looked up again. WaitNextStep decides how
 * long the worker sleeps, and FWoken carries wake-ups to it.
 */
#include "server/UserDataMessenger.h"

#include <cmath>
#include <utility>

#include "platform/HexText.h"
#include "platform/LocalTime.h"
#include "platform/Overloaded.h"
#include "protocol/PacketString.h"
#include "registry/IOStream.h"
#include "registry/LogBoxPost.h"
#include "registry/ObjectRecord.h"
#include "registry/Registry.h"
#include "server/ContextInfo.h"

namespace identsrv {

namespace {

// The longest reply a request waits for: longer than any chain of response frames.
constexpr size_t kMaxReplySize = 65536;
constexpr char kFrameEnd = '\x03';

// Requests of these kinds count as connections being identified.
bool Authorizing(TUserDataId id) {
    // A range test that relies on the numbering of TUserDataId: 0, 1 and 2 count, 3 and up do not.
    // StartWaiting adds to FAuthorizedCount by this test and FinishWaiting and RemoveStream
    // subtract by it, so all three must use the same test to keep the count balanced.
    return id >= uidIdentify && id <= uidEthernetModem;
}

// How many streams one run step handles before it lets other threads take the lock.
constexpr size_t kBatch = 256;

// Does nothing without an object, so callers may pass the result of a failed weak pointer lock
// directly.
void PostFrame(std::string_view bytes, TLogBoxType type, std::shared_ptr<TTreeNodeData> object) {
    if (object) AddToLogBox(WriteHexText(bytes), type, std::move(object));
}

}  // namespace

// Uses the aliasing constructor of shared_ptr: the result points at the stream but shares
// ownership of the object. StreamKey therefore yields the stream's own address, while the
// reference count that is held is the object's.
TUserDataStream ObjectStream(const std::shared_ptr<TTreeNodeData>& object, TIOStream& stream) {
    return std::shared_ptr<TIOStream>(object, &stream);
}

// A null pointer of any kind gives the same key as no stream at all, std::monostate, so such
// requests share one queue. The key is a bare address and keeps nothing alive.
TUserDataStreamKey StreamKey(const TUserDataStream& stream) {
    TUserDataStreamKey key;
    std::visit(
        Overloaded{
            [](const std::monostate&) {},
            [&key](const auto& pointer) {
                if (pointer)
                    key.emplace<const typename std::decay_t<decltype(pointer)>::element_type*>(
                        pointer.get());
            },
        },
        stream);
    return key;
}

TUserDataUnit::TUserDataUnit(std::string command, TUserDataId id, TReplyForm form, uint32_t timeOut,
                             TUserDataStream stream)
    : FCommand(std::move(command)),
      FId(id),
      FStream(std::move(stream)),
      FReplyForm(form),
      FTimeOut(timeOut) {}

// The time stamp is in days, so the difference is scaled to milliseconds and rounded, because a
// fraction of a day is rarely exact in a double: 1.5 seconds is about 0.00001736 days and comes
// out as 1500. It is meaningful only once the request has been written, since FTimeStamp is 0
// before that.
int64_t TUserDataUnit::LifeTime() const {
    return std::llround((Now() - FTimeStamp) * kMsPerDay);
}

TUserDataMessenger::TUserDataMessenger() {
    Launch();
    Start();
}

TUserDataMessenger::~TUserDataMessenger() {
    // Terminate is called here and not left to the base class, because DoRun and WaitNextStep are
    // overrides that use members destroyed together with this class.
    Terminate();
    Clear();
}

// Must be called with FLock held; the caller then lets the returned units go after releasing it.
std::vector<TUserDataUnitPtr> TUserDataMessenger::TakeDropped() {
    std::vector<TUserDataUnitPtr> dropped;
    dropped.swap(FDropped);
    return dropped;
}

// Swaps the lists into locals declared outside the locked block, so that the units are destroyed
// without FLock. A read under way at that moment finds its stream gone when ReadUnit takes the
// lock again, and discards what it read.
void TUserDataMessenger::Clear() {
    std::unordered_map<TUserDataStreamKey, TStreamQueue> streams;
    std::vector<TUserDataUnitPtr> dropped;
    {
        std::lock_guard lock(FLock);
        streams.swap(FStreams);
        FWritable.clear();
        FReadable.clear();
        FDeadlines = {};
        FQueuedCount = 0;
        FWaitingCount = 0;
        FAuthorizedCount.store(0);
        dropped = TakeDropped();
    }
    // The units go with streams and dropped, after the lock is released.
}

TUserDataUnitPtr TUserDataMessenger::AddInQueue(std::string text, TUserDataId id, TReplyForm form,
                                                uint32_t timeOut, TUserDataStream stream) {
    return Queue(
        std::make_shared<TUserDataUnit>(std::move(text), id, form, timeOut, std::move(stream)));
}

TUserDataUnitPtr TUserDataMessenger::AddPacketInQueue(const std::vector<std::string>& items,
                                                      TUserDataId id, uint32_t timeOut,
                                                      TUserDataStream stream) {
    TPacketString packet;
    packet.Items() = items;
    return AddInQueue(packet.EncodeRequest(), id, TReplyForm::Packet, timeOut, std::move(stream));
}

// The first request for a stream creates its entry in FStreams.
TUserDataUnitPtr TUserDataMessenger::Queue(TUserDataUnitPtr unit) {
    TUserDataStreamKey key = StreamKey(unit->FStream);
    {
        std::lock_guard lock(FLock);
        TStreamQueue& queue = FStreams[key];
        queue.Queued.push_back(unit);
        ++FQueuedCount;
        // With a request already waiting, nothing is marked here; FinishWaiting marks the stream
        // once that request ends.
        if (!queue.Waiting) MarkWritable(key, queue);
    }
    return unit;
}

// A stream whose requests are queued but not yet written is not busy.
bool TUserDataMessenger::StreamBusy(TUserDataStreamKey stream) const {
    std::lock_guard lock(FLock);
    const auto found = FStreams.find(stream);
    return found != FStreams.end() && found->second.Waiting != nullptr;
}

void TUserDataMessenger::RemoveStream(TUserDataStreamKey stream) {
    // Declared before the lock is taken so that the removed units are destroyed after it is
    // released; their destruction may call back into the messenger.
    TStreamQueue removed;
    {
        std::lock_guard lock(FLock);
        const auto found = FStreams.find(stream);
        if (found == FStreams.end()) return;
        removed = std::move(found->second);
        FStreams.erase(found);
        FQueuedCount -= removed.Queued.size();
        if (removed.Waiting) {
            --FWaitingCount;
            if (Authorizing(removed.Waiting->FId)) --FAuthorizedCount;
        }
        // Its entries in FWritable, FReadable and FDeadlines are skipped when they come up.
    }
}

void TUserDataMessenger::InputArrived(TUserDataStreamKey stream) {
    std::lock_guard lock(FLock);
    const auto found = FStreams.find(stream);
    if (found == FStreams.end()) return;
    TStreamQueue& queue = found->second;
    // Input without a waiting request needs no note, because WriteQueued reads the stream once
    // right after a request starts waiting. InputPending keeps repeated arrivals down to one entry
    // in FReadable.
    if (!queue.Waiting || queue.InputPending) return;
    queue.InputPending = true;
    FReadable.push_back(stream);
    FWoken = true;
    FWake.notify_one();
}

size_t TUserDataMessenger::QueuedCount() const {
    std::lock_guard lock(FLock);
    return FQueuedCount;
}

size_t TUserDataMessenger::WaitingCount() const {
    std::lock_guard lock(FLock);
    return FWaitingCount;
}

// The flag is set under FLock, so a wake-up that comes between the worker's check and its sleep is
// not lost.
void TUserDataMessenger::WakeUp() {
    std::lock_guard lock(FLock);
    FWoken = true;
    FWake.notify_one();
}

// The Writable flag keeps the stream from being listed twice, however many requests are queued
// before the worker gets to it.
void TUserDataMessenger::MarkWritable(TUserDataStreamKey key, TStreamQueue& queue) {
    if (queue.Writable) return;
    queue.Writable = true;
    FWritable.push_back(key);
    FWoken = true;
    FWake.notify_one();
}

// Looks the stream up by key because the lock may have been released since the caller last saw it.
// Without this call FStreams would keep an entry for each stream ever used.
void TUserDataMessenger::ForgetIfIdle(TUserDataStreamKey key) {
    const auto found = FStreams.find(key);
    if (found != FStreams.end() && found->second.Queued.empty() && !found->second.Waiting)
        FStreams.erase(found);
}

// The sequence number tells apart requests on the same stream. If request 7 was answered and
// request 8 now waits there, the entry with sequence 7 is stale and must not time out request 8.
bool TUserDataMessenger::LiveDeadline(const TDeadlineEntry& entry) const {
    const auto found = FStreams.find(entry.Key);
    return found != FStreams.end() && found->second.Waiting &&
           found->second.Waiting->FSequence == entry.Sequence;
}

void TUserDataMessenger::DropStaleDeadlines() {
    while (!FDeadlines.empty() && !LiveDeadline(FDeadlines.top())) FDeadlines.pop();
    // Requests answered long before their deadlines leave entries deep in the heap: rebuild it
    // from the waiting requests when those are the minority.
    if (FDeadlines.size() > 4 * FWaitingCount + 1024) {
        // The threshold keeps rebuilding rare: with 10 requests waiting it takes more than 1064
        // entries. Each waiting request gives one entry, so none loses its deadline.
        std::vector<TDeadlineEntry> live;
        live.reserve(FWaitingCount);
        for (const auto& [key, queue] : FStreams) {
            if (queue.Waiting)
                live.push_back({queue.Waiting->FDeadline, queue.Waiting->FSequence, key});
        }
        FDeadlines = decltype(FDeadlines)(std::greater<>(), std::move(live));
    }
}

void TUserDataMessenger::WaitNextStep() {
    std::unique_lock lock(FLock);
    // A wake-up that came while the worker was busy is used up here and leads straight to another
    // step.
    if (FWoken) {
        FWoken = false;
        return;
    }
    const TThreadServiceMode mode = Mode();
    // Starting and stopping move on by themselves; an ending worker does not wait.
    if (Terminated() || mode == smStart || mode == smStop) return;
    const auto woken = [this] { return FWoken; };
    if (mode == smRun) {
        // The wake-up for this work may already have been used up by a step in another mode, so
        // the lists themselves are checked before sleeping.
        if (!FWritable.empty() || !FReadable.empty()) return;
        DropStaleDeadlines();
        if (!FDeadlines.empty()) {
            // A copy: the heap may change while the lock is released.
            const Clock::time_point deadline = FDeadlines.top().Deadline;
            // The predicate filters spurious wake-ups. No earlier deadline can be missed during
            // the sleep, since deadlines are added by the worker itself in DoRun.
            FWake.wait_until(lock, deadline, woken);
        } else {
            FWake.wait(lock, woken);
        }
    } else {
        // Idle: only Start or Terminate (through WakeUp) have something for the worker.
        FWake.wait(lock, woken);
    }
    FWoken = false;
}

void TUserDataMessenger::DoRun() {
    // Declared before the lock, so it is destroyed after it: the units taken at the end of the
    // step are released once FLock is free.
    std::vector<TUserDataUnitPtr> dropped;
    std::unique_lock lock(FLock);
    size_t budget = kBatch;
    // Counts down one stream per call and at zero opens the lock for a moment, releasing the
    // dropped units meanwhile. The loops below hold no iterator across it and start again from the
    // front of their list.
    const auto yield = [&] {
        if (--budget > 0) return;
        budget = kBatch;
        auto more = TakeDropped();
        lock.unlock();
        more.clear();
        lock.lock();
    };

    // Writing: the first queued requests of the streams on which nothing waits.
    while (!FWritable.empty()) {
        TUserDataStreamKey key = FWritable.front();
        FWritable.pop_front();
        const auto found = FStreams.find(key);
        // A stream that was removed and then queued again has two entries here. The first one
        // handled clears Writable, and the second is skipped.
        if (found == FStreams.end() || !found->second.Writable) continue;
        found->second.Writable = false;
        WriteQueued(lock, key);
        ForgetIfIdle(key);
        yield();
    }

    // Reading: streams whose input arrived while a request waits on them.
    while (!FReadable.empty()) {
        TUserDataStreamKey key = FReadable.front();
        FReadable.pop_front();
        const auto found = FStreams.find(key);
        if (found == FStreams.end() || !found->second.InputPending) continue;
        found->second.InputPending = false;
        // The request that the input was meant for may have ended since, for instance by the read
        // that follows its writing.
        if (found->second.Waiting) ReadUnit(lock, key);
        ForgetIfIdle(key);
        yield();
    }

    // Time-outs. A request whose stream has input waiting reads it first; one still waiting after
    // that is looked at again in the next step.
    const auto now = Clock::now();
    // Collected apart and pushed after the loop: their deadline equals now, so pushing them at
    // once would make this loop take them again without end.
    std::vector<TDeadlineEntry> again;
    while (!FDeadlines.empty() && FDeadlines.top().Deadline <= now) {
        const TDeadlineEntry entry = FDeadlines.top();
        FDeadlines.pop();
        if (!LiveDeadline(entry)) continue;
        // A reply that is part-way in at the deadline is read first; still waiting after that,
        // the request is looked at again in the next step and times out unless it completed.
        if (!ReadUnit(lock, entry.Key)) {
            // The lookup cannot fail: ReadUnit returns false only after it has found the same
            // request still waiting under the lock.
            FinishWaiting(entry.Key, FStreams.find(entry.Key)->second, uduTIMEOUT);
        } else if (LiveDeadline(entry)) {
            again.push_back({now, entry.Sequence, entry.Key});
        }
        ForgetIfIdle(entry.Key);
    }
    for (const auto& entry : again) FDeadlines.push(entry);
    dropped = TakeDropped();
}

void TUserDataMessenger::WriteQueued(std::unique_lock<std::mutex>& lock, TUserDataStreamKey key) {
    for (;;) {
        // Looked up afresh on each pass, because ReadUnit below releases the lock and the stream
        // may be removed meanwhile.
        const auto found = FStreams.find(key);
        if (found == FStreams.end()) return;
        TStreamQueue& queue = found->second;
        if (queue.Waiting || queue.Queued.empty()) return;
        TUserDataUnitPtr unit = std::move(queue.Queued.front());
        queue.Queued.pop_front();
        --FQueuedCount;
        if (std::holds_alternative<std::monostate>(unit->FStream)) {
            Drop(std::move(unit));
            continue;
        }
        try {
            // An empty command counts as written, so the request goes straight on to waiting.
            const bool written = unit->FCommand.empty() || WriteToStream(*unit, unit->FCommand);
            if (!written || unit->FTimeOut == 0) {
                // A failed write, or nothing to wait for: the request ends without an entry.
                Drop(std::move(unit));
                continue;
            }
            // Local time, for LifeTime alone. The time-out runs on the steady clock set in
            // StartWaiting, so changing the system clock does not shorten or lengthen it.
            unit->FTimeStamp = Now();
        } catch (...) {
            Deliver(unit, uduERROR);
            continue;
        }
        // The queue reference is still good here, as the lock has been held since the lookup. If
        // the read that follows completes the reply, the loop goes on to the next queued request.
        StartWaiting(key, queue, std::move(unit));
        // Input may have come before the request waited for it (nobody was told then).
        ReadUnit(lock, key);
    }
}

// Pushes the deadline with the same sequence number that the unit carries, which is what
// LiveDeadline compares later.
void TUserDataMessenger::StartWaiting(TUserDataStreamKey key, TStreamQueue& queue,
                                      TUserDataUnitPtr unit) {
    unit->FDeadline = Clock::now() + std::chrono::milliseconds(unit->FTimeOut);
    unit->FSequence = FNextSequence++;
    FDeadlines.push({unit->FDeadline, unit->FSequence, key});
    ++FWaitingCount;
    if (Authorizing(unit->FId)) ++FAuthorizedCount;
    queue.Waiting = std::move(unit);
}

// The stream must have a waiting request when this is called. True does not mean that the request
// is finished: it may have received a piece of a packet, ended, or been removed. False means that
// it still waits and had nothing to read.
bool TUserDataMessenger::ReadUnit(std::unique_lock<std::mutex>& lock, TUserDataStreamKey key) {
    // A copy of the pointer, not a reference: it keeps the unit and its stream alive while the
    // lock is released, and serves afterwards to check that the same request still waits.
    const TUserDataUnitPtr unit = FStreams.find(key)->second.Waiting;
    if (std::holds_alternative<std::monostate>(unit->FStream)) {
        FinishWaiting(key, FStreams.find(key)->second, uduERROR);
        return true;
    }
    // A modem's line may take seconds to answer: it is read without the lock, so that relays
    // asking about their streams meanwhile are not held up.
    std::string s;
    bool failed = false;
    lock.unlock();
    try {
        if (!StreamInputEmpty(*unit)) s = ReadFromStream(*unit);
    } catch (...) {
        failed = true;
    }
    lock.lock();
    const auto found = FStreams.find(key);
    // Removed or ended meanwhile: what was read belonged to it.
    if (found == FStreams.end() || found->second.Waiting != unit) return true;
    TStreamQueue& queue = found->second;
    if (failed) {
        FinishWaiting(key, queue, uduERROR);
        return true;
    }
    if (s.empty()) return false;
    try {
        // Packet replies are gathered piece by piece: a first piece without the end byte is just
        // appended, and a later one with it has the whole collected text tested. A text reply is
        // finished by its first non-empty read.
        if (unit->FReplyForm == TReplyForm::Packet) {
            unit->FRecievedStr += s;
            // A frame can only have been completed by a piece with an end byte; a reply longer
            // than any packet chain is taken as it is, and its decoding refuses it.
            if (unit->FRecievedStr.size() > kMaxReplySize ||
                (s.find(kFrameEnd) != std::string::npos &&
                 TPacketString::CreateResponse(unit->FRecievedStr, false)->FullPacket()))
                FinishWaiting(key, queue, uduREADY);
        } else {
            unit->FRecievedStr = std::move(s);
            FinishWaiting(key, queue, uduREADY);
        }
    } catch (...) {
        // FinishWaiting empties Waiting before it delivers, so if the exception came from there
        // the request must not be finished a second time.
        if (queue.Waiting) FinishWaiting(key, queue, uduERROR);
    }
    return true;
}

// Leaves an idle stream in FStreams, because callers still hold the queue reference; they call
// ForgetIfIdle afterwards.
void TUserDataMessenger::FinishWaiting(TUserDataStreamKey key, TStreamQueue& queue,
                                       TUserDataUnitMode mode) {
    TUserDataUnitPtr unit = std::move(queue.Waiting);
    queue.Waiting = nullptr;
    --FWaitingCount;
    if (Authorizing(unit->FId)) --FAuthorizedCount;
    Deliver(unit, mode);
    if (!queue.Queued.empty()) MarkWritable(key, queue);
}

void TUserDataMessenger::Deliver(const TUserDataUnitPtr& unit, TUserDataUnitMode mode) {
    // Set before posting, since whoever takes the entry reads the outcome from the unit.
    unit->FMode = mode;
    AddToLogBox("", lbRequestFinished, unit);
}

// False means there was nothing to write to, or that an object stream reported failure. For a
// context or a connection, true says only that the bytes were passed to Write.
bool TUserDataMessenger::WriteToStream(const TUserDataUnit& unit, std::string_view s) {
    return std::visit(
        Overloaded{
            [](const std::monostate&) { return false; },
            [&](const std::shared_ptr<TIOStream>& stream) {
                if (!stream || !stream->IOStream()) return false;
                const bool done = stream->Write(s);
                // Frames are posted only for monitored objects, and only after the write
                // succeeded.
                if (done && stream->Owner() && IsMonitored(stream->Owner()))
                    PostFrame(s, lbFrameToObject, stream->Owner()->weak_from_this().lock());
                return done;
            },
            [&](const std::shared_ptr<TContextInfo>& context) {
                const TTcpConnectionPtr connection = context ? context->Context() : nullptr;
                if (!connection) return false;
                connection->Write(s);
                if (auto owner = context->Owner(); owner && IsMonitored(owner.get()))
                    PostFrame(s, lbFrameToObject, std::move(owner));
                return true;
            },
            [&](const TTcpConnectionPtr& connection) {
                if (!connection) return false;
                connection->Write(s);
                return true;
            },
        },
        unit.FStream);
}

// Called by ReadUnit without FLock, so it must not touch the messenger's lists. A missing stream
// or connection reads as empty.
std::string TUserDataMessenger::ReadFromStream(const TUserDataUnit& unit) {
    return std::visit(
        Overloaded{
            [](const std::monostate&) { return std::string(); },
            [](const std::shared_ptr<TIOStream>& stream) {
                std::string s;
                if (stream) stream->Read(s);
                return s;
            },
            [](const std::shared_ptr<TContextInfo>& context) {
                const TTcpConnectionPtr connection = context ? context->Context() : nullptr;
                if (!connection) return std::string();
                std::string s = connection->Read();
                if (!s.empty()) {
                    if (auto owner = context->Owner(); owner && IsMonitored(owner.get()))
                        PostFrame(s, lbFrameFromObject, std::move(owner));
                }
                return s;
            },
            [](const TTcpConnectionPtr& connection) {
                return connection ? connection->Read() : std::string();
            },
        },
        unit.FStream);
}

// A missing stream or closed context counts as empty and not as an error, so a request waiting on
// it runs to its time-out.
bool TUserDataMessenger::StreamInputEmpty(const TUserDataUnit& unit) {
    return std::visit(Overloaded{
                          [](const std::monostate&) { return true; },
                          [](const std::shared_ptr<TIOStream>& stream) {
                              return !stream || stream->InputBufferIsEmpty();
                          },
                          [](const std::shared_ptr<TContextInfo>& context) {
                              return !context || !context->Context() ||
                                     context->Context()->InputSize() == 0;
                          },
                          [](const TTcpConnectionPtr& connection) {
                              return !connection || connection->InputSize() == 0;
                          },
                      },
                      unit.FStream);
}

}  // namespace identsrv
