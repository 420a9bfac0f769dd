// Fuzz target: the decoders of communicator replies. Any bytes give a decoded frame, every
// identifier found is ten characters, and any query reply gives phone numbers and comment texts
// without failing.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/CheckSum.h"
#include "protocol/CommunicatorReplies.h"
#include "protocol/PacketString.h"
#include "protocol/Protokit.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    identsrv::BindProtokit();
    return 0;
}

namespace {

// The rest of the input as length-prefixed elements of one response frame, each with a valid
// checksum when signed, so that the decoders and the counters see whole replies.
std::string FramedElements(const std::string& input, bool sign) {
    std::string body;
    for (size_t pos = 0; pos < input.size();) {
        const size_t size = static_cast<uint8_t>(input[pos]) % 32;
        std::string element = input.substr(pos + 1, size);
        pos += 1 + size;
        if (sign) element = identsrv::AppendCheckSum(element, identsrv::ctsCrc16Modbus);
        if (element.size() > 250) break;
        body += static_cast<char>(element.size() + 2) + std::string("\x10\x20") + element;
    }
    std::string part("\x86\x81");
    part += identsrv::TPacketString::EncodeHighBits(body);
    return "\x02\xAA\xAA" + identsrv::AppendCheckSum(part, identsrv::ctsCrc16Frame) + "\x03";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t mode = data[0];
    std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (mode & 0x10) rest = FramedElements(rest, (mode & 0x20) != 0);

    const auto tenDigits = [](const std::optional<std::string>& identifier) {
        return !identifier || identifier->size() == 10;
    };
    const auto packet = identsrv::TPacketString::CreateResponse(rest, false);
    for (const std::string& item : packet->Items()) {
        if (!tenDigits(identsrv::ReplyIdentifier(item))) __builtin_trap();
        identsrv::ChannelClosedReply(item);
    }
    if (!tenDigits(identsrv::EthernetIdentifier(rest))) __builtin_trap();
    identsrv::DecodeQueryReply(rest);
    return 0;
}
