#include "shell/SecondTicker.h"

#include <chrono>
#include <utility>

namespace identsrv {

TSecondTicker::TSecondTicker(MainThreadDispatcher& dispatcher, std::function<void()> onTick)
    : FDispatcher(dispatcher), FOnTick(std::move(onTick)), FThread([this] { Tick(); }) {}

TSecondTicker::~TSecondTicker() {
    {
        std::lock_guard lock(FLock);
        FStop = true;
    }
    FWake.notify_all();
    while (!FEnded.load()) FDispatcher.ProcessPendingWork(std::chrono::milliseconds(10));
    FThread.join();
}

void TSecondTicker::Tick() {
    auto next = std::chrono::steady_clock::now();
    std::unique_lock lock(FLock);
    while (true) {
        next += std::chrono::seconds(1);
        if (FWake.wait_until(lock, next, [this] { return FStop; })) break;
        lock.unlock();
        FDispatcher.RunAndWait(FOnTick);
        lock.lock();
        // Seconds that passed while a tick ran (a dial waits tens of them) are skipped, not made
        // up for in a burst of ticks.
        const auto behind = std::chrono::steady_clock::now() - next;
        if (behind >= std::chrono::seconds(1))
            next += std::chrono::duration_cast<std::chrono::seconds>(behind);
    }
    FEnded.store(true);
}

}  // namespace identsrv
