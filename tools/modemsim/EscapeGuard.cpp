/*
 * Separates an escape run of '+' from data. Feed holds back a run that follows silence, Deadline
 * says when the silence after it is long enough, and Decide settles what it was; the caller
 * supplies the times and has to call Decide.
 */
#include "tools/modemsim/EscapeGuard.h"

namespace identsrv::modemsim {

namespace {
constexpr size_t kEscapeLength = 3;
}

void TEscapeGuard::Start(TClock::time_point now) {
    FLastByte = now;
    FHeld = 0;
}

std::string TEscapeGuard::Feed(std::string_view bytes, TClock::time_point now) {
    std::string data;
    // Only the first byte of a read can follow a silence: the others came with it.
    bool silentBefore = now - FLastByte >= FGuardTime;
    for (const char c : bytes) {
        if (FHeld > 0 && c == '+' && FHeld < kEscapeLength) {
            ++FHeld;
        } else if (FHeld > 0) {
            // A fourth '+' also ends up here: the three held ones and the new one become data, so
            // "++++" passes whole.
            data.append(FHeld, '+');
            FHeld = 0;
            data.push_back(c);
        } else if (c == '+' && silentBefore) {
            FHeld = 1;
        } else {
            data.push_back(c);
        }
        silentBefore = false;
    }
    if (!bytes.empty()) FLastByte = now;
    return data;
}

std::optional<TEscapeGuard::TClock::time_point> TEscapeGuard::Deadline() const {
    if (FHeld == 0) return std::nullopt;
    return FLastByte + FGuardTime;
}

bool TEscapeGuard::Decide(std::string& data) {
    const bool escape = FHeld == kEscapeLength;
    if (!escape) data.append(FHeld, '+');
    FHeld = 0;
    return escape;
}

}  // namespace identsrv::modemsim
