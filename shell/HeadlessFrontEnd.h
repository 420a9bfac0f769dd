// The front end of the server without a window: the main loop's dispatcher, each event-log and
// modem-log line on standard output, a balloon on standard error only when it says more than
// the log line just printed, message texts on standard error, stopped by the stop signals.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "platform/MainThreadDispatcher.h"
#include "platform/StopSignals.h"
#include "shell/FrontEnd.h"

namespace identsrv {

class THeadlessFrontEnd : public TFrontEnd {
  public:
    // The constructing thread is the main thread.
    THeadlessFrontEnd();

    HeadlessDispatcher& Dispatcher() override { return FDispatcher; }
    void ShowMessage(std::string_view text) override;
    void Connect(TConsoleModel& model) override;
    bool StopAsked() const override { return FStopAsked.load(); }

    // Runs the main loop until a stop signal or Quit.
    void Run() { FDispatcher.Run(); }
    void Quit() { FDispatcher.Quit(); }

  private:
    HeadlessDispatcher FDispatcher;
    std::atomic<bool> FStopAsked{false};
    // Main thread: the text of the last event-log line printed.
    std::string FLastEventText;
    TStopSignals FSignals;
};

}  // namespace identsrv
