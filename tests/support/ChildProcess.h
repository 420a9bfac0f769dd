// A built program of this project as a child process for tests: its own environment variables,
// its standard input from the test or empty, its standard output and error gathered apart,
// signals, and waits with deadlines.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/WaitFor.h"

extern char** environ;

namespace identsrv::test {

class ChildProcess {
  public:
    // Starts program (a path from the build folder, the tests' working folder) with the
    // arguments; variables are set (or, with nullopt, removed) in the child's environment only.
    // With withInput the child reads what WriteInput sends, else an empty standard input.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::optional<std::string>>& variables = {},
                 bool withInput = false) {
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

        int in[2] = {-1, -1}, out[2], err[2];
        if ((withInput && pipe2(in, O_CLOEXEC) != 0) || pipe2(out, O_CLOEXEC) != 0 ||
            pipe2(err, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (withInput)
            posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        else
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        const std::vector<char*> argv = Pointers(argText);
        const std::vector<char*> envp = Pointers(envText);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        if (withInput) {
            close(in[0]);
            input_ = in[1];
        }
        close(out[1]);
        close(err[1]);
        fds_[0] = out[0];
        fds_[1] = err[0];
        // The child's output is read all the time, so that a full pipe never stops it.
        reader_ = std::thread([this] { ReadUntilEnd(); });
    }
    ~ChildProcess() {
        CloseInput();
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (reader_.joinable()) reader_.join();
        for (int fd : fds_) {
            if (fd >= 0) close(fd);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    // Sends text to the child's standard input; false when it could not all be written.
    bool WriteInput(const std::string& text) {
        return input_ >= 0 &&
               write(input_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    // Ends the child's standard input.
    void CloseInput() {
        if (input_ >= 0) close(input_);
        input_ = -1;
    }
    void Signal(int signal) { kill(pid_, signal); }
    // Closes the reading end of the child's standard output, as a log reader that died would:
    // the child's next write to it fails.
    void CloseOutput() {
        closeOutput_.store(true);
        WaitFor([&] { return outputClosed_.load(); });
    }

    // Whether text shows on standard output (or error) before the deadline or the child's end.
    bool WaitForOutput(const std::string& text) { return WaitForText(0, text); }
    bool WaitForError(const std::string& text) { return WaitForText(1, text); }

    // The exit code once the child ended and its output is read; nullopt when it has not ended
    // before the deadline or was ended by a signal.
    std::optional<int> WaitExit(std::chrono::milliseconds deadline = kDeadline) {
        int status = 0;
        reaped_ =
            pid_ > 0 && WaitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, deadline);
        if (!reaped_) return std::nullopt;
        if (reader_.joinable()) reader_.join();
        return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
    }

    std::string Output() const { return Text(0); }
    std::string Errors() const { return Text(1); }
    std::string Everything() const { return "stdout:\n" + Output() + "stderr:\n" + Errors(); }

  private:
    static std::vector<char*> Pointers(std::vector<std::string>& texts) {
        std::vector<char*> pointers;
        for (auto& text : texts) pointers.push_back(text.data());
        pointers.push_back(nullptr);
        return pointers;
    }

    std::string Text(int stream) const {
        std::lock_guard lock(mutex_);
        return texts_[stream];
    }

    bool WaitForText(int stream, const std::string& text) {
        const auto shows = [&] {
            std::lock_guard lock(mutex_);
            return texts_[stream].find(text) != std::string::npos;
        };
        WaitFor([&] { return shows() || ended_.load(); });
        return shows();
    }

    // Reads both pipes until both are at their end.
    void ReadUntilEnd() {
        while (fds_[0] >= 0 || fds_[1] >= 0) {
            if (closeOutput_.load() && fds_[0] >= 0) {
                close(fds_[0]);
                fds_[0] = -1;
                outputClosed_.store(true);
            }
            pollfd fds[2] = {{fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}};
            poll(fds, 2, 100);
            for (int i = 0; i < 2; ++i) {
                if (fds_[i] < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                char buffer[65536];
                const ssize_t n = read(fds_[i], buffer, sizeof buffer);
                if (n > 0) {
                    std::lock_guard lock(mutex_);
                    texts_[i].append(buffer, static_cast<size_t>(n));
                } else if (n == 0 || errno != EINTR) {
                    close(fds_[i]);
                    fds_[i] = -1;
                }
            }
        }
        ended_.store(true);
    }

    pid_t pid_ = -1;
    int input_ = -1;
    int fds_[2] = {-1, -1};
    mutable std::mutex mutex_;
    std::string texts_[2];
    std::atomic<bool> ended_{false};
    std::atomic<bool> closeOutput_{false};
    std::atomic<bool> outputClosed_{false};
    std::thread reader_;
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
