// The server's end of the simulated modem in tests: the pseudo-terminal's slave device opened
// in raw mode, as the server opens its serial port, written to and read with deadlines.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "tests/support/WaitFor.h"

namespace identsrv::test {

class TServerPort {
  public:
    explicit TServerPort(const std::string& device) { Open(device); }
    ~TServerPort() { Close(); }
    TServerPort(const TServerPort&) = delete;
    TServerPort& operator=(const TServerPort&) = delete;

    bool Open(const std::string& device) {
        FFd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        termios settings{};
        if (FFd < 0 || tcgetattr(FFd, &settings) != 0) return false;
        cfmakeraw(&settings);
        return tcsetattr(FFd, TCSANOW, &settings) == 0;
    }
    bool IsOpen() const { return FFd >= 0; }
    void Close() {
        if (FFd >= 0) close(FFd);
        FFd = -1;
        FReceived.clear();
    }

    // Writes every byte, waiting for room as long as needed.
    void Send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t done = write(FFd, bytes.data(), bytes.size());
            if (done > 0) {
                bytes.remove_prefix(static_cast<size_t>(done));
            } else {
                pollfd item{FFd, POLLOUT, 0};
                poll(&item, 1, 100);
            }
        }
    }
    // A command as the server sends it.
    void Command(const std::string& command) { Send(command + "\r\n"); }

    // Waits until text came and takes everything up to its end; false at the deadline.
    bool Expect(const std::string& text) {
        size_t at = std::string::npos;
        WaitFor([&] {
            Poll();
            at = FReceived.find(text);
            return at != std::string::npos;
        });
        if (at == std::string::npos) return false;
        FReceived.erase(0, at + text.size());
        return true;
    }
    // Exactly count bytes, or fewer when the deadline passed first; they are taken.
    std::string Receive(size_t count) {
        WaitFor([&] {
            Poll();
            return FReceived.size() >= count;
        });
        std::string taken = FReceived.substr(0, count);
        FReceived.erase(0, taken.size());
        return taken;
    }

  private:
    void Poll() {
        char buffer[65536];
        ssize_t got;
        while ((got = read(FFd, buffer, sizeof buffer)) > 0)
            FReceived.append(buffer, static_cast<size_t>(got));
    }

    int FFd = -1;
    std::string FReceived;
};

// A result as the modem frames it.
inline std::string Framed(const std::string& result) {
    return "\r\n" + result + "\r\n";
}

}  // namespace identsrv::test
