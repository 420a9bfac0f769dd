// The autocall scheduler: the schedule pass that fills the call queue from the objects' phone
// books, the one-second tick that places one call at a time on a free modem marked for calling,
// and the call itself with its outcome. Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <set>

#include "console/model/ConsoleModel.h"
#include "modem/ModemCtrl.h"

namespace identsrv {

class TCSRProjectFile;
class TModemConsole;
class TServerController;
class TTreeNodeData;

class TAutoCallScheduler {
  public:
    using Clock = std::chrono::steady_clock;

    // The schedule timer runs every minute until the first project's settings are applied.
    TAutoCallScheduler(TCSRProjectFile& project, TModemConsole& modems,
                       const TServerController& controller);

    // After a project was loaded or the server parameters changed: an interval of 0 switches
    // autocall off; otherwise the schedule timer follows AutoCallEnabled with the interval.
    void ApplySettings();
    bool AutoCallTimerEnabled() const { return FAutoCallEnabled; }
    uint32_t AutoCallTimerInterval() const { return FAutoCallInterval; }

    // The main loop's second: the schedule pass when its interval has passed, then the call
    // tick.
    void OnSecond(Clock::time_point now);

    // The schedule pass (nothing unless the server runs and autocall is on).
    void AutoCallTick();
    // Places at most one call. A tick that comes while a call of an earlier tick waits for its
    // modem does nothing.
    void MarkPhoneCallTick();
    // Calls object with modem; false when the call could not go through.
    bool CallObject(const std::shared_ptr<TModemCtrl>& modem,
                    const std::shared_ptr<TTreeNodeData>& object);

    // "Дозвониться до объектов": the selected objects, and the objects of selected groups, of
    // the focused table or tree join the call queue.
    static void ManualPhoneCall(const TConsoleModel& model);

  private:
    TCSRProjectFile& FProject;
    TModemConsole& FModems;
    const TServerController& FController;
    bool FAutoCallEnabled = true;
    uint32_t FAutoCallInterval = 60000;
    Clock::time_point FNextAutoCall;
    bool FMarkPhoneCallEnabled = true;
    // Objects of the two-number modes whose first number was called: their next call is on the
    // second one, whatever modem places it.
    std::set<std::weak_ptr<TTreeNodeData>, std::owner_less<>> FSecondNumberDue;
};

}  // namespace identsrv
