/*
 * Turns the bytes that communicators, modems and meters answer into identifiers and display text.
 * DecodeQueryReply does the main work: it unpacks the frames through TPacketString, drops elements
 * with a bad checksum, and sorts the rest by their first byte into communicator and meter replies.
 * What a reply means follows from its position among its own kind, so the queries must be sent in
 * the order expected here. Nothing is kept between calls apart from the constant model table.
 */
#include "protocol/CommunicatorReplies.h"

#include <array>
#include <map>
#include <utility>

#include "platform/Encoding.h"
#include "platform/FormatText.h"
#include "protocol/CheckSum.h"
#include "protocol/DeviceCommands.h"
#include "protocol/PacketString.h"

namespace identsrv {

namespace {

// Model names by family and code.
const std::map<std::pair<uint8_t, uint8_t>, const char*>& ModelTexts() {
    // Built once, on the first call. The texts end with a comma and a blank because
    // DecodeQueryReply appends the version right after them.
    static const std::map<std::pair<uint8_t, uint8_t>, const char*> texts{
        {{0, 0x00}, "GSM-коммуникатор базовый, "},
        {{0, 0x04}, "GSM-коммуникатор 4, "},
        {{0, 0x05}, "GSM-коммуникатор 5, "},
        {{0, 0x06}, "GSM-коммуникатор 6, "},
        {{0, 0x07}, "GSM-коммуникатор 7, "},
        {{0, 0x10}, "GSM-коммуникатор с RS-485, "},
        {{0, 0x11}, "GSM-коммуникатор с RS-485 и RS-232, "},
        {{0, 0x12}, "GSM-коммуникатор с двумя RS-485, "},
        {{0, 0x20}, "GPRS-коммуникатор, "},
        {{0, 0x21}, "GPRS-коммуникатор с RS-232, "},
        {{0, 0x22}, "GPRS-коммуникатор с двумя интерфейсами, "},
        {{0, 0x28}, "GPRS-коммуникатор с резервным каналом, "},
        {{0, 0x29}, "GPRS-коммуникатор с резервным каналом и RS-232, "},
        {{0, 0x2A}, "GPRS-коммуникатор с резервным каналом и двумя интерфейсами, "},
        {{0, 0x30}, "3G-коммуникатор, "},
        {{0, 0x31}, "3G-коммуникатор с RS-232, "},
        {{0, 0x32}, "3G-коммуникатор с двумя интерфейсами, "},
        {{0, 0x33}, "3G-коммуникатор с резервным каналом, "},
        {{1, 0x04}, "Встраиваемый модуль GSM 4, "},
        {{1, 0x05}, "Встраиваемый модуль GSM 5, "},
        {{1, 0x06}, "Встраиваемый модуль GSM 6, "},
        {{1, 0x07}, "Встраиваемый модуль GSM 7, "},
        {{1, 0x10}, "Встраиваемый модуль GSM с RS-485, "},
        {{1, 0x11}, "Встраиваемый модуль GSM с RS-485 и RS-232, "},
        {{1, 0x12}, "Встраиваемый модуль GSM с двумя RS-485, "},
        {{1, 0x20}, "GPRS-коммуникатор, "},
        {{1, 0x21}, "Встраиваемый модуль GPRS с RS-232, "},
        {{1, 0x22}, "Встраиваемый модуль GPRS с двумя интерфейсами, "},
        {{1, 0x28}, "Встраиваемый модуль GPRS с резервным каналом, "},
        {{1, 0x29}, "Встраиваемый модуль GPRS с резервным каналом и RS-232, "},
        {{1, 0x2A}, "Встраиваемый модуль GPRS с резервным каналом и двумя интерфейсами, "},
        {{2, 0x04}, "Ethernet-модем, "},
        {{2, 0x10}, "Ethernet-модем с RS-485, "},
        {{2, 0x20}, "Ethernet-модем с GPRS-резервом, "},
        {{2, 0x28}, "Ethernet-модем с GPRS-резервом и RS-232, "},
    };
    return texts;
}

// Indexed by family, so the order must match families 0, 1 and 2 in the table above.
constexpr std::array<const char*, 3> kFamilyFallbacks{
    "GSM-коммуникатор неизвестной модели, ",
    "Встраиваемый модуль неизвестной модели, ",
    "Ethernet-модем неизвестной модели, ",
};

}  // namespace

std::optional<std::string> ReplyIdentifier(std::string_view item) {
    // This test also guards the reads of bytes 1 to 4 below.
    if (item.size() != device::kIdentificationReplySize) return std::nullopt;
    uint32_t value = 0;
    // The bytes 00 BC 61 4E give 12345678, which is returned as "0012345678".
    for (size_t i = 1; i <= 4; ++i) value = value << 8 | static_cast<uint8_t>(item[i]);
    std::string digits = std::to_string(value);
    // A 32-bit value has at most ten digits, so the count of zeros cannot go below zero.
    return std::string(10 - digits.size(), '0') + digits;
}

std::optional<std::string> EthernetIdentifier(std::string_view text) {
    // Characters with codes up to 32 are stripped from both ends.
    size_t from = 0;
    size_t to = text.size();
    while (from < to && static_cast<uint8_t>(text[from]) <= 32) ++from;
    while (to > from && static_cast<uint8_t>(text[to - 1]) <= 32) --to;
    // Text of nothing but blanks leaves from equal to to, hence an empty identifier and no result.
    const std::string_view identifier = text.substr(from, to - from);
    if (identifier.size() == 9) return std::string("0").append(identifier);
    if (identifier.size() == 10) return std::string(identifier);
    return std::nullopt;
}

bool ChannelClosedReply(std::string_view item) {
    // The whole item must match; a longer one that merely begins with these bytes does not count.
    return item == device::kChannelClosedA || item == device::kChannelClosedB;
}

std::string CommunicatorModelText(uint8_t family, uint8_t code) {
    const auto& texts = ModelTexts();
    // An exact pair wins, then the family's fallback: family 1 with code 0x99 gives the unknown
    // embedded module, while family 3 has no fallback and gets the question marks.
    if (const auto found = texts.find({family, code}); found != texts.end()) return found->second;
    if (family < kFamilyFallbacks.size()) return kFamilyFallbacks[family];
    return "???????????";
}

std::string VersionText(std::string_view element) {
    const auto byte = [element](size_t i) {
        // The inner cast stops a byte such as 0x8A from being sign-extended where char is signed.
        // The element must have at least four bytes.
        return static_cast<unsigned>(static_cast<uint8_t>(element[i]));
    };
    return FormatText("V%02X.%02X.%02X", byte(1), byte(2), byte(3));
}

TQueryReply DecodeQueryReply(std::string_view received) {
    TQueryReply decoded;
    // Without overhead the items hold data alone, so index 0 below is the first data byte, not the
    // length byte.
    const auto reply = TPacketString::CreateResponse(received, false);
    if (!reply->FullPacket()) return decoded;
    int communicatorReplies = 0;
    int meterReplies = 0;
    std::string address;
    for (const std::string& element : reply->Items()) {
        // Rejected elements are passed over before the counters, so positions count verified
        // elements only.
        if (element.empty() || !VerifyCheckSum(element, ctsCrc16Modbus)) continue;
        if (element.front() == device::kCommunicatorMark) {
            // Counted before the length test, so a short reply still takes its place and those
            // after it keep theirs. Position 0 is counted but fills no field.
            const int k = communicatorReplies++;
            if (element.size() <= 4) continue;
            // Leaves out the mark in front and the two checksum bytes at the end: a 12-byte
            // element yields 9 bytes of text.
            const std::string payload = Cp1251ToUtf8(element.substr(1, element.size() - 3));
            switch (k) {
                case 1:
                    decoded.Phone0 = payload;
                    break;
                case 2:
                    decoded.Phone1 = payload;
                    break;
                case 3:
                    // Byte 10 is read here, so shorter elements leave Info as it was. This case
                    // assigns Info, and the next two append to it.
                    if (element.size() >= 11)
                        decoded.Info = CommunicatorModelText(static_cast<uint8_t>(element[9]),
                                                             static_cast<uint8_t>(element[10]));
                    break;
                case 4:
                    decoded.Info += VersionText(element) + "; ";
                    break;
                case 5:
                    decoded.Info += "'" + payload + "';";
                    break;
                default:
                    break;
            }
        } else {
            const int m = meterReplies++;
            if (m == 0) {
                // Four bytes are the address, a zero and the checksum; address 23 becomes "
                // 'Адр=23'". It is held back until the second meter reply, without which Meter
                // stays empty.
                address = element.size() == 4 && element[1] == 0
                              ? " 'Адр=" + std::to_string(static_cast<uint8_t>(element[0])) + "'"
                              : std::string();
            } else if (m == 1) {
                decoded.Meter =
                    (element.size() == 6 ? VersionText(element) : std::string()) + address;
            }
        }
    }
    return decoded;
}

}  // namespace identsrv
