// Fuzz target: the packet decoder takes any bytes as a request or a response, and what it
// decodes from a request encodes back into a frame that decodes to the same items.
#include <cstdint>
#include <string>

#include "protocol/CheckSum.h"
#include "protocol/PacketString.h"
#include "protocol/Protokit.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    identsrv::BindProtokit();
    return 0;
}

namespace {

bool HeaderCanBeFramed(const identsrv::TPacketString& p) {
    // No byte before the body may read as the end byte, and the model index must be settable.
    return (p.Rout() >> 8) != 3 && (p.Rout() & 0xFF) != 3 && p.PacketIndex() != 3 &&
           p.ModelIndex() > 128;
}

}  // namespace

// Random bytes seldom carry a valid frame checksum. An input whose first byte is odd is taken as
// the header and unpacked body of a run of frames instead, framed here with valid checksums, so
// that the item decoders see every shape of body.
std::string Framed(const std::string& input) {
    std::string frames;
    for (size_t pos = 1; pos + 3 <= input.size();) {
        const size_t bodySize = static_cast<uint8_t>(input[pos + 2]);
        const std::string body = input.substr(pos + 3, bodySize);
        std::string part = input.substr(pos, 2);
        part += identsrv::TPacketString::EncodeHighBits(body);
        frames += "\x02\xAA\xAA" + identsrv::AppendCheckSum(part, identsrv::ctsCrc16Frame) + "\x03";
        pos += 3 + body.size();
    }
    return frames;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    if (!input.empty() && (input[0] & 1)) input = Framed(input);
    for (bool overhead : {false, true}) {
        const auto response = identsrv::TPacketString::CreateResponse(input, overhead);
        if (response->ErrorFrame() != response->Items().empty()) __builtin_trap();
        response->FullPacket();
    }
    const auto request = identsrv::TPacketString::CreateRequest(input);
    if (request->Items().empty() || request->NextPacket() || !HeaderCanBeFramed(*request)) {
        return 0;
    }
    identsrv::TPacketString copy;
    copy.SetRout(request->Rout());
    copy.SetModelIndex(request->ModelIndex());
    copy.SetPacketIndex(request->PacketIndex());
    copy.Items() = request->Items();
    const auto again = identsrv::TPacketString::CreateRequest(copy.EncodeRequest());
    if (again->Items() != request->Items()) __builtin_trap();
    return 0;
}
