#include "shell/HeadlessFrontEnd.h"

#include <cstdio>

#include "console/model/ConsoleModel.h"

namespace identsrv {

namespace {

void PrintLine(std::FILE* out, std::string_view line) {
    std::fprintf(out, "%.*s\n", static_cast<int>(line.size()), line.data());
    std::fflush(out);
}

// A log line as the log lists show it: the time text, a tab, the text.
void PrintLogRow(const TLogRow& row) {
    PrintLine(stdout, row.Time + "\t" + row.Text);
}

}  // namespace

THeadlessFrontEnd::THeadlessFrontEnd()
    : FSignals([this] {
          FStopAsked.store(true);
          FDispatcher.Quit();
      }) {}

void THeadlessFrontEnd::ShowMessage(std::string_view text) {
    PrintLine(stderr, text);
}

void THeadlessFrontEnd::Connect(TConsoleModel& model) {
    model.Visible = false;
    model.EventLog.SetOnAppend([this](const TLogRow& row, bool) {
        FLastEventText = row.Text;
        PrintLogRow(row);
    });
    model.ModemLog.SetOnAppend([](const TLogRow& row, bool) { PrintLogRow(row); });
    // Most balloons repeat the event-log line of their entry; under a service manager both
    // streams land in one journal, so such a balloon is not printed again.
    model.TrayIcon.SetOnBalloon([this](const std::string& text, bool) {
        if (text != FLastEventText) PrintLine(stderr, text);
    });
}

}  // namespace identsrv
