// identsrv: binds the protocol library, then runs the server with its console window, or headless
// on a project.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "platform/Process.h"
#include "protocol/Protokit.h"
#include "shell/ConsoleApp.h"
#include "shell/HeadlessServer.h"

int main(int argc, char** argv) {
    CLI::App app{"identsrv: identification and relay server for remote metering sites"};
    bool headless = false;
    identsrv::THeadlessOptions options;
    app.add_flag("--headless", headless, "run the server without a window");
    app.add_option("--project", options.ProjectFile,
                   "the project file to serve (default: the project the settings name)");
    app.add_option("--admin-password-file", options.AdminPasswordFile,
                   "a file whose first line is the administrator password");
    CLI11_PARSE(app, argc, argv);
    options.Arguments.assign(argv, argv + argc);

    try {
        identsrv::BindProtokit();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "identsrv: %s\n", e.what());
        return 1;
    }
    // Every connected site holds a socket.
    identsrv::RaiseOpenFileLimit();
    if (headless) return identsrv::RunHeadless(options);
    // Without a display Qt would end the program with its own message: say what to do instead.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") &&
        !std::getenv("QT_QPA_PLATFORM")) {
        std::fprintf(stderr,
                     "identsrv: no display to open the console window on; run the server without "
                     "a window with --headless (see --help)\n");
        return 2;
    }
    return identsrv::RunConsole(options, argc, argv);
}
