// The main-thread dispatcher of the console: work handed over from a worker thread runs in the
// Qt event loop of the thread that made the dispatcher, and the worker waits for it.
#pragma once

#include <QObject>
#include <thread>

#include "platform/MainThreadDispatcher.h"

namespace identsrv {

class TQtDispatcher : public MainThreadDispatcher {
  public:
    // The constructing thread is the main thread; a QCoreApplication must exist.
    TQtDispatcher();
    ~TQtDispatcher() override;

    bool IsMainThread() const override;
    void RunAndWait(std::function<void()> task) override;
    void ProcessPendingWork(std::chrono::milliseconds timeout) override;

  private:
    const std::thread::id FMainThread;
    // Receives the handed-over work in the main thread's event loop.
    QObject FReceiver;
};

}  // namespace identsrv
