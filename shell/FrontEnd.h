// What a front end gives the engine where the window and the headless server differ: the main
// loop's dispatcher, message boxes, and where the console model's log lines and balloons go.
#pragma once

#include <string>
#include <string_view>

#include "platform/MainThreadDispatcher.h"

namespace identsrv {

struct TConsoleModel;

class TFrontEnd {
  public:
    virtual ~TFrontEnd() = default;

    // The main thread's dispatcher; it outlives the engine.
    virtual MainThreadDispatcher& Dispatcher() = 0;
    // Tells the operator what a message box would show.
    virtual void ShowMessage(std::string_view text) = 0;
    // A fatal error before the program runs again: a box that closes by itself in the window.
    virtual void ShowFatal(std::string_view title, std::string_view text) {
        ShowMessage(std::string(title) + ": " + std::string(text));
    }
    // Shows the model: its log lists, balloons and visibility.
    virtual void Connect(TConsoleModel& model) = 0;
    // The monitor ring has run: the model may have changed.
    virtual void RingRan() {}
    // Whether the program is being stopped: a modem command the main loop waits in gives up.
    virtual bool StopAsked() const = 0;
};

}  // namespace identsrv
