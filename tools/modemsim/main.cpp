// identsrv-modemsim: a GSM modem that answers AT commands on a pseudo-terminal, as the server's
// serial port expects of a real one; data calls go to TCP endpoints byte for byte.
//
// kEvents lists what it prints.

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/modemsim/ControlInput.h"
#include "tools/modemsim/Modem.h"
#include "tools/modemsim/PseudoTerminal.h"

namespace {

using namespace identsrv::modemsim;

constexpr const char* kEvents =
    R"(Standard output: first device=<slave path>, then one line per event:
  command=<line>                               a command line, blanks removed
  overlong                                     a command line too long: ERROR, rest dropped
  dial number=<n> mode=voice|data result=<r>   r: OK BUSY NO_CARRIER NO_DIALTONE ERROR NONE CONNECT
  connect number=<n> endpoint=<host:port>      a data call is bridged to TCP
  escape                                       a guarded "+++": command mode, call still up
  online                                       ATO: back to the data call
  hangup reason=remote|command                 a call ended
  ring                                         an unsolicited RING was sent
Bytes outside printable ASCII in <line> and <n> show as \xNN. TCP data that comes while a call is
in command mode is held for ATO, and dropped when the call ends first.
Standard input takes control lines: ring, hangup (the far side ends the call), quit.)";

// The flush matters when stdout is a pipe or a file: it would be buffered in blocks, and a reader
// waiting for an event would not see it in time.
void Report(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace

// Parses the options, builds the settings, opens the terminal, then runs the modem and the control
// input on one event loop until a signal or "quit" stops it. Exit code 2 means a bad rule, 1 a
// terminal that could not be opened. Everything after the parsing runs on this one thread, so the
// callbacks need no locks.
int main(int argc, char** argv) {
    CLI::App app{
        "identsrv-modemsim: a GSM modem with AT commands on a pseudo-terminal; data calls are "
        "bridged to TCP endpoints"};
    app.footer(kEvents);
    TModemSettings settings;
    std::vector<std::string> voiceRules, dataRules, dataResultRules;
    std::string link;
    int64_t answerDelay = 0;
    int64_t guardTime = 1000;

    app.add_option("--voice", voiceRules,
                   "NUMBER=RESULT for ATD<NUMBER>; with RESULT one of OK, BUSY, \"NO CARRIER\", "
                   "\"NO DIALTONE\", ERROR, NONE (silent); others get NO CARRIER");
    app.add_option("--data", dataRules,
                   "NUMBER=HOST:PORT: ATD<NUMBER> connects there and answers CONNECT 9600; "
                   "others get NO CARRIER");
    app.add_option("--data-result", dataResultRules,
                   "NUMBER=RESULT: ATD<NUMBER> answers RESULT (not OK) without connecting");
    app.add_option("--answer-delay", answerDelay, "milliseconds before a dial's result")
        ->check(CLI::Range(int64_t{0}, int64_t{3600000}))
        ->capture_default_str();
    app.add_option("--guard-time", guardTime,
                   "milliseconds of silence before and after the \"+++\" escape")
        ->check(CLI::Range(int64_t{1}, int64_t{60000}))
        ->capture_default_str();
    app.add_option("--link", link, "a symbolic link to make to the device, removed at the end");
    // Returns from main by itself after --help or a bad option, with the exit code CLI11 chooses.
    CLI11_PARSE(app, argc, argv);

    std::string error;
    // The first error is kept and later rules are skipped, in this loop and the next two, so one
    // message is printed.
    for (const auto& rule : voiceRules) {
        if (error.empty()) error = AddVoiceResult(rule, settings);
    }
    for (const auto& rule : dataResultRules) {
        if (error.empty()) error = AddDataResult(rule, settings);
    }
    // Comes last because these rules resolve host names, which can take time; a mistake in the
    // other rules is reported without that wait.
    for (const auto& rule : dataRules) {
        if (error.empty()) error = AddDataEndpoint(rule, settings);
    }
    if (!error.empty()) {
        std::fprintf(stderr, "identsrv-modemsim: %s\n", error.c_str());
        return 2;
    }
    settings.AnswerDelay = std::chrono::milliseconds(answerDelay);
    settings.GuardTime = std::chrono::milliseconds(guardTime);
    // A test or an operator that stops reading the events must not end the modem.
    std::signal(SIGPIPE, SIG_IGN);

    // Declared before the loop and the modem, so it is destroyed after them: the slave descriptor
    // stays open and the link in place while the modem exists.
    std::unique_ptr<TPseudoTerminal> terminal;
    try {
        terminal = std::make_unique<TPseudoTerminal>(link);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "identsrv-modemsim: %s\n", e.what());
        return 1;
    }
    // Printed before the modem is created, so it comes ahead of every event. The slave is already
    // raw and the link made, so a reader may open the device as soon as it sees this line.
    Report("device=" + terminal->SlavePath());

    asio::io_context io;
    // Stopping the loop lets main return and the destructors run, which removes the link; the
    // default action of these signals would end the process and leave it behind. The pending wait
    // also counts as work, so the loop does not run out while the modem is idle.
    asio::signal_set stopSignals(io, SIGINT, SIGTERM);
    stopSignals.async_wait([&io](std::error_code, int) { io.stop(); });
    // The modem owns the master from here on; the terminal object keeps the slave and the link.
    TModem modem(io, terminal->TakeMaster(), settings, Report);
    // The handler holds references to the modem and the loop, so both must be declared before the
    // control input and outlive it.
    TControlInput control(io, STDIN_FILENO, [&](const std::string& line) {
        if (line == "ring") {
            modem.Ring();
        } else if (line == "hangup") {
            modem.RemoteHangUp();
        } else if (line == "quit") {
            // Ends the program the same way as a signal, with the link removed and exit code 0.
            io.stop();
        } else {
            std::fprintf(stderr, "identsrv-modemsim: unknown control line (ring, hangup, quit)\n");
        }
    });
    modem.Start();
    control.Start();
    // Blocks until stop is called; Start has to come first for both, as the handlers run only
    // inside this call.
    io.run();
    return 0;
}
