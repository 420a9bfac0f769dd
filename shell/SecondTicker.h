// The one-second tick of the main loop: a thread of its own counts the seconds and runs the tick
// on the main thread through its dispatcher.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/MainThreadDispatcher.h"

namespace identsrv {

class TSecondTicker {
  public:
    // Starts ticking; onTick runs on the main thread once a second and must not throw. Seconds
    // that pass while onTick runs bring no ticks of their own.
    TSecondTicker(MainThreadDispatcher& dispatcher, std::function<void()> onTick);
    // Stops ticking. Runs on the main thread, where it keeps running handed-over work until the
    // ticking thread has ended, so that a tick it hands over meanwhile cannot block it.
    ~TSecondTicker();
    TSecondTicker(const TSecondTicker&) = delete;
    TSecondTicker& operator=(const TSecondTicker&) = delete;

  private:
    void Tick();

    MainThreadDispatcher& FDispatcher;
    std::function<void()> FOnTick;
    std::mutex FLock;
    std::condition_variable FWake;
    bool FStop = false;
    std::atomic<bool> FEnded{false};
    std::thread FThread;
};

}  // namespace identsrv
