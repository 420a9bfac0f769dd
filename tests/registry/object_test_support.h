// Test stand-ins for the layers above the registry (the log box, the server controller, what
// serves a stream) and a fixture that sets up the program-wide lists around each test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "registry/IOStream.h"
#include "registry/LogBoxPost.h"
#include "registry/ObjectList.h"
#include "registry/ObjectRecord.h"
#include "registry/Registry.h"
#include "registry/ServerLink.h"

namespace identsrv {

// The server's binding as the test server keeps it.
class TServerBinding {
  public:
    explicit TServerBinding(uint16_t port) : Port(port) {}
    const uint16_t Port;
    bool Listening = false;
    bool InCollection = true;
};

namespace test {

struct TPosted {
    std::string Text;
    int32_t Type;
    uint32_t Delay;
    TLogBoxData Data;
};

// A log box that keeps what is posted (up to a cap, the oldest going first).
class TRecordingLogBox : public TLogBoxReceiver {
  public:
    explicit TRecordingLogBox(size_t cap = 1'000'000) : FCap(cap) {}

    void Add(std::string_view text, int32_t type, uint32_t delay, TLogBoxData data) override {
        std::lock_guard lock(FLock);
        if (FEntries.size() == FCap)
            FEntries.erase(FEntries.begin(), FEntries.begin() + static_cast<long>(FCap / 2));
        FEntries.push_back({std::string(text), type, delay, std::move(data)});
    }
    void ClearFieldsData(const void* data) override {
        std::lock_guard lock(FLock);
        for (auto& entry : FEntries) {
            if (entry.Data.get() == data) entry.Data.reset();
        }
    }

    std::vector<TPosted> Entries() const {
        std::lock_guard lock(FLock);
        return FEntries;
    }
    std::vector<TPosted> OfType(int32_t type) const {
        std::vector<TPosted> found;
        for (auto& entry : Entries()) {
            if (entry.Type == type) found.push_back(entry);
        }
        return found;
    }
    size_t Count(int32_t type) const { return OfType(type).size(); }
    void Forget() {
        std::lock_guard lock(FLock);
        FEntries.clear();
    }

  private:
    const size_t FCap;
    mutable std::mutex FLock;
    std::vector<TPosted> FEntries;
};

// A server controller that keeps its bindings in memory and writes down every call.
class TTestServer : public TServerControllerLink {
  public:
    TThreadServiceMode Mode() const override { return FMode.load(); }
    bool ServerActive() const override { return FActive.load(); }
    std::shared_ptr<TServerBinding> AddPort(TTreeNodeData& object) override {
        Note("AddPort " + std::to_string(object.Port()));
        if (FailAddPort) return nullptr;
        return std::make_shared<TServerBinding>(object.Port());
    }
    bool StartListeningSocket(TServerBinding& binding) override {
        Note("Start " + std::to_string(binding.Port));
        if (FailStart) return false;
        binding.Listening = true;
        return true;
    }
    bool StopListeningSocket(TServerBinding& binding) override {
        Note("Stop " + std::to_string(binding.Port));
        if (FailStop) return false;
        binding.Listening = false;
        return true;
    }
    bool Listening(const TServerBinding& binding) const override { return binding.Listening; }
    void DeleteBinding(TServerBinding& binding) override {
        Note("Delete " + std::to_string(binding.Port));
        binding.InCollection = false;
    }

    void SetMode(TThreadServiceMode mode, bool active) {
        FMode.store(mode);
        FActive.store(active);
    }
    std::vector<std::string> Calls() const {
        std::lock_guard lock(FLock);
        return FCalls;
    }
    void Note(std::string call) {
        std::lock_guard lock(FLock);
        FCalls.push_back(std::move(call));
    }

    bool FailAddPort = false;
    bool FailStart = false;
    bool FailStop = false;

  private:
    std::atomic<TThreadServiceMode> FMode{smRun};
    std::atomic<bool> FActive{true};
    mutable std::mutex FLock;
    std::vector<std::string> FCalls;
};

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

// The program-wide lists and a recording log box around each test; the server controller and
// the destroy hooks are removed afterwards.
class RegistryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetLogBoxReceiver(LogBox);
        CreateRegistry();
    }
    void TearDown() override {
        if (const auto all = AllObjects()) {
            for (const auto& object : all->Snapshot()) object->Destroy();
        }
        FreeRegistry();
        SetServerController(nullptr);
        SetObjectDestroyHooks(nullptr);
        SetXViewStyle(vsSelected);
        SetLogBoxReceiver(nullptr);
    }

    static std::shared_ptr<TTreeNodeDataList> View(TXViewStyle style) { return ViewList(style); }
    static bool In(TXViewStyle style, const std::shared_ptr<TTreeNodeData>& object) {
        return ViewList(style)->Contains(object.get());
    }
    std::shared_ptr<TTestServer> InstallServer() {
        auto server = std::make_shared<TTestServer>();
        SetServerController(server);
        return server;
    }

    std::shared_ptr<TRecordingLogBox> LogBox = std::make_shared<TRecordingLogBox>();
};

}  // namespace test
}  // namespace identsrv
