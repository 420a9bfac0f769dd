// The built identsrv-modemsim as a child process for tests: control lines written to its
// standard input, its event lines gathered from its standard output and waited for with a
// deadline. Its standard error goes to the test's.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/WaitFor.h"

extern char** environ;

namespace identsrv::test {

class TModemsimProcess {
  public:
    explicit TModemsimProcess(const std::vector<std::string>& arguments) {
        std::vector<std::string> texts{"./identsrv-modemsim"};
        texts.insert(texts.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& text : texts) argv.push_back(text.data());
        argv.push_back(nullptr);
        int input[2], output[2];
        if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        if (posix_spawn(&FPid, argv[0], &actions, nullptr, argv.data(), environ) != 0) FPid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(input[0]);
        close(output[1]);
        FInput = input[1];
        FReader = std::thread([this, fd = output[0]] {
            char buffer[4096];
            ssize_t got;
            while ((got = read(fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
                std::lock_guard lock(FMutex);
                if (got > 0) FOutput.append(buffer, static_cast<size_t>(got));
            }
            close(fd);
        });
    }
    ~TModemsimProcess() {
        CloseInput();
        if (FPid > 0 && !FReaped) {
            kill(FPid, SIGKILL);
            waitpid(FPid, nullptr, 0);
        }
        if (FReader.joinable()) FReader.join();
    }
    TModemsimProcess(const TModemsimProcess&) = delete;
    TModemsimProcess& operator=(const TModemsimProcess&) = delete;

    // One control line ("ring", "hangup", "quit"), with its line end unless told otherwise.
    void Control(const std::string& line, bool lineEnd = true) {
        const std::string text = lineEnd ? line + "\n" : line;
        ASSERT_EQ(write(FInput, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    void CloseInput() {
        if (FInput >= 0) close(FInput);
        FInput = -1;
    }
    void Signal(int signal) { kill(FPid, signal); }

    // Whether the line shows whole on standard output before the deadline.
    bool WaitForLine(const std::string& line) {
        return WaitFor([&] { return Output().find(line + "\n") != std::string::npos; });
    }
    // The device path of the first line; empty when it did not come.
    std::string Device() {
        const std::string prefix = "device=";
        WaitFor([&] { return Output().find('\n') != std::string::npos; });
        const std::string output = Output();
        if (output.rfind(prefix, 0) != 0) return {};
        return output.substr(prefix.size(), output.find('\n') - prefix.size());
    }
    std::string Output() const {
        std::lock_guard lock(FMutex);
        return FOutput;
    }

    // The exit code; nullopt when it did not end before the deadline or ended by a signal.
    std::optional<int> WaitExit() {
        int status = 0;
        FReaped = FPid > 0 && WaitFor([&] { return waitpid(FPid, &status, WNOHANG) == FPid; });
        if (!FReaped) return std::nullopt;
        return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
    }

  private:
    pid_t FPid = -1;
    int FInput = -1;
    bool FReaped = false;
    mutable std::mutex FMutex;
    std::string FOutput;
    std::thread FReader;
};

}  // namespace identsrv::test
