// The request messenger: the server's own requests to communicators and manager clients (the
// identification request, open-channel and hang-up orders, queries, manager replies) are queued
// here, written when their stream is free, and handed to the main thread with their reply, time-out
// or failure as log box entries of type 27.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <queue>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "platform/TcpConnection.h"
#include "platform/ThreadService.h"

namespace identsrv {

class TContextInfo;
class TIOStream;
class TTreeNodeData;

enum TUserDataUnitMode : uint8_t {
    uduBUSY = 0,     // queued or waiting for the reply
    uduERROR = 1,    // failed while being written or read
    uduTIMEOUT = 2,  // no reply within the time-out
    uduREADY = 3,    // the reply is complete
};

// The kinds of request (the Id of a request unit): what its reply means to the main thread.
enum TUserDataId : int32_t {
    uidIdentify = 0,       // the identification request
    uidOpenChannel = 1,    // open-channel packets, then the identification request
    uidEthernetModem = 2,  // waiting for an Ethernet modem's identifier
    uidMessage = 3,        // a message whose reply is not examined
    uidQuery = 4,          // a query to a communicator or a meter
    uidCSDTest = 5,        // the CSD test
};

// How a request's reply arrives.
enum class TReplyForm : uint8_t {
    Text,    // as plain bytes, complete when the stream has nothing more to read
    Packet,  // as a framed packet that may arrive in pieces
};

// Where a request is written and its reply read: an object stream (held through its object, so
// the object stays while the request does), a connection context, or a network connection.
using TUserDataStream = std::variant<std::monostate, std::shared_ptr<TIOStream>,
                                     std::shared_ptr<TContextInfo>, TTcpConnectionPtr>;

// The stream of an object: its internal or external stream, kept alive with the object.
TUserDataStream ObjectStream(const std::shared_ptr<TTreeNodeData>& object, TIOStream& stream);
// The identity of a stream, as StreamBusy, RemoveStream and InputArrived take it: the object
// stream, the context or the connection itself; std::monostate for none.
using TUserDataStreamKey =
    std::variant<std::monostate, const TIOStream*, const TContextInfo*, const TTcpConnection*>;
TUserDataStreamKey StreamKey(const TUserDataStream& stream);

// One request.
class TUserDataUnit {
  public:
    TUserDataUnit() = default;
    TUserDataUnit(std::string command, TUserDataId id, TReplyForm form, uint32_t timeOut,
                  TUserDataStream stream);

    // What to write; empty: write nothing and only wait.
    const std::string& Command() const { return FCommand; }
    // The kind of request, read by reply processing.
    TUserDataId Id() const { return FId; }
    const TUserDataStream& Stream() const { return FStream; }
    TReplyForm ReplyForm() const { return FReplyForm; }
    // Milliseconds to wait for the reply after writing; 0: no reply is awaited.
    uint32_t TimeOut() const { return FTimeOut; }
    // Local time (days) at which the request was written.
    double TimeStamp() const { return FTimeStamp; }
    TUserDataUnitMode Mode() const { return FMode; }
    // The reply, collected.
    const std::string& RecievedStr() const { return FRecievedStr; }
    // Milliseconds since TimeStamp.
    int64_t LifeTime() const;

  private:
    friend class TUserDataMessenger;

    std::string FCommand;
    TUserDataId FId = uidIdentify;
    TUserDataStream FStream;
    TReplyForm FReplyForm = TReplyForm::Text;
    uint32_t FTimeOut = 0;
    double FTimeStamp = 0;
    TUserDataUnitMode FMode = uduBUSY;
    std::string FRecievedStr;
    // Bookkeeping of the messenger.
    std::chrono::steady_clock::time_point FDeadline;
    uint64_t FSequence = 0;
};

using TUserDataUnitPtr = std::shared_ptr<TUserDataUnit>;

// At most one request per stream waits for its reply; later requests for that stream stay
// queued behind it, in arrival order. Waiting requests are read when their stream reports input
// (InputArrived) and timed out by their deadlines; the worker sleeps while there is nothing to
// do. Any thread may queue, test and remove.
class TUserDataMessenger : public TCustomThreadService {
  public:
    // Starts the worker; it runs until the messenger goes.
    TUserDataMessenger();
    ~TUserDataMessenger() override;

    // Drops every queued and waiting request (the server stop).
    void Clear();

    TUserDataUnitPtr AddInQueue(std::string text, TUserDataId id, TReplyForm form, uint32_t timeOut,
                                TUserDataStream stream);
    // items: device commands with their checksums; they are queued as one request packet.
    TUserDataUnitPtr AddPacketInQueue(const std::vector<std::string>& items, TUserDataId id,
                                      uint32_t timeOut, TUserDataStream stream);

    // A reply is awaited on the stream.
    bool StreamBusy(TUserDataStreamKey stream) const;
    // Removes every queued and waiting request of the stream, without delivering them.
    void RemoveStream(TUserDataStreamKey stream);
    // Bytes arrived on the stream: a request waiting there reads them.
    void InputArrived(TUserDataStreamKey stream);

    // Waiting requests with Id 0, 1 or 2 (connections being identified).
    int32_t AuthorizedCount() const { return FAuthorizedCount.load(); }
    // Requests queued and waiting.
    size_t QueuedCount() const;
    size_t WaitingCount() const;

  protected:
    void DoRun() override;
    void WaitNextStep() override;
    void WakeUp() override;

  private:
    using Clock = std::chrono::steady_clock;

    struct TStreamQueue {
        std::deque<TUserDataUnitPtr> Queued;
        TUserDataUnitPtr Waiting;
        // The stream is in FWritable / FReadable (entries of streams removed meanwhile stay there
        // and are skipped).
        bool Writable = false;
        bool InputPending = false;
    };
    // The deadline of a waiting request.
    struct TDeadlineEntry {
        Clock::time_point Deadline;
        uint64_t Sequence;
        TUserDataStreamKey Key;
        bool operator>(const TDeadlineEntry& other) const { return Deadline > other.Deadline; }
    };

    TUserDataUnitPtr Queue(TUserDataUnitPtr unit);
    // The rest runs under FLock.
    // Writes the stream's queued requests in order until one waits for its reply.
    void WriteQueued(std::unique_lock<std::mutex>& lock, TUserDataStreamKey key);
    void StartWaiting(TUserDataStreamKey key, TStreamQueue& queue, TUserDataUnitPtr unit);
    // Reads what waits on the stream into its waiting request, with the lock released meanwhile
    // (any queue found before may be gone after); false when no input waited.
    bool ReadUnit(std::unique_lock<std::mutex>& lock, TUserDataStreamKey key);
    void FinishWaiting(TUserDataStreamKey key, TStreamQueue& queue, TUserDataUnitMode mode);
    void MarkWritable(TUserDataStreamKey key, TStreamQueue& queue);
    // Forgets a stream with nothing queued and nothing waiting.
    void ForgetIfIdle(TUserDataStreamKey key);
    bool LiveDeadline(const TDeadlineEntry& entry) const;
    void DropStaleDeadlines();
    // Units that leave the lists without delivery are released only after FLock is: their last
    // reference may hold a context or an object whose destruction calls back into the messenger.
    void Drop(TUserDataUnitPtr unit) { FDropped.push_back(std::move(unit)); }
    std::vector<TUserDataUnitPtr> TakeDropped();
    static void Deliver(const TUserDataUnitPtr& unit, TUserDataUnitMode mode);

    static bool WriteToStream(const TUserDataUnit& unit, std::string_view s);
    static std::string ReadFromStream(const TUserDataUnit& unit);
    static bool StreamInputEmpty(const TUserDataUnit& unit);

    mutable std::mutex FLock;
    std::condition_variable FWake;
    bool FWoken = false;
    uint64_t FNextSequence = 1;
    std::unordered_map<TUserDataStreamKey, TStreamQueue> FStreams;
    // Streams with queued requests and nothing waiting, and streams whose input arrived while
    // a request waits on them, in the order they became so.
    std::deque<TUserDataStreamKey> FWritable;
    std::deque<TUserDataStreamKey> FReadable;
    // Deadlines of waiting requests; entries of requests that finished meanwhile are skipped.
    std::priority_queue<TDeadlineEntry, std::vector<TDeadlineEntry>, std::greater<>> FDeadlines;
    std::vector<TUserDataUnitPtr> FDropped;
    size_t FQueuedCount = 0;
    size_t FWaitingCount = 0;
    std::atomic<int32_t> FAuthorizedCount{0};
};

}  // namespace identsrv
