/*
 * Checks port, time-out and pool values against their ranges and answers with a Russian refusal
 * text, or with an empty optional when the value fits.
 */
#include "project/ValueRanges.h"

#include "registry/IntList.h"

namespace identsrv {

std::optional<std::string> RangeRefusal(int64_t value, TValueRange range) {
    if (value >= range.Min && value <= range.Max) return std::nullopt;
    return "Величина " + std::to_string(value) + OutOfRangeText(range.Min, range.Max);
}

std::optional<std::string> UnknownPoolRefusal(int64_t first, int64_t count) {
    if (count <= 0) return RangeRefusal(first, kPortOrNoneRange);
    // With first 65530 and count 10, last is 65539 in 64-bit arithmetic, so the pool is refused.
    const int64_t last = first + count - 1;
    if (first >= kPortRange.Min && last <= kPortRange.Max) return std::nullopt;
    return "Порты для неизвестных коммуникаторов " + std::to_string(first) + "..." +
           std::to_string(last) + OutOfRangeText(kPortRange.Min, kPortRange.Max);
}

}  // namespace identsrv
