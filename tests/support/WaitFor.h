// Waiting in tests: for a condition, with a generous deadline, running the main thread's
// handed-over work meanwhile.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "platform/MainThreadDispatcher.h"

namespace identsrv::test {

inline constexpr std::chrono::seconds kDeadline{20};

// True as soon as condition holds; false when the deadline passed first.
inline bool WaitFor(const std::function<bool()>& condition,
                    std::chrono::milliseconds deadline = kDeadline) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    MainThreadDispatcher* dispatcher = MainDispatcher();
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        if (dispatcher && dispatcher->IsMainThread()) {
            dispatcher->ProcessPendingWork(std::chrono::milliseconds(1));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return true;
}

// Installs a headless main-thread dispatcher on the calling thread for the life of the object.
class MainThreadScope {
  public:
    HeadlessDispatcher& Dispatcher() { return dispatcher_; }

  private:
    HeadlessDispatcher dispatcher_;
    TMainDispatcherInstallation installation_{dispatcher_};
};

}  // namespace identsrv::test
