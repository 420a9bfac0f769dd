// Test stand-ins for the layers above the registry (the log box, the server controller, what
// serves a stream) and a fixture that sets up the program-wide lists around each test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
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
#include "tests/support/RecordingLogBox.h"
#include "tests/support/TestEndpoint.h"

namespace identsrv {

// The server's binding as the test server keeps it: asked whether it listens on any thread, as
// the server's own is.
class TServerBinding {
  public:
    explicit TServerBinding(uint16_t port) : Port(port) {}
    const uint16_t Port;
    std::atomic<bool> Listening = false;
    std::atomic<bool> InCollection = true;
};

namespace test {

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

// The program-wide lists and a recording log box around each test, and the server controller and
// the destroy hooks that a test installs; the objects still in the registry are destroyed while
// they are installed.
class RegistryTest : public ::testing::Test {
  protected:
    RegistryTest() = default;
    // With a log box that keeps up to logBoxCap entries.
    explicit RegistryTest(size_t logBoxCap)
        : LogBox(std::make_shared<TRecordingLogBox>(logBoxCap)) {}

    static std::shared_ptr<TTreeNodeDataList> View(TXViewStyle style) { return ViewList(style); }
    static bool In(TXViewStyle style, const std::shared_ptr<TTreeNodeData>& object) {
        return ViewList(style)->Contains(object.get());
    }
    std::shared_ptr<TTestServer> InstallServer() {
        auto server = std::make_shared<TTestServer>();
        ServerInstallation.emplace(server);
        return server;
    }
    void InstallDestroyHooks(std::shared_ptr<TObjectDestroyHooks> hooks) {
        DestroyHooksInstallation.emplace(std::move(hooks));
    }
    // Empties the registry as opening a project does.
    void ResetRegistry() {
        Registry.reset();
        Registry.emplace();
    }

    std::shared_ptr<TRecordingLogBox> LogBox = std::make_shared<TRecordingLogBox>();
    TLogBoxInstallation LogBoxInstallation{LogBox};
    std::optional<TServerControllerInstallation> ServerInstallation;
    std::optional<TObjectDestroyHooksInstallation> DestroyHooksInstallation;
    std::optional<TRegistryLifetime> Registry{std::in_place};
};

}  // namespace test
}  // namespace identsrv
