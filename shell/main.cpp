// identsrv: binds the protocol library, then runs the server headless on a project or, without
// --headless, reports what it bound.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <string>

#include "platform/Process.h"
#include "protocol/Protokit.h"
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

    std::string names;
    for (const auto& name : identsrv::ProtokitFunctionNames()) {
        names += (names.empty() ? "" : ", ") + name;
    }
    std::printf("libprotokit.so: %s\n", names.c_str());
    return 0;
}
