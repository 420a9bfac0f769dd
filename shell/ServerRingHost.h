// The monitor ring's view of the running program: the server controller's counts, the chosen
// modem, and the restart it asks for after a failed refresh.
#pragma once

#include <functional>

#include "console/model/ModemConsole.h"
#include "events/MonitorRing.h"
#include "modem/ModemCtrl.h"
#include "server/ServerController.h"
#include "server/UserDataMessenger.h"

namespace identsrv {

class TServerRingHost : public TMonitorRingHost {
  public:
    TServerRingHost(TServerController& controller, const TModemConsole& modems,
                    std::function<void()> restart)
        : FController(controller), FModems(modems), FRestart(std::move(restart)) {}

    int AuthorizedCount() const override { return FController.Messenger().AuthorizedCount(); }
    // The server's I/O threads, the modems' workers, the ring's main thread, the log box and
    // the messenger.
    int ThreadCount() const override {
        return static_cast<int>(FController.Server().LiveThreads()) + TModemCtrl::Count() + 3;
    }
    std::optional<TModemSnapshot> DefaultModem() const override {
        return FModems.DefaultSnapshot();
    }
    void RestartApplication() override { FRestart(); }

  private:
    TServerController& FController;
    const TModemConsole& FModems;
    const std::function<void()> FRestart;
};

}  // namespace identsrv
