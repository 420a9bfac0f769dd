// The built identsrv-commsim as a child process for tests: its standard output and error read
// apart, signals, and a wait for its end with a deadline.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/WaitFor.h"

extern char** environ;

namespace identsrv::test {

class CommsimProcess {
  public:
    explicit CommsimProcess(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "./identsrv-commsim");
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        int out[2], err[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        if (posix_spawn(&FPid, argv[0], &actions, nullptr, argv.data(), environ) != 0) FPid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(err[1]);
        FFds[0] = out[0];
        FFds[1] = err[0];
    }
    ~CommsimProcess() {
        if (FPid > 0 && !FReaped) {
            kill(FPid, SIGKILL);
            waitpid(FPid, nullptr, 0);
        }
        for (int fd : FFds) {
            if (fd >= 0) close(fd);
        }
    }
    CommsimProcess(const CommsimProcess&) = delete;
    CommsimProcess& operator=(const CommsimProcess&) = delete;

    void Signal(int signal) { kill(FPid, signal); }

    // The exit code once the child ended and its output is read; nullopt when it did not end
    // before the deadline or a signal ended it.
    std::optional<int> WaitExit() {
        int status = 0;
        FReaped = FPid > 0 && WaitFor([&] {
                      Read();
                      return waitpid(FPid, &status, WNOHANG) == FPid;
                  });
        if (!FReaped) return std::nullopt;
        WaitFor([&] { return Read(); });
        return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
    }

    const std::string& Output() const { return FOut[0]; }
    const std::string& Errors() const { return FOut[1]; }

  private:
    // Reads what both pipes hold; true once both are at their end.
    bool Read() {
        pollfd fds[2] = {{FFds[0], POLLIN, 0}, {FFds[1], POLLIN, 0}};
        poll(fds, 2, 10);
        bool ended = true;
        for (int i = 0; i < 2; ++i) {
            if (FFds[i] < 0) continue;
            ended = false;
            if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            const ssize_t n = read(FFds[i], buffer, sizeof buffer);
            if (n > 0) {
                FOut[i].append(buffer, static_cast<size_t>(n));
            } else if (n == 0) {
                close(FFds[i]);
                FFds[i] = -1;
            }
        }
        return ended;
    }

    pid_t FPid = -1;
    int FFds[2] = {-1, -1};
    std::string FOut[2];
    bool FReaped = false;
};

}  // namespace identsrv::test
