// Communicator response frames for tests, built byte by byte as a communicator sends them.
#pragma once

#include <cstdint>
#include <string>

#include "protocol/CheckSum.h"
#include "protocol/PacketString.h"

namespace identsrv::test {

// A response element: length byte, two header bytes, the data.
inline std::string Element(const std::string& data) {
    return static_cast<char>(data.size() + 2) + std::string("\x10\x20") + data;
}

// A response frame around an unpacked body.
inline std::string ResponseFrame(const std::string& body, uint8_t packetIndex = 0x81,
                                 uint16_t rout = 0xAAAA, uint8_t model = 0x86) {
    std::string part;
    part += static_cast<char>(model);
    part += static_cast<char>(packetIndex);
    part += TPacketString::EncodeHighBits(body);
    return std::string("\x02") + static_cast<char>(rout >> 8) + static_cast<char>(rout & 0xFF) +
           AppendCheckSum(part, 2) + "\x03";
}

}  // namespace identsrv::test
