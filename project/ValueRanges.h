// The values the ports and time-outs of a project file may hold, checked as the file is read so
// that no value is wrapped into another one: a port is 1 to 65535 (0 only where no port is
// used), a time-out at least one millisecond.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace identsrv {

struct TValueRange {
    int64_t Min;
    int64_t Max;
};

inline constexpr TValueRange kPortRange{1, 65535};
// An object without an internal port, a manager that is off, no pool for unknown communicators.
inline constexpr TValueRange kPortOrNoneRange{0, 65535};
// Milliseconds, in the 32-bit unsigned field.
inline constexpr TValueRange kTimeOutRange{1, 4294967295};

// The manager's port: 0 too while the manager is off, since the port is not used then.
constexpr TValueRange ManagerPortRange(bool managerEnabled) {
    return managerEnabled ? kPortRange : kPortOrNoneRange;
}

// Why value cannot be held: "Величина V вне области допустимых значений [Min...Max]"; nothing
// when it can.
std::optional<std::string> RangeRefusal(int64_t value, TValueRange range);

// Why the pool of internal ports for unknown communicators cannot be held: with a positive count
// the ports first to first + count - 1 must all be ports, otherwise there is no pool and first
// only has to fit its field.
std::optional<std::string> UnknownPoolRefusal(int64_t first, int64_t count);

}  // namespace identsrv
