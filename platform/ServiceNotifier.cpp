/*
 * Turns the service manager's environment variables into a datagram socket, a stored address and a
 * watchdog interval, once, at construction. Send builds a socket address from the stored bytes for
 * each message and hands it to the kernel without connecting first. FSocket stays negative when no
 * usable address was given or no socket could be made, and Send then returns at once.
 */
#include "platform/ServiceNotifier.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdlib>

namespace identsrv {

namespace {

std::optional<std::string> Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// A whole text of decimal digits as a number; none for anything else or a value out of range.
template <class TNumber>
std::optional<TNumber> DecimalNumber(std::string_view text) {
    TNumber value{};
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // from_chars takes a leading minus for signed types and stops at the first foreign character,
    // so both are checked: "-5" and "12s" give none, "12" gives 12.
    if (text.empty() || text.front() == '-' || error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

std::optional<std::chrono::microseconds> ParseWatchdog(const TServiceEnvironment& environment) {
    if (!environment.WatchdogUsec) return std::nullopt;
    if (environment.WatchdogPid) {
        const auto pid = DecimalNumber<pid_t>(*environment.WatchdogPid);
        if (!pid || *pid != ::getpid()) return std::nullopt;
    }
    const auto usec = DecimalNumber<std::chrono::microseconds::rep>(*environment.WatchdogUsec);
    if (!usec || *usec <= 0) return std::nullopt;
    return std::chrono::microseconds(*usec);
}

// The address bytes of a notify socket name; empty for a name that cannot be one.
std::string SocketAddress(const std::string& name) {
    // An abstract name may fill sun_path, since it has no closing zero; a path must leave one byte
    // for it. With 108 bytes of room, "@" and 107 characters fit, but a path ends at 107.
    constexpr size_t kRoom = sizeof(sockaddr_un::sun_path);
    if (name.size() >= 2 && name.front() == '@' && name.size() <= kRoom)
        return '\0' + name.substr(1);
    if (name.size() >= 2 && name.front() == '/' && name.size() < kRoom &&
        name.find('\0') == std::string::npos)
        return name + '\0';
    return {};
}

}  // namespace

TServiceEnvironment TServiceEnvironment::OfThisProcess() {
    return {Variable("NOTIFY_SOCKET"), Variable("WATCHDOG_USEC"), Variable("WATCHDOG_PID")};
}

TServiceNotifier::TServiceNotifier() : TServiceNotifier(TServiceEnvironment::OfThisProcess()) {}

TServiceNotifier::TServiceNotifier(const TServiceEnvironment& environment)
    : FWatchdog(ParseWatchdog(environment)) {
    if (!environment.NotifySocket) return;
    FAddress = SocketAddress(*environment.NotifySocket);
    if (!FAddress.empty()) FSocket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
}

TServiceNotifier::~TServiceNotifier() {
    if (FSocket >= 0) ::close(FSocket);
}

void TServiceNotifier::Status(std::string_view text) const {
    std::string message = "STATUS=";
    message += text;
    // A line break separates assignments in a notify message, so one left in text would start
    // another assignment.
    std::replace(message.begin(), message.end(), '\n', ' ');
    Send(message);
}

void TServiceNotifier::Send(std::string_view message) const {
    if (FSocket < 0) return;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::copy(FAddress.begin(), FAddress.end(), address.sun_path);
    // The length counts only the bytes in use: trailing zeros would become part of an abstract
    // name.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + FAddress.size());
    // A message the manager cannot take is dropped: the service does not wait for its manager.
    ::sendto(FSocket, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
             reinterpret_cast<const sockaddr*>(&address), length);
}

}  // namespace identsrv
