#include "platform/StopSignals.h"

#include <pthread.h>

#include <utility>

namespace identsrv {

TStopSignals::TStopSignals(std::function<void()> onStop) {
    sigemptyset(&FSignals);
    sigaddset(&FSignals, SIGINT);
    sigaddset(&FSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &FSignals, nullptr);
    FWaiter = std::thread([this, onStop = std::move(onStop)] {
        int signal = 0;
        sigwait(&FSignals, &signal);
        if (!FDone.load()) onStop();
    });
}

TStopSignals::~TStopSignals() {
    // Wakes the waiting thread with a signal of its own; it sees that nothing is to be done.
    FDone.store(true);
    pthread_kill(FWaiter.native_handle(), SIGTERM);
    FWaiter.join();
}

}  // namespace identsrv
