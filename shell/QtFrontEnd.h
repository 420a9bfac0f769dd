// The front end of the console window: the Qt event loop's dispatcher, message boxes through
// the window's box wrapper, and the window rendered after every pass of the monitor ring.
#pragma once

#include <QPointer>
#include <atomic>

#include "console/qt/MainWindow.h"
#include "console/qt/MessageBoxes.h"
#include "console/qt/QtDispatcher.h"
#include "shell/FrontEnd.h"

namespace identsrv {

class TQtFrontEnd : public TFrontEnd {
  public:
    // A QApplication must exist; the constructing thread is the main thread.
    explicit TQtFrontEnd(TMessageBoxes& boxes) : FBoxes(boxes) {}

    TQtDispatcher& Dispatcher() override { return FDispatcher; }
    void ShowMessage(std::string_view text) override;
    void ShowFatal(std::string_view title, std::string_view text) override;
    void Connect(TConsoleModel&) override {}
    void RingRan() override;
    bool StopAsked() const override { return FStopAsked.load(); }

    // The window to render; it may go before the front end.
    void SetWindow(TMainWindow* window) { FWindow = window; }
    // The program is closing: a modem command the main loop waits in gives up.
    void AskStop() { FStopAsked.store(true); }

  private:
    TMessageBoxes& FBoxes;
    TQtDispatcher FDispatcher;
    QPointer<TMainWindow> FWindow;
    std::atomic<bool> FStopAsked{false};
};

}  // namespace identsrv
