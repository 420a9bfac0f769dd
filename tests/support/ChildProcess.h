// A built program of this project as a child process for tests: its own environment variables,
// its standard output and error gathered apart, signals, and waits with deadlines.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/WaitFor.h"

extern char** environ;

namespace identsrv::test {

class ChildProcess {
  public:
    // Starts program (a path from the build folder, the tests' working folder) with the
    // arguments; variables are set (or, with nullopt, removed) in the child's environment only.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::optional<std::string>>& variables = {}) {
        std::map<std::string, std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            const auto equals = text.find('=');
            if (equals != std::string::npos)
                environment[text.substr(0, equals)] = text.substr(equals + 1);
        }
        for (const auto& [name, value] : variables) {
            if (value) {
                environment[name] = *value;
            } else {
                environment.erase(name);
            }
        }
        std::vector<std::string> envText;
        for (const auto& [name, value] : environment) envText.push_back(name + "=" + value);
        std::vector<std::string> argText{program};
        argText.insert(argText.end(), arguments.begin(), arguments.end());

        int out[2], err[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        const std::vector<char*> argv = Pointers(argText);
        const std::vector<char*> envp = Pointers(envText);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(err[1]);
        outFd_ = out[0];
        errFd_ = err[0];
    }
    ~ChildProcess() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (outFd_ >= 0) close(outFd_);
        if (errFd_ >= 0) close(errFd_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    void Signal(int signal) { kill(pid_, signal); }

    // Whether text shows on standard output (or error) before the deadline or the child's end.
    bool WaitForOutput(const std::string& text) {
        return WaitFor([&] { return Read() || out_.find(text) != std::string::npos; }) &&
               out_.find(text) != std::string::npos;
    }
    bool WaitForError(const std::string& text) {
        return WaitFor([&] { return Read() || err_.find(text) != std::string::npos; }) &&
               err_.find(text) != std::string::npos;
    }

    // The exit code once the child ended and its output is read; nullopt when it has not ended
    // before the deadline or was ended by a signal.
    std::optional<int> WaitExit() {
        int status = 0;
        reaped_ = pid_ > 0 && WaitFor([&] {
                      Read();
                      return waitpid(pid_, &status, WNOHANG) == pid_;
                  });
        if (!reaped_) return std::nullopt;
        WaitFor([&] { return Read(); });
        return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
    }

    const std::string& Output() const { return out_; }
    const std::string& Errors() const { return err_; }
    std::string Everything() const { return "stdout:\n" + out_ + "stderr:\n" + err_; }

  private:
    static std::vector<char*> Pointers(std::vector<std::string>& texts) {
        std::vector<char*> pointers;
        for (auto& text : texts) pointers.push_back(text.data());
        pointers.push_back(nullptr);
        return pointers;
    }

    // Reads what both pipes hold; true once both are at their end.
    bool Read() {
        pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
        poll(fds, 2, 10);
        bool ended = true;
        for (int i = 0; i < 2; ++i) {
            int& fd = i == 0 ? outFd_ : errFd_;
            std::string& into = i == 0 ? out_ : err_;
            if (fd < 0) continue;
            ended = false;
            if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0) {
                into.append(buffer, static_cast<size_t>(n));
            } else if (n == 0) {
                close(fd);
                fd = -1;
            }
        }
        return ended;
    }

    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    std::string out_;
    std::string err_;
    bool reaped_ = false;
};

// The identsrv program.
class ServerProcess : public ChildProcess {
  public:
    ServerProcess(const std::vector<std::string>& arguments,
                  const std::map<std::string, std::optional<std::string>>& variables)
        : ChildProcess("./identsrv", arguments, variables) {}
};

// The communicator simulator.
class CommsimProcess : public ChildProcess {
  public:
    explicit CommsimProcess(const std::vector<std::string>& arguments)
        : ChildProcess("./identsrv-commsim", arguments) {}
};

}  // namespace identsrv::test
