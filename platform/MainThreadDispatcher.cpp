/*
 * Holds the program's one dispatcher and implements the one without a window. A worker queues a
 * task and sleeps; the main thread takes tasks in order of arrival, runs them and wakes the
 * worker, which rethrows a failure. One mutex guards the queue, the quit flag and the results, and
 * one condition variable serves both directions, so each change is announced with notify_all.
 */
#include "platform/MainThreadDispatcher.h"

#include <atomic>
#include <exception>
#include <stdexcept>

namespace identsrv {

namespace {

std::atomic<MainThreadDispatcher*> theDispatcher{nullptr};

}  // namespace

MainThreadDispatcher* MainDispatcher() {
    return theDispatcher.load();
}

TMainDispatcherInstallation::TMainDispatcherInstallation(MainThreadDispatcher& dispatcher)
    : FDispatcher(dispatcher) {
    MainThreadDispatcher* none = nullptr;
    // Test and set are one atomic step, so of two simultaneous installations one throws. Its
    // destructor then does not run, and the installed dispatcher stays.
    if (!theDispatcher.compare_exchange_strong(none, &dispatcher))
        throw std::logic_error(
            "the main-thread dispatcher is installed already: one engine at a time per process");
}

TMainDispatcherInstallation::~TMainDispatcherInstallation() {
    MainThreadDispatcher* expected = &FDispatcher;
    theDispatcher.compare_exchange_strong(expected, nullptr);
}

struct HeadlessDispatcher::Task {
    std::function<void()> work;
    std::exception_ptr failure;
    bool done = false;
};

HeadlessDispatcher::HeadlessDispatcher() : mainThread_(std::this_thread::get_id()) {}

bool HeadlessDispatcher::IsMainThread() const {
    return std::this_thread::get_id() == mainThread_;
}

void HeadlessDispatcher::RunAndWait(std::function<void()> task) {
    // Queuing here would make the main thread wait for itself.
    if (IsMainThread()) {
        task();
        return;
    }
    auto handed = std::make_shared<Task>();
    handed->work = std::move(task);
    std::unique_lock lock(lock_);
    queue_.push_back(handed);
    arrived_.notify_all();
    arrived_.wait(lock, [&] { return handed->done; });
    if (handed->failure) std::rethrow_exception(handed->failure);
}

void HeadlessDispatcher::ProcessPendingWork(std::chrono::milliseconds timeout) {
    std::unique_lock lock(lock_);
    if (queue_.empty()) arrived_.wait_for(lock, timeout, [&] { return !queue_.empty() || quit_; });
    while (!queue_.empty()) {
        const std::shared_ptr<Task> task = queue_.front();
        queue_.pop_front();
        // The task runs without the lock, so it can call Quit or ProcessPendingWork, and workers
        // can queue more meanwhile.
        lock.unlock();
        try {
            task->work();
        } catch (...) {
            task->failure = std::current_exception();
        }
        lock.lock();
        task->done = true;
        arrived_.notify_all();
    }
}

void HeadlessDispatcher::Run() {
    while (true) {
        {
            std::lock_guard lock(lock_);
            // Taking the flag back lets Run be called again later.
            if (quit_) {
                quit_ = false;
                return;
            }
        }
        // Quit and new tasks end the wait early; the 100 ms only bound an idle pass.
        ProcessPendingWork(std::chrono::milliseconds(100));
    }
}

void HeadlessDispatcher::Quit() {
    std::lock_guard lock(lock_);
    quit_ = true;
    arrived_.notify_all();
}

}  // namespace identsrv
