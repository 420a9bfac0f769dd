// Checksums over byte strings, computed by the bound libprotokit.so.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace identsrv {

// Checksum types of the device and communicator protocols.
enum TCheckSumType : uint8_t {
    ctsNone = 0,
    ctsCrc16Modbus = 1,  // device commands and replies
    ctsCrc16Frame = 2,   // communicator packet frames
    ctsSum8 = 3,
    ctsXor8 = 4,
    ctsSum16 = 5,
};

// S followed by its checksum (low byte first); S unchanged for a type without checksum, and an
// empty S stays empty.
std::string AppendCheckSum(std::string_view s, uint8_t checkSumType);

// Whether the last bytes of S hold the checksum of the bytes before them.
bool VerifyCheckSum(std::string_view s, uint8_t checkSumType);

// The checksum type that S carries, 0 when none fits.
uint8_t FindCheckSumType(std::string_view s);

}  // namespace identsrv
