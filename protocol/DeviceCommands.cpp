/*
 * Builds the two packets whose contents vary, each from a fixed prefix, its data and a checksum
 * over both.
 */
#include "protocol/DeviceCommands.h"

#include "protocol/CheckSum.h"

namespace identsrv {

namespace {

// A value 0 to 99 as one packed-BCD byte: 23 becomes 0x23.
char PackedBcd(int value) {
    return static_cast<char>((value / 10) << 4 | (value % 10));
}

}  // namespace

std::string OpenChannelPacket(std::string_view passwordBytes) {
    std::string packet(device::kOpenChannelPrefix);
    packet.append(passwordBytes);
    return AppendCheckSum(packet, ctsCrc16Modbus);
}

std::string MeterClockPacket(int hour, int minute, int second) {
    std::string packet(device::kMeterClockPrefix);
    // Seconds go first: 12:34:56 is sent as 56 34 12 after the prefix.
    packet += PackedBcd(second);
    packet += PackedBcd(minute);
    packet += PackedBcd(hour);
    return AppendCheckSum(packet, ctsCrc16Modbus);
}

}  // namespace identsrv
