// The byte strings the server sends to communicators and meters, and the replies it recognises:
// identification, opening a closed channel, hanging up, and the queries of phone numbers, model,
// version, base station and meter data.
#pragma once

#include <string>
#include <string_view>

namespace identsrv {

namespace device {

using namespace std::string_view_literals;

inline constexpr std::string_view kIdentificationRequest = "\xFD\x08\x1F\x0D\x00\x7E\xE2"sv;
inline constexpr std::string_view kOpenChannelPrefix = "\xFD\x03\x2E\x01\x01"sv;
inline constexpr std::string_view kChannelClosedA = "\xFD\x03\x01\x21"sv;
inline constexpr std::string_view kChannelClosedB = "\xFD\x05\x81\x23"sv;
inline constexpr std::string_view kEndConnection = "\xFD\x03\x2E\x12\x03\x00\xF8\x2B"sv;
inline constexpr std::string_view kFirstPhone = "\xFD\x08\x1F\x03\x05\xBA\x81"sv;
inline constexpr std::string_view kSecondPhone = "\xFD\x08\x1F\x03\x06\xFA\x80"sv;
inline constexpr std::string_view kVersion = "\xFD\x08\x1F\x0E\x00\x7E\x12"sv;
inline constexpr std::string_view kBaseStation = "\xFD\x08\x1F\x0F\x03\x3F\x83"sv;
inline constexpr std::string_view kFiller = "\xFD\x03\x2E\x00\xDC\x28"sv;
inline constexpr std::string_view kMeterAddress = "\x00\x00\x01\xB0"sv;
inline constexpr std::string_view kMeterVersion = "\x00\x08\x03\x36\x01"sv;
inline constexpr std::string_view kMeterClockPrefix = "\xFE\x03\x0D"sv;
// The first byte of every communicator reply.
inline constexpr char kCommunicatorMark = '\xFD';
// The length of the identification reply.
inline constexpr size_t kIdentificationReplySize = 13;

}  // namespace device

// The open-channel packet: the prefix, the password's bytes and their checksum.
std::string OpenChannelPacket(std::string_view passwordBytes);

// The meter clock packet for a local time of day.
std::string MeterClockPacket(int hour, int minute, int second);

}  // namespace identsrv
