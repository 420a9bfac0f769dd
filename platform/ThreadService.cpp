/*
 * Drives a worker thread through the modes idle, start, run and stop. Callers set an atomic mode,
 * and Execute reads it on each pass and calls DoStart, DoRun or DoStop. The loop itself changes
 * the mode only from smRun to smStop at termination, and the thread ends only in smIdle. Mode
 * changes and failures are announced through Fire, on the main thread when there is a dispatcher.
 */
#include "platform/ThreadService.h"

#include <chrono>

#include "platform/MainThreadDispatcher.h"

namespace identsrv {

TCustomThreadService::TCustomThreadService() = default;

TCustomThreadService::~TCustomThreadService() {
    Terminate();
}

void TCustomThreadService::Launch() {
    FThread = std::thread(&TCustomThreadService::Execute, this);
}

void TCustomThreadService::Terminate() {
    FTerminated.store(true);
    // Never launched or already joined: nothing to wait for, so a repeated call, such as the
    // destructor's, does no harm.
    if (!FThread.joinable()) return;
    WakeUp();
    MainThreadDispatcher* dispatcher = MainDispatcher();
    if (dispatcher && dispatcher->IsMainThread()) {
        // The worker may be waiting for the main thread to run an event: keep running them.
        while (!FFinished.load()) dispatcher->ProcessPendingWork(std::chrono::milliseconds(1));
    }
    // FFinished is set just before Execute returns, so on the main thread this join is short; on
    // another thread it is the whole wait.
    FThread.join();
}

void TCustomThreadService::Start() {
    // Takes effect only in smIdle; in another mode the request is dropped without an event.
    ChangeMode(smIdle, smStart);
    WakeUp();
}

void TCustomThreadService::Stop() {
    SetMode(smStop);
    WakeUp();
}

void TCustomThreadService::SetOnChangeMode(std::function<void()> event) {
    std::lock_guard lock(FEventsLock);
    FOnChangeMode = std::move(event);
}

void TCustomThreadService::SetOnRaised(std::function<void()> event) {
    std::lock_guard lock(FEventsLock);
    FOnRaised = std::move(event);
}

bool TCustomThreadService::ChangeMode(TThreadServiceMode from, TThreadServiceMode to) {
    // The exchange fails if another thread changed the mode meanwhile, so a Stop that just arrived
    // is not overwritten and no event is fired for it twice.
    if (!FMode.compare_exchange_strong(from, to)) return false;
    Fire(&TCustomThreadService::FOnChangeMode);
    return true;
}

void TCustomThreadService::SetMode(TThreadServiceMode mode) {
    FMode.store(mode);
    Fire(&TCustomThreadService::FOnChangeMode);
}

void TCustomThreadService::Fire(std::function<void()> TCustomThreadService::*event) {
    if (!SyncEventExecute.load()) return;
    std::function<void()> handler;
    {
        // Copied under the lock but called outside it, so a handler may itself replace the events.
        std::lock_guard lock(FEventsLock);
        handler = this->*event;
    }
    if (!handler) return;
    if (MainThreadDispatcher* dispatcher = MainDispatcher()) {
        dispatcher->RunAndWait(handler);
    } else {
        handler();
    }
}

void TCustomThreadService::WaitNextStep() {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TCustomThreadService::Execute() {
    while (true) {
        try {
            switch (FMode.load()) {
                case smStart:
                    DoStart();
                    break;
                case smRun:
                    if (Terminated()) {
                        // Goes through smStop, so that DoStop gets its turn before the thread
                        // ends.
                        ChangeMode(smRun, smStop);
                    } else {
                        DoRun();
                    }
                    break;
                case smStop:
                    DoStop();
                    break;
                case smIdle:
                    if (Terminated()) {
                        FFinished.store(true);
                        return;
                    }
                    break;
            }
        } catch (...) {
            // The loop does not change the mode after a failure, so the step for the current mode
            // runs again after the wait.
            try {
                Fire(&TCustomThreadService::FOnRaised);
            } catch (...) {
                // A failing failure report must not end the worker either.
            }
        }
        WaitNextStep();
    }
}

}  // namespace identsrv
