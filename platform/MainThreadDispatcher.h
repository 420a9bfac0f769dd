// Running work on the program's main thread: the console's event loop with the Qt console, the
// headless loop without it. Worker threads hand work over and wait until it has run.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace identsrv {

class MainThreadDispatcher {
  public:
    virtual ~MainThreadDispatcher() = default;

    // Whether the calling thread is the main thread.
    virtual bool IsMainThread() const = 0;
    // Runs task on the main thread and returns when it has run; on the main thread it runs at
    // once. An exception of the task is thrown to the caller.
    virtual void RunAndWait(std::function<void()> task) = 0;
    // On the main thread: runs the work handed over so far, waiting up to timeout for some to
    // arrive when there is none. Used by a main thread that waits for a worker.
    virtual void ProcessPendingWork(std::chrono::milliseconds timeout) = 0;
};

// The dispatcher of the program (null while none is installed).
MainThreadDispatcher* MainDispatcher();

// Makes a dispatcher the program's for the lifetime of this object; refused (std::logic_error)
// while another is installed.
class TMainDispatcherInstallation {
  public:
    explicit TMainDispatcherInstallation(MainThreadDispatcher& dispatcher);
    ~TMainDispatcherInstallation();
    TMainDispatcherInstallation(const TMainDispatcherInstallation&) = delete;
    TMainDispatcherInstallation& operator=(const TMainDispatcherInstallation&) = delete;

  private:
    MainThreadDispatcher& FDispatcher;
};

// Main-thread dispatcher without a window: work handed over waits in a queue until the main
// thread runs it from Run or ProcessPendingWork.
class HeadlessDispatcher : public MainThreadDispatcher {
  public:
    // The constructing thread is the main thread.
    HeadlessDispatcher();

    bool IsMainThread() const override;
    void RunAndWait(std::function<void()> task) override;
    void ProcessPendingWork(std::chrono::milliseconds timeout) override;

    // Runs handed-over work until Quit is called (from any thread, also from a task).
    void Run();
    void Quit();

  private:
    struct Task;
    std::thread::id mainThread_;
    std::mutex lock_;
    std::condition_variable arrived_;
    std::deque<std::shared_ptr<Task>> queue_;
    bool quit_ = false;
};

}  // namespace identsrv
