// What one simulated site is: its identity, what its communicator answers and what it does with
// data once it is identified.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace identsrv::commsim {

// What a site does with the connection once it is identified.
enum class TDataMode { Silent, Echo, Rate };

// The two forms of the reply of a communicator whose channel is closed.
enum class TClosedReply { A, B };

struct TSiteSettings {
    uint32_t Identifier = 0;
    // An Ethernet modem sends its identifier as text instead of answering requests.
    bool Ethernet = false;
    // Length of an Ethernet modem's identifier text: 9 or 10 digits.
    size_t EthernetIdLength = 10;
    uint8_t ModelFamily = 0;
    uint8_t ModelCode = 0x20;
    // When set, the channel stays closed until an open-channel packet with this password arrives.
    std::optional<std::string> Password;
    TClosedReply ClosedReply = TClosedReply::A;
    std::string Phone1;
    std::string Phone2;
    TDataMode DataMode = TDataMode::Silent;
    // Bytes per second generated in TDataMode::Rate.
    size_t Rate = 0;
};

// The identifier as the server writes it: ten decimal digits.
std::string IdentifierText(uint32_t identifier);

}  // namespace identsrv::commsim
