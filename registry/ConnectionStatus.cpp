/*
 * Turns a connection status into its name through a table indexed by the status value, so the
 * table must follow the order of the enumeration.
 */
#include "registry/ConnectionStatus.h"

#include <array>

namespace identsrv {

namespace {

// With too few names the array would still compile and end in null pointers.
constexpr std::array<const char*, kStatusContextCount> kStatusContextNames = {
    "scUndefine",
    "scIdentifyMode",
    "scOpenChannelMode",
    "scNormal",
    "scClientInit",
    "scServerInit",
    "scServerReadTimeOut",
    "scServerWrongPacket",
    "scServerOperatorInitServer",
    "scServerWrongId",
    "scWrongPassword",
    "scServerOperatorInitClient",
    "scNotAllowedConnection",
    "scManagerInit",
    "scManagerOperatorInitClient",
    "scInternPortBusy",
};

}  // namespace

const char* StatusContextName(TStatusContext status) {
    return status < kStatusContextCount ? kStatusContextNames[status] : "";
}

}  // namespace identsrv
