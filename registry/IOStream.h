// Object streams: one side of an object (the client's connection on its internal port, or the
// communicator's connection or a modem's CSD call on the external side) behind one set of
// operations, with a pushed slot that parks a second connection.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "registry/ConnectionStatus.h"

namespace identsrv {

class TIOStream;
class TTreeNodeData;

// What serves a stream: a network connection or a modem controller, implemented by the server
// and the modem layers. A stream holds it shared and calls it on its own copy of the reference,
// so an endpoint that is detached meanwhile stays alive until the call returns.
class TIOEndpoint {
  public:
    virtual ~TIOEndpoint() = default;
    // tioTIdContext or tioModemCtrl.
    virtual TTypeIOStream Kind() const = 0;
    virtual bool Connected() = 0;
    virtual bool InputBufferIsEmpty() = 0;
    // All bytes waiting, one character per byte; false when there were none.
    virtual bool Read(std::string& s) = 0;
    // Whether the write is taken as done.
    virtual bool Write(std::string_view s) = 0;
    // Write that may take the buffer over instead of copying it.
    virtual bool WriteOwned(std::string&& s) { return Write(s); }
    // A network connection closes with this reason, or has its communicator asked to hang up
    // through stream; a modem controller closes its call.
    virtual void Close(TStatusContext status, TIOStream& stream) = 0;
    // The status of a network connection's context; none for a modem controller and for a
    // connection whose context is gone.
    virtual std::optional<TStatusContext> ContextStatus() const { return std::nullopt; }
    // The server's own port of a network connection; 0 for a modem controller.
    virtual uint16_t LocalPort() const { return 0; }
    // The COM number of a modem controller; 0 for a network connection.
    virtual int ComPortNumber() const { return 0; }

    // The endpoint became the attached one of its stream, or its stream's pause rule was lifted:
    // input that waits is to be relayed soon.
    virtual void Poke() {}
    // Relay backpressure: while the endpoint's output is congested, source is paused and resumed
    // once the output has drained.
    virtual void Throttle(const std::shared_ptr<TIOEndpoint>& source) { (void)source; }
    // The endpoint's input was relayed to the other side (a modem learns from it that its call
    // has ended).
    virtual void Relayed(std::string_view data) { (void)data; }
    // When the destination a paused source waits for last got rid of bytes.
    using TDrainProgress = std::function<std::chrono::steady_clock::time_point()>;
    // Pauses the endpoint's input until ResumeInput; progress tells whether what it waits for
    // still moves.
    virtual void PauseInput(TDrainProgress progress) { (void)progress; }
    virtual void ResumeInput() {}
};

// A stream and what is attached to it. Any thread may attach, detach and use it.
class TIOStreamBase {
  public:
    TIOStreamBase() = default;
    virtual ~TIOStreamBase() = default;
    TIOStreamBase(const TIOStreamBase&) = delete;
    TIOStreamBase& operator=(const TIOStreamBase&) = delete;

    // What is attached now (null: nothing).
    virtual std::shared_ptr<TIOEndpoint> IOStream() const = 0;
    // Attaches or detaches without any report.
    virtual void StoreIOStream(std::shared_ptr<TIOEndpoint> value) = 0;

    virtual bool Connected() const = 0;
    virtual bool InputBufferIsEmpty() const = 0;
    virtual bool Read(std::string& s) = 0;
    virtual bool Write(std::string_view s) = 0;
    // Detaches without closing and without any report.
    virtual void Clear() { StoreIOStream(nullptr); }
};

// An object's stream. Operations never raise: a failing endpoint reads as not connected, an empty
// input, no bytes read and a write not done. Attaching and detaching (SetIOStream, Release) of a
// stream and its pushed slot are serialized by one lock they share. What is attached, the locks
// and the slot are made when the stream first attaches or its slot is asked for: the many objects
// that never see a connection keep none of them.
class TIOStream : public TIOStreamBase {
  public:
    // With pushed, the stream gets a pushed slot of its own owner and type (without a slot).
    TIOStream(TTreeNodeData* owner, TConnectionType connectionType, bool pushed);
    ~TIOStream() override;

    TTreeNodeData* Owner() const { return FOwner; }
    TConnectionType ConnectionType() const { return FConnectionType; }
    // The pushed slot, made on first use; null for a stream created without one.
    TIOStream* Pushed() const;
    // What the pushed slot holds, without making the slot: null when nothing is parked.
    std::shared_ptr<TIOEndpoint> Parked() const;
    TTypeIOStream TypeIOStream() const;

    std::shared_ptr<TIOEndpoint> IOStream() const override;
    void StoreIOStream(std::shared_ptr<TIOEndpoint> value) override;

    // False with nothing attached.
    bool Connected() const override;
    // True with nothing attached.
    bool InputBufferIsEmpty() const override;
    // Clears s, then takes what waits when connected and input waits; true when s got bytes.
    // The owner's indicator shows the direction (left 5 internal, right 6 external), and bytes
    // of the monitored object go to the frame monitor.
    bool Read(std::string& s) override;
    // Nothing attached or not connected: true, nothing sent. Otherwise the endpoint's result;
    // a write taken as done shows on the indicator (left 6 internal, right 5 external).
    bool Write(std::string_view s) override;
    // Write that hands the buffer over to the endpoint instead of copying it.
    bool WriteOwned(std::string&& s);
    // Relays what waits to dest (dropped when dest is not connected); a congested dest pauses
    // this side until it has drained. The source endpoint is told what is relayed.
    void SendDataTo(TIOStream* dest);
    // Closes what is attached with a reason; nothing when nothing is attached.
    void Close(TStatusContext status);
    // Detaches this stream and its pushed slot, without closing and without any report.
    void Clear() override;

    // Attaches a network connection or a modem controller, or detaches (null): parks and brings
    // back connections through the pushed slot, closes what has to go and reports the change to
    // the view lists (entry type 16).
    void SetIOStream(std::shared_ptr<TIOEndpoint> value);
    // A connection that has gone: detaches it from this stream when it is the attached one, or
    // from the pushed slot when it is parked there. False when it is in neither.
    bool Release(const TIOEndpoint* endpoint);

  private:
    // What a stream and its pushed slot hold, their locks, and the slot.
    struct TParking;
    // The pushed slot of parking's stream.
    TIOStream(TParking& parking, TTreeNodeData* owner, TConnectionType connectionType);

    // The parking of this stream (made on first use) or, for a slot, of the stream it serves.
    TParking& Parking() const;
    std::recursive_mutex& AttachLock() const;

    // Parks value in the pushed slot; a different connection parked there before is closed by the
    // server.
    void PushToSlot(std::shared_ptr<TIOEndpoint> value);
    void PopPushed();
    void Report(bool attached) const;
    // Write and WriteOwned: write runs the endpoint's write of size bytes.
    template <typename TWrite>
    bool WriteWith(size_t size, TWrite write);
    // The owner's and the server's traffic counters.
    void CountReceived(size_t bytes) const;
    void CountSent(size_t bytes) const;

    TTreeNodeData* const FOwner;
    const TConnectionType FConnectionType;
    // Whether the stream has a pushed slot; whether it is one (its parking is not its own).
    const bool FWithSlot;
    const bool FIsSlot;
    mutable std::atomic<TParking*> FParking;
};

}  // namespace identsrv
