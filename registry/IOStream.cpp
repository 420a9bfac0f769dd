#include "registry/IOStream.h"

#include <utility>

#include "platform/HexText.h"
#include "registry/LogBoxPost.h"
#include "registry/ObjectRecord.h"
#include "registry/Registry.h"

namespace identsrv {

struct TIOStream::TParking {
    TParking(TTreeNodeData* owner, TConnectionType connectionType)
        : Slot(*this, owner, connectionType) {}

    // Serializes attaching and detaching of the stream and its slot.
    std::recursive_mutex AttachLock;
    // Guards the two references.
    std::mutex Lock;
    std::shared_ptr<TIOEndpoint> Attached;
    std::shared_ptr<TIOEndpoint> Parked;
    TIOStream Slot;
};

TIOStream::TIOStream(TTreeNodeData* owner, TConnectionType connectionType, bool pushed)
    : FOwner(owner),
      FConnectionType(connectionType),
      FWithSlot(pushed),
      FIsSlot(false),
      FParking(nullptr) {}

TIOStream::TIOStream(TParking& parking, TTreeNodeData* owner, TConnectionType connectionType)
    : FOwner(owner),
      FConnectionType(connectionType),
      FWithSlot(false),
      FIsSlot(true),
      FParking(&parking) {}

TIOStream::~TIOStream() {
    if (!FIsSlot) delete FParking.load();
}

TIOStream::TParking& TIOStream::Parking() const {
    TParking* parking = FParking.load(std::memory_order_acquire);
    if (parking) return *parking;
    auto made = std::make_unique<TParking>(FOwner, FConnectionType);
    if (FParking.compare_exchange_strong(parking, made.get(), std::memory_order_acq_rel,
                                         std::memory_order_acquire))
        return *made.release();
    return *parking;  // another thread made it first
}

std::recursive_mutex& TIOStream::AttachLock() const {
    return Parking().AttachLock;
}

std::shared_ptr<TIOEndpoint> TIOStream::IOStream() const {
    TParking* const parking = FParking.load(std::memory_order_acquire);
    if (!parking) return nullptr;
    std::lock_guard lock(parking->Lock);
    return FIsSlot ? parking->Parked : parking->Attached;
}

void TIOStream::StoreIOStream(std::shared_ptr<TIOEndpoint> value) {
    if (!value && !FParking.load(std::memory_order_acquire)) return;
    TParking& parking = Parking();
    {
        std::lock_guard lock(parking.Lock);
        (FIsSlot ? parking.Parked : parking.Attached).swap(value);
    }
    // The old endpoint goes here, outside the lock: its destructor may do anything.
}

TIOStream* TIOStream::Pushed() const {
    return FWithSlot ? &Parking().Slot : nullptr;
}

std::shared_ptr<TIOEndpoint> TIOStream::Parked() const {
    TParking* const parking = FWithSlot ? FParking.load(std::memory_order_acquire) : nullptr;
    return parking ? parking->Slot.IOStream() : nullptr;
}

TTypeIOStream TIOStream::TypeIOStream() const {
    const auto endpoint = IOStream();
    return endpoint ? endpoint->Kind() : tioNoObject;
}

bool TIOStream::Connected() const {
    const auto endpoint = IOStream();
    try {
        return endpoint && endpoint->Connected();
    } catch (...) {
        return false;
    }
}

bool TIOStream::InputBufferIsEmpty() const {
    const auto endpoint = IOStream();
    try {
        return !endpoint || endpoint->InputBufferIsEmpty();
    } catch (...) {
        return true;
    }
}

bool TIOStream::Read(std::string& s) {
    s.clear();
    const auto endpoint = IOStream();
    if (!endpoint) return false;
    try {
        if (endpoint->Connected() && !endpoint->InputBufferIsEmpty()) endpoint->Read(s);
    } catch (...) {
    }
    // The test is on s and not on the endpoint's result, so bytes delivered before an exception
    // are still counted and returned.
    if (!s.empty()) CountReceived(s.size());
    if (!s.empty() && FOwner) {
        if (FConnectionType == ctInternal)
            FOwner->IOState().SetLeftIcon(5);
        else
            FOwner->IOState().SetRightIcon(6);
        if (IsMonitored(FOwner)) {
            // The log entry needs shared ownership of the owner; when that can no longer be had,
            // the frame is not logged.
            if (auto owner = FOwner->weak_from_this().lock()) {
                AddToLogBox(WriteHexText(s),
                            FConnectionType == ctInternal ? lbFrameToObject : lbFrameFromObject,
                            std::move(owner));
            }
        }
    }
    return !s.empty();
}

void TIOStream::CountReceived(size_t bytes) const {
    const TTrafficSide side = TrafficSideOf(FConnectionType);
    ServerCounters().AddReceived(side, bytes);
    // Only the communicator's side keeps the time of its last byte.
    const int64_t nowMs = side == TTrafficSide::External ? SystemNowMs() : 0;
    if (FOwner) FOwner->Counters().Get().AddReceived(side, bytes, nowMs);
}

void TIOStream::CountSent(size_t bytes) const {
    const TTrafficSide side = TrafficSideOf(FConnectionType);
    ServerCounters().AddSent(side, bytes);
    if (FOwner) FOwner->Counters().Get().AddSent(side, bytes);
}

// True does not prove that bytes went out: with nothing connected the result is also true, but
// neither the counters nor the indicator change. An exception gives false.
template <typename TWrite>
bool TIOStream::WriteWith(size_t size, TWrite write) {
    const auto endpoint = IOStream();
    bool done = true;
    try {
        if (endpoint && endpoint->Connected())
            done = write(*endpoint);
        else
            return true;
    } catch (...) {
        return false;
    }
    if (done) CountSent(size);
    if (done && FOwner) {
        if (FConnectionType == ctInternal)
            FOwner->IOState().SetLeftIcon(6);
        else
            FOwner->IOState().SetRightIcon(5);
    }
    return done;
}

bool TIOStream::Write(std::string_view s) {
    return WriteWith(s.size(), [s](TIOEndpoint& endpoint) { return endpoint.Write(s); });
}

bool TIOStream::WriteOwned(std::string&& s) {
    // The size is taken before the lambda runs, because the buffer may be empty once the endpoint
    // has moved from it.
    return WriteWith(s.size(),
                     [&s](TIOEndpoint& endpoint) { return endpoint.WriteOwned(std::move(s)); });
}

void TIOStream::SendDataTo(TIOStream* dest) {
    // Held from before the read, so Relayed and Throttle still have a live endpoint if it is
    // detached meanwhile.
    const auto source = IOStream();
    std::string s;
    if (InputBufferIsEmpty() || !Read(s)) return;
    // The source looks at what it relays before the bytes are handed over.
    if (source) {
        try {
            source->Relayed(s);
        } catch (...) {
        }
    }
    if (!dest || !dest->Connected()) return;  // nobody takes them: the bytes are dropped
    dest->WriteOwned(std::move(s));
    if (const auto sink = dest->IOStream(); sink && source) {
        try {
            sink->Throttle(source);
        } catch (...) {
        }
    }
}

// Only asks the endpoint to close; it stays attached until SetIOStream, Release, Clear or
// StoreIOStream removes it.
void TIOStream::Close(TStatusContext status) {
    const auto endpoint = IOStream();
    if (!endpoint) return;
    try {
        endpoint->Close(status, *this);
    } catch (...) {
    }
}

void TIOStream::Clear() {
    TIOStreamBase::Clear();
    if (!FWithSlot) return;
    if (TParking* parking = FParking.load(std::memory_order_acquire)) parking->Slot.Clear();
}

void TIOStream::SetIOStream(std::shared_ptr<TIOEndpoint> value) {
    std::lock_guard lock(AttachLock());
    const auto old = IOStream();
    // Attaching what is attached already changes nothing (and must not close it).
    if (value && value == old) return;
    if (value && FOwner) FOwner->Counters().Get().CountConnection(TrafficSideOf(FConnectionType));
    try {
        if (FOwner) FOwner->IOState().Clear();
        if (!value) {
            if (old && old->Kind() == tioTIdContext) {
                const auto status = old->ContextStatus();
                if (status == scIdentifyMode || status == scOpenChannelMode || status == scNormal)
                    Close(scServerInit);
            } else {
                Close(scServerInit);
            }
            PopPushed();
        } else if (old) {
            if (value->Kind() == tioModemCtrl) {
                if (old->Kind() != tioModemCtrl) PushToSlot(old);
                StoreIOStream(value);
            } else if (old->Kind() == tioModemCtrl) {
                PushToSlot(value);
            } else {
                // The newer connection takes the older one's place: the server closes the older
                // one, and its log line says so.
                PushToSlot(value);
                Close(scServerInit);
            }
        } else {
            StoreIOStream(value);
            PushToSlot(nullptr);
        }
        const auto now = IOStream();
        if (now != old) {
            // A connection that leaves is reported before the one that takes its place.
            if (old && !value) Report(false);
            if (now) {
                Report(true);
                now->Poke();
            }
        }
    } catch (...) {
        AddToLogBox("Error message \"IOStream\"", lbError);
    }
}

bool TIOStream::Release(const TIOEndpoint* endpoint) {
    if (!endpoint) return false;
    std::lock_guard lock(AttachLock());
    if (IOStream().get() == endpoint) {
        SetIOStream(nullptr);
        return true;
    }
    TIOStream* const pushed = Pushed();
    if (pushed && pushed->IOStream().get() == endpoint) {
        pushed->SetIOStream(nullptr);
        return true;
    }
    return false;
}

void TIOStream::PushToSlot(std::shared_ptr<TIOEndpoint> value) {
    TIOStream* const pushed = Pushed();
    if (!pushed) return;
    const auto parked = pushed->IOStream();
    if (parked == value) return;
    pushed->StoreIOStream(std::move(value));
    // Nothing would ever relay or close a connection that lost its place in the slot.
    if (parked) {
        try {
            parked->Close(scServerInit, *pushed);
        } catch (...) {
        }
    }
}

void TIOStream::PopPushed() {
    TIOStream* const pushed = Pushed();
    if (!pushed) {
        StoreIOStream(nullptr);
        return;
    }
    StoreIOStream(pushed->IOStream());
    pushed->StoreIOStream(nullptr);
}

void TIOStream::Report(bool attached) const {
    if (!FOwner) return;
    std::string_view text;
    if (FConnectionType == ctInternal)
        text = attached ? logbox::kAddToInternLists : logbox::kDelFromInternLists;
    else
        text = attached ? logbox::kAddToExternLists : logbox::kDelFromExternLists;
    if (auto owner = FOwner->weak_from_this().lock())
        AddToLogBox(text, lbStreamReport, std::move(owner));
}

}  // namespace identsrv
