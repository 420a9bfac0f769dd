// The signals that ask a program without a window to stop (SIGINT, SIGTERM): blocked in every
// thread started after this object, and awaited by a thread of its own that calls a handler.
#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <thread>

namespace identsrv {

class TStopSignals {
  public:
    // onStop runs once, on the waiting thread, when the first stop signal arrives.
    explicit TStopSignals(std::function<void()> onStop);
    ~TStopSignals();
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;

  private:
    sigset_t FSignals;
    std::atomic<bool> FDone{false};
    std::thread FWaiter;
};

}  // namespace identsrv
