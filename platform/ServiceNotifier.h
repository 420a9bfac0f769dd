// Tells the service manager (systemd) how the service is doing: ready, a status line, stopping and
// watchdog pings, each a datagram to the socket NOTIFY_SOCKET names; without one it does nothing.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace identsrv {

// The service manager's variables as an environment holds them; nullopt: not set.
struct TServiceEnvironment {
    std::optional<std::string> NotifySocket;  // a path, or "@name" for an abstract socket
    std::optional<std::string> WatchdogUsec;  // the watchdog interval in microseconds
    std::optional<std::string> WatchdogPid;   // the process the watchdog watches

    // This process's variables.
    static TServiceEnvironment OfThisProcess();
};

class TServiceNotifier {
  public:
    // Takes the variables of this process's environment.
    TServiceNotifier();
    // Takes the variables given. A notify socket that is neither an absolute path nor "@name",
    // or is too long for a socket address, leaves the notifier doing nothing.
    explicit TServiceNotifier(const TServiceEnvironment& environment);
    ~TServiceNotifier();
    TServiceNotifier(const TServiceNotifier&) = delete;
    TServiceNotifier& operator=(const TServiceNotifier&) = delete;

    // Whether messages go anywhere.
    bool Enabled() const { return FSocket >= 0; }
    // How often the service manager wants a watchdog ping: none when WATCHDOG_USEC is unset,
    // zero, not a decimal number or too large, or when WATCHDOG_PID is set to anything but the
    // id of this process.
    std::optional<std::chrono::microseconds> WatchdogInterval() const { return FWatchdog; }

    // The messages. Each goes out at once without waiting: one the manager cannot take (no socket
    // at that address, its queue full) is dropped, since the service runs on regardless.
    void Ready() const { Send("READY=1"); }
    void Stopping() const { Send("STOPPING=1"); }
    void WatchdogPing() const { Send("WATCHDOG=1"); }
    // A line for the service's status; line breaks in text become blanks.
    void Status(std::string_view text) const;

  private:
    void Send(std::string_view message) const;

    int FSocket = -1;
    // The bytes of the socket address after its family: a path with its closing zero, or a zero
    // and an abstract name.
    std::string FAddress;
    std::optional<std::chrono::microseconds> FWatchdog;
};

}  // namespace identsrv
