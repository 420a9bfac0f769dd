// The signals of a running server: those that ask it to stop (SIGINT, SIGTERM, SIGHUP, SIGQUIT,
// SIGXCPU, SIGPWR) are blocked in every thread started after this object and awaited by a thread
// of its own that calls a handler; the others whose default would end the program without a word
// (SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, the real-time signals and the like) are ignored, so that
// a write to a closed pipe or a full file fails with an error instead.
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
