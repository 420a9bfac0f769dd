// A stand-in for the server controller of the registry's own tests, with the server's binding as
// it keeps it. A test program that links the server must not include this: the binding class
// would then be defined twice.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "registry/ObjectRecord.h"
#include "registry/ServerLink.h"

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

}  // namespace test
}  // namespace identsrv
