// The far end of a pseudo-terminal, played by a test as the modem: the port under test opens the
// terminal's device, the test writes and reads the master side.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>

namespace identsrv::test {

class TPseudoModem {
  public:
    TPseudoModem() {
        FMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (FMaster < 0 || ::grantpt(FMaster) != 0 || ::unlockpt(FMaster) != 0)
            throw std::runtime_error("no pseudo-terminal");
        FPath = ::ptsname(FMaster);
        ::fcntl(FMaster, F_SETFL, ::fcntl(FMaster, F_GETFL) | O_NONBLOCK);
    }
    ~TPseudoModem() { ::close(FMaster); }
    TPseudoModem(const TPseudoModem&) = delete;
    TPseudoModem& operator=(const TPseudoModem&) = delete;

    const std::string& Path() const { return FPath; }
    int Master() const { return FMaster; }

    // Sends every byte, waiting for room as long as needed.
    void Send(std::string_view bytes) const {
        while (!bytes.empty()) {
            const ssize_t done = ::write(FMaster, bytes.data(), bytes.size());
            if (done > 0) {
                bytes.remove_prefix(static_cast<size_t>(done));
            } else {
                pollfd item{FMaster, POLLOUT, 0};
                ::poll(&item, 1, 100);
            }
        }
    }

    // What the port wrote, until count bytes came or the deadline passed.
    std::string Receive(size_t count,
                        std::chrono::milliseconds deadline = std::chrono::seconds(20)) const {
        std::string received;
        const auto until = std::chrono::steady_clock::now() + deadline;
        while (received.size() < count && std::chrono::steady_clock::now() < until) {
            pollfd item{FMaster, POLLIN, 0};
            if (::poll(&item, 1, 10) <= 0) continue;
            char buffer[4096];
            const ssize_t done = ::read(FMaster, buffer, sizeof buffer);
            if (done > 0) received.append(buffer, static_cast<size_t>(done));
        }
        return received;
    }

  private:
    int FMaster = -1;
    std::string FPath;
};

}  // namespace identsrv::test
