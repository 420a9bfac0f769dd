// A long-running worker: a thread that runs a small state machine of four modes and calls one
// overridable step per mode, about once per millisecond. Mode changes and failures of the steps
// are reported on the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace identsrv {

enum TThreadServiceMode : uint8_t { smStart = 0, smRun = 1, smStop = 2, smIdle = 3 };

class TCustomThreadService {
  public:
    TCustomThreadService();
    virtual ~TCustomThreadService();
    TCustomThreadService(const TCustomThreadService&) = delete;
    TCustomThreadService& operator=(const TCustomThreadService&) = delete;

    // smIdle -> smStart; nothing in any other mode. Any thread.
    virtual void Start();
    // -> smStop, whatever the mode. Any thread.
    virtual void Stop();

    TThreadServiceMode Mode() const { return FMode.load(); }

    // Called on the main thread after every mode change.
    void SetOnChangeMode(std::function<void()> event);
    // Called on the main thread when a step raises an exception.
    void SetOnRaised(std::function<void()> event);
    // The two events are called only while this is true.
    std::atomic<bool> SyncEventExecute{true};

  protected:
    // Starts the worker thread; the derived class calls it at the end of its constructor, once
    // its steps can run.
    void Launch();
    // Tells the worker to end and waits until it has (passing through smStop and DoStop when it
    // runs); on the main thread, work handed to the main thread meanwhile is run. Derived
    // destructors call it before their members go.
    void Terminate();
    bool Terminated() const { return FTerminated.load(); }

    virtual void DoStart() { ChangeMode(smStart, smRun); }
    virtual void DoRun() {}
    virtual void DoStop() { ChangeMode(smStop, smIdle); }
    // The pause between two steps: 1 ms.
    virtual void WaitNextStep();
    // Called after Start, Stop and Terminate changed what the worker should do, so that a
    // worker that waits longer than 1 ms between steps can wake up.
    virtual void WakeUp() {}

    // Stores the mode and fires OnChangeMode.
    void SetMode(TThreadServiceMode mode);
    // Moves from one mode to the next and fires OnChangeMode, only when the mode is still
    // `from`: a Stop that came in the meantime is not overwritten by a step that finished after it.
    bool ChangeMode(TThreadServiceMode from, TThreadServiceMode to);

  private:
    void Execute();
    // Runs an event on the main thread and waits for it; with no main-thread dispatcher set up
    // it runs on the calling thread.
    void Fire(std::function<void()> TCustomThreadService::*event);

    std::mutex FEventsLock;
    std::function<void()> FOnChangeMode;
    std::function<void()> FOnRaised;

    std::atomic<TThreadServiceMode> FMode{smIdle};
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
    std::thread FThread;
};

}  // namespace identsrv
