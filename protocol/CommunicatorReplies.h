// The decoders of what communicators and Ethernet modems answer: the identifier in an
// identification reply or an Ethernet modem's greeting, a closed channel, and the phone numbers,
// model, version and meter data in the replies to a query. Bytes in, values out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace identsrv {

// The identifier of a 13-byte identification reply: its bytes 2 to 5 as a big-endian number,
// ten decimal digits; none for an item of another length.
std::optional<std::string> ReplyIdentifier(std::string_view item);
// An Ethernet modem's identifier: its text without blanks and control characters around it,
// nine characters with a "0" put in front or ten as they are; none for another length.
std::optional<std::string> EthernetIdentifier(std::string_view text);
// Whether a reply item says that the communicator's channel is closed.
bool ChannelClosedReply(std::string_view item);

// The display text of a communicator model (family, code), ending with ", ".
std::string CommunicatorModelText(uint8_t family, uint8_t code);
// "V01.02.0A": bytes 2, 3 and 4 of an element.
std::string VersionText(std::string_view element);

// What the replies to a query say.
struct TQueryReply {
    std::optional<std::string> Phone0;  // UTF-8
    std::optional<std::string> Phone1;
    std::string Info;   // model, version, base station
    std::string Meter;  // meter version and address
};
// Decodes the response frame of a query: its elements with a valid checksum, communicator
// replies and meter replies each in the order they were asked. A frame that is not whole says
// nothing.
TQueryReply DecodeQueryReply(std::string_view received);

}  // namespace identsrv
