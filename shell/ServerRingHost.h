// The monitor ring's view of the running program: the server controller's counts, and the
// restart it asks for after a failed refresh.
#pragma once

#include <functional>

#include "events/MonitorRing.h"
#include "server/ServerController.h"
#include "server/UserDataMessenger.h"

namespace identsrv {

class TServerRingHost : public TMonitorRingHost {
  public:
    TServerRingHost(TServerController& controller, std::function<void()> restart)
        : FController(controller), FRestart(std::move(restart)) {}

    int AuthorizedCount() const override { return FController.Messenger().AuthorizedCount(); }
    // The server's I/O threads, the ring's main thread, the log box and the messenger.
    int ThreadCount() const override {
        return static_cast<int>(FController.Server().LiveThreads()) + 3;
    }
    void RestartApplication() override { FRestart(); }

  private:
    TServerController& FController;
    const std::function<void()> FRestart;
};

}  // namespace identsrv
