#include "registry/IOStream.h"

#include <array>
#include <utility>

#include "registry/ObjectRecord.h"

namespace identsrv {

namespace {

constexpr std::array<const char*, kStatusContextCount> kStatusContextNames = {
    "scUndefine",
    "scIdentifyMode",
    "scOpenChannelMode",
    "scNormal",
    "scClientInit",
    "scServerInit",
    "scServerReadTimeOut",
    "scServerWrongPacket",
    "scServerOperatorInitServer",
    "scServerWrongId",
    "scWrongPassword",
    "scServerOperatorInitClient",
    "scNotAllowedConnection",
    "scManagerInit",
    "scManagerOperatorInitClient",
    "scInternPortBusy",
};

}  // namespace

const char* StatusContextName(TStatusContext status) {
    return status < kStatusContextCount ? kStatusContextNames[status] : "";
}

std::shared_ptr<TIOEndpoint> TIOStreamBase::IOStream() const {
    std::lock_guard lock(FLock);
    return FIOStream;
}

void TIOStreamBase::StoreIOStream(std::shared_ptr<TIOEndpoint> value) {
    std::shared_ptr<TIOEndpoint> old;
    {
        std::lock_guard lock(FLock);
        old = std::exchange(FIOStream, std::move(value));
    }
    // old goes here, outside the lock: its destructor may do anything.
}

TIOStream::TIOStream(TTreeNodeData* owner, TConnectionType connectionType, bool pushed)
    : FOwner(owner),
      FConnectionType(connectionType),
      FPushed(pushed ? std::make_unique<TIOStream>(owner, connectionType, false) : nullptr) {}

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
    if (!s.empty() && FOwner) {
        if (FConnectionType == ctInternal)
            FOwner->IOState().SetLeftIcon(5);
        else
            FOwner->IOState().SetRightIcon(6);
    }
    return !s.empty();
}

bool TIOStream::Write(std::string_view s) {
    const auto endpoint = IOStream();
    bool done = true;
    try {
        if (endpoint && endpoint->Connected())
            done = endpoint->Write(s);
        else
            return true;
    } catch (...) {
        return false;
    }
    if (done && FOwner) {
        if (FConnectionType == ctInternal)
            FOwner->IOState().SetLeftIcon(6);
        else
            FOwner->IOState().SetRightIcon(5);
    }
    return done;
}

void TIOStream::Close(TStatusContext status) {
    const auto endpoint = IOStream();
    if (!endpoint) return;
    try {
        endpoint->Close(status);
    } catch (...) {
    }
}

void TIOStream::Clear() {
    TIOStreamBase::Clear();
    if (FPushed) FPushed->Clear();
}

}  // namespace identsrv
