// Fuzz target: the identification replies and the query replies of communicators. Any bytes
// give an outcome (an identifier is always ten characters) and any query reply gives phone
// numbers and comment texts without failing.
#include <cstdint>
#include <string>
#include <vector>

#include "events/GroupObjConfig.h"
#include "events/Identification.h"
#include "events/ReplyProcessing.h"
#include "protocol/CheckSum.h"
#include "protocol/PacketString.h"
#include "protocol/Protokit.h"
#include "registry/ObjectRecord.h"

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

    const auto outcome = identsrv::TIdentification::Classify(mode % 4, rest, (mode & 0x04) != 0);
    if (outcome.Kind == identsrv::TIdentificationOutcome::Identified &&
        outcome.Identifier.size() != 10)
        __builtin_trap();

    static const identsrv::TGroupObjConfig config;
    static identsrv::TReplyProcessing replies(config);
    static const auto object = identsrv::TTreeNodeData::Create();
    std::string info;
    std::string meter;
    replies.ApplyQueryReply(*object, rest, info, meter);
    replies.NewComment(object->CommaText(), info, meter);
    return 0;
}
