// The escape from a data call to command mode: "+++" with a guard time of silence before and
// after it. Bytes that do not make such an escape are data, in their order.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace identsrv::modemsim {

class TEscapeGuard {
  public:
    using TClock = std::chrono::steady_clock;

    explicit TEscapeGuard(std::chrono::milliseconds guardTime) : FGuardTime(guardTime) {}

    // Data mode begins at now: the silence before an escape counts from here.
    void Start(TClock::time_point now);
    // The bytes received at now; returns the data to pass on. A run of '+' that began after the
    // guard time of silence is held back until Decide or the next bytes tell what it is.
    std::string Feed(std::string_view bytes, TClock::time_point now);
    // When the held run is to be decided; nullopt while nothing is held.
    std::optional<TClock::time_point> Deadline() const;
    // At or after Deadline, with no bytes since: true for an escape (the run is gone); false
    // with the held run moved to data.
    bool Decide(std::string& data);

  private:
    const std::chrono::milliseconds FGuardTime;
    TClock::time_point FLastByte;
    size_t FHeld = 0;
};

}  // namespace identsrv::modemsim
