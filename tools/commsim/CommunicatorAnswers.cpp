#include "tools/commsim/CommunicatorAnswers.h"

#include "protocol/CheckSum.h"
#include "protocol/DeviceCommands.h"
#include "protocol/PacketString.h"

namespace identsrv::commsim {

namespace {

using namespace std::string_view_literals;
using namespace device;

constexpr size_t kClockPacketSize = 8;  // prefix, second, minute, hour, checksum

// What the simulated devices report about themselves.
constexpr auto kCommunicatorVersion = "\x01\x02\x0A"sv;
constexpr auto kBaseStationText = "MCC=250 MNC=01 LAC=1F2E CID=3D4C"sv;
constexpr char kMeterNetworkAddress = 5;
constexpr auto kMeterSoftwareVersion = "\x02\x05\x01"sv;

std::string WithCheckSum(std::string_view bytes) {
    return AppendCheckSum(bytes, ctsCrc16Modbus);
}

std::string CommunicatorReply(std::string_view payload) {
    return WithCheckSum(std::string(1, kCommunicatorMark).append(payload));
}

}  // namespace

TCommunicatorAnswers::TCommunicatorAnswers(const TSiteSettings& settings)
    : FSettings(settings), FChannelOpen(!settings.Password) {}

std::string TCommunicatorAnswers::ClosedReply() const {
    return std::string(FSettings.ClosedReply == TClosedReply::A ? kChannelClosedA
                                                                : kChannelClosedB);
}

std::string TCommunicatorAnswers::IdentificationReply() const {
    // FD, the identifier as a 32-bit big-endian number, four bytes of no meaning here, the
    // model family and code, the checksum.
    std::string reply(1, kCommunicatorMark);
    for (int shift = 24; shift >= 0; shift -= 8) {
        reply += static_cast<char>(FSettings.Identifier >> shift & 0xFF);
    }
    reply.append(4, '\0');
    reply += static_cast<char>(FSettings.ModelFamily);
    reply += static_cast<char>(FSettings.ModelCode);
    return WithCheckSum(reply);
}

TCommunicatorAnswers::TAnswer TCommunicatorAnswers::OpenChannel(std::string_view item) {
    const std::string_view password =
        item.substr(kOpenChannelPrefix.size(), item.size() - kOpenChannelPrefix.size() - 2);
    if (!FSettings.Password || password == *FSettings.Password) FChannelOpen = true;
    return {FChannelOpen ? WithCheckSum(kOpenChannelPrefix) : ClosedReply()};
}

TCommunicatorAnswers::TAnswer TCommunicatorAnswers::Answer(std::string_view item) {
    // Meter items pass the communicator's channel; the channel only guards the communicator.
    if (item == kMeterAddress) {
        return {WithCheckSum(std::string{kMeterNetworkAddress, '\0'})};
    }
    if (item == kMeterVersion) {
        return {WithCheckSum(kMeterNetworkAddress + std::string(kMeterSoftwareVersion))};
    }
    size_t consumed = 0;
    if (item.size() == kClockPacketSize) {
        std::string clock = AnswerClockPacket(item, consumed);
        if (!clock.empty()) return {std::move(clock)};
    }
    if (item.starts_with(kOpenChannelPrefix) && item.size() >= kOpenChannelPrefix.size() + 2 &&
        VerifyCheckSum(item, ctsCrc16Modbus)) {
        return OpenChannel(item);
    }
    const bool communicatorItem = !item.empty() && item.front() == kCommunicatorMark;
    if (communicatorItem && !FChannelOpen) return {ClosedReply()};
    if (item == kIdentificationRequest) return {IdentificationReply(), false, true};
    if (item == kEndConnection) return {{}, true, false};
    if (item == kFirstPhone) return {CommunicatorReply(FSettings.Phone1)};
    if (item == kSecondPhone) return {CommunicatorReply(FSettings.Phone2)};
    if (item == kVersion) return {CommunicatorReply(kCommunicatorVersion)};
    if (item == kBaseStation) return {CommunicatorReply(kBaseStationText)};
    // The filler and any command this simulator does not know are acknowledged by repeating
    // them, within what one reply element can carry.
    return {std::string(item.substr(0, TPacketString::kMaxElementSize))};
}

std::string TCommunicatorAnswers::AnswerClockPacket(std::string_view bytes,
                                                    size_t& consumed) const {
    consumed = 0;
    if (bytes.size() < kClockPacketSize || !bytes.starts_with(kMeterClockPrefix) ||
        !VerifyCheckSum(bytes.substr(0, kClockPacketSize), ctsCrc16Modbus)) {
        return {};
    }
    consumed = kClockPacketSize;
    // The meter acknowledges with its address, the function and a zero result.
    return WithCheckSum("\xFE\x03\x00"sv);
}

}  // namespace identsrv::commsim
