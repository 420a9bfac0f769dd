#include "platform/StopSignals.h"

#include <pthread.h>

#include <utility>

namespace identsrv {

namespace {

sigset_t StopSet() {
    sigset_t set;
    sigemptyset(&set);
    // A closed terminal, a quit key and a CPU limit reached end the server as a stop request
    // does: the stop line is logged and the settings are saved.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXCPU, SIGPWR})
        sigaddset(&set, signal);
    return set;
}

sigset_t IgnoredSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal :
         {SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGXFSZ, SIGSTKFLT})
        sigaddset(&set, signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&set, signal);
    return set;
}

}  // namespace

TStopSignals::TStopSignals(std::function<void()> onStop) : FSignals(StopSet()) {
    // Ignored, not handled: a program started from here gets every signal's default back
    // (LaunchProgram sets them so).
    const sigset_t ignored = IgnoredSet();
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal) {
        if (sigismember(&ignored, signal) == 1) sigaction(signal, &ignore, nullptr);
    }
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
