// Fuzz target: the packet decoder takes any bytes as a request or a response, and what it
// decodes from a request encodes back into a frame that decodes to the same items.
#include <cstdint>
#include <string>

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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    for (bool overhead : {false, true}) {
        const auto response = identsrv::TPacketString::CreateResponse(input, overhead);
        if (response->ErrorFrame() != response->Items().empty())
            __builtin_trap();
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
    if (again->Items() != request->Items())
        __builtin_trap();
    return 0;
}
