// What serves a stream in tests that need no real connection: bytes fed and written in memory,
// closes recorded.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "registry/IOStream.h"

namespace identsrv::test {

// A network connection or a modem as a stream sees it.
class TTestEndpoint : public TIOEndpoint {
  public:
    explicit TTestEndpoint(TTypeIOStream kind = tioTIdContext, bool connected = true)
        : FKind(kind), FConnected(connected) {}

    TTypeIOStream Kind() const override { return FKind; }
    bool Connected() override { return FConnected.load(); }
    bool InputBufferIsEmpty() override {
        std::lock_guard lock(FLock);
        return FInput.empty();
    }
    bool Read(std::string& s) override {
        std::lock_guard lock(FLock);
        s.swap(FInput);
        FInput.clear();
        return !s.empty();
    }
    bool Write(std::string_view s) override {
        std::lock_guard lock(FLock);
        FOutput += s;
        return true;
    }
    // Records the reason; a network connection takes it as its status, like a context.
    void Close(TStatusContext status, TIOStream&) override {
        std::lock_guard lock(FLock);
        FCloses.push_back(status);
        if (FKind == tioTIdContext) FStatus = status;
    }
    std::optional<TStatusContext> ContextStatus() const override {
        std::lock_guard lock(FLock);
        return FKind == tioTIdContext ? std::optional(FStatus) : std::nullopt;
    }
    void Poke() override { ++FPokes; }
    int Pokes() const { return FPokes.load(); }
    void SetStatus(TStatusContext status) {
        std::lock_guard lock(FLock);
        FStatus = status;
    }

    void SetConnected(bool connected) { FConnected.store(connected); }
    void Feed(std::string bytes) {
        std::lock_guard lock(FLock);
        FInput += bytes;
    }
    std::string Output() const {
        std::lock_guard lock(FLock);
        return FOutput;
    }
    std::vector<TStatusContext> Closes() const {
        std::lock_guard lock(FLock);
        return FCloses;
    }

  private:
    const TTypeIOStream FKind;
    std::atomic<bool> FConnected;
    mutable std::mutex FLock;
    std::string FInput;
    std::string FOutput;
    std::vector<TStatusContext> FCloses;
    TStatusContext FStatus = scNormal;
    std::atomic<int> FPokes{0};
};

// A line that answers slowly, as a modem's CSD line does: Read holds its caller until the test
// lets it go (or, so that a test that fails cannot hang, a minute has passed).
class TSlowEndpoint : public TTestEndpoint {
  public:
    using TTestEndpoint::TTestEndpoint;

    bool Read(std::string& s) override {
        std::unique_lock lock(FGate);
        FReading = true;
        FChanged.notify_all();
        FChanged.wait_for(lock, std::chrono::minutes(1), [this] { return FOpen; });
        lock.unlock();
        return TTestEndpoint::Read(s);
    }
    // True once a Read has begun, within the deadline.
    bool WaitReading() {
        std::unique_lock lock(FGate);
        return FChanged.wait_for(lock, std::chrono::seconds(20), [this] { return FReading; });
    }
    void Open() {
        std::lock_guard lock(FGate);
        FOpen = true;
        FChanged.notify_all();
    }

  private:
    std::mutex FGate;
    std::condition_variable FChanged;
    bool FReading = false;
    bool FOpen = false;
};

}  // namespace identsrv::test
