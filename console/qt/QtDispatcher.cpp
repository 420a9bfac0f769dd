#include "console/qt/QtDispatcher.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <exception>

namespace identsrv {

TQtDispatcher::TQtDispatcher() : FMainThread(std::this_thread::get_id()) {}

TQtDispatcher::~TQtDispatcher() = default;

bool TQtDispatcher::IsMainThread() const {
    return std::this_thread::get_id() == FMainThread;
}

void TQtDispatcher::RunAndWait(std::function<void()> task) {
    if (IsMainThread()) {
        task();
        return;
    }
    std::exception_ptr failure;
    // A blocking queued call returns once the slot has run in the main thread's event loop; a
    // main thread that waits for a worker keeps that loop going (ProcessPendingWork).
    QMetaObject::invokeMethod(
        &FReceiver,
        [&] {
            try {
                task();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failure) std::rethrow_exception(failure);
}

void TQtDispatcher::ProcessPendingWork(std::chrono::milliseconds timeout) {
    // The timer wakes the wait when nothing else arrives in time.
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(timeout);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

}  // namespace identsrv
