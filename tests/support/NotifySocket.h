// A service manager's notify socket for tests: an AF_UNIX datagram socket bound at a path or at an
// abstract name ("@name"), and waits with deadlines for the lines the messages sent to it carry.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/WaitFor.h"

namespace identsrv::test {

class NotifySocket {
  public:
    // name: an absolute path, or "@" and an abstract name.
    explicit NotifySocket(std::string name) : name_(std::move(name)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // A path takes its closing zero as well.
        const size_t tail = name_.starts_with('@') ? 0 : 1;
        if (name_.empty() || name_.size() + tail > sizeof address.sun_path) return;
        std::copy(name_.begin(), name_.end(), address.sun_path);
        if (tail == 0) address.sun_path[0] = '\0';
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const auto length =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name_.size() + tail);
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~NotifySocket() {
        if (fd_ >= 0) close(fd_);
    }
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    bool Bound() const { return fd_ >= 0; }
    const std::string& Name() const { return name_; }

    // The next message; nullopt when none came before the deadline.
    std::optional<std::string> Receive(std::chrono::milliseconds deadline = kDeadline) {
        const auto until = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            pollfd ready{fd_, POLLIN, 0};
            if (poll(&ready, 1, static_cast<int>(std::max<long long>(left.count(), 0))) <= 0) {
                if (left.count() <= 0) return std::nullopt;
                continue;
            }
            char buffer[4096];
            const ssize_t size = recv(fd_, buffer, sizeof buffer, 0);
            if (size >= 0) {
                std::string message(buffer, static_cast<size_t>(size));
                std::istringstream lines(message);
                for (std::string line; std::getline(lines, line);) lines_.push_back(line);
                return message;
            }
        }
    }

    // The first line that starts with prefix among those received so far and those that come
    // before the deadline; nullopt when none did.
    std::optional<std::string> WaitForLine(std::string_view prefix,
                                           std::chrono::milliseconds deadline = kDeadline) {
        const auto until = std::chrono::steady_clock::now() + deadline;
        for (size_t seen = 0;; ++seen) {
            while (seen == lines_.size()) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    until - std::chrono::steady_clock::now());
                if (left.count() <= 0 || !Receive(left)) return std::nullopt;
            }
            if (lines_[seen].starts_with(prefix)) return lines_[seen];
        }
    }

    // Every line received so far, in order.
    const std::vector<std::string>& Lines() const { return lines_; }
    std::string Text() const {
        std::string text;
        for (const auto& line : lines_) text += line + "\n";
        return text;
    }

  private:
    std::string name_;
    int fd_ = -1;
    std::vector<std::string> lines_;
};

}  // namespace identsrv::test
