#include "protocol/PacketString.h"

#include <algorithm>

#include "protocol/CheckSum.h"

namespace identsrv {

namespace {

constexpr char kStart = '\x02';
constexpr char kEnd = '\x03';
constexpr size_t kMinFrame = 9;
// Offset of the body in a frame: start, routing word, model and packet index, and for requests
// the controller index.
constexpr size_t kResponseBody = 5;
constexpr size_t kRequestBody = 6;
constexpr size_t kFrameTail = 3;  // checksum and end byte

uint8_t Byte(std::string_view s, size_t i) {
    return static_cast<uint8_t>(s[i]);
}

// Up to count bytes of s from pos, cut at its end.
std::string Slice(std::string_view s, size_t pos, long count) {
    if (pos >= s.size() || count <= 0) return {};
    return std::string(s.substr(pos, static_cast<size_t>(count)));
}

std::string FitTo(std::string_view value, size_t size, char filler) {
    std::string result(value.substr(0, std::min(value.size(), size)));
    result.resize(size, filler);
    return result;
}

// Start byte, routing word (high byte first), the header and body with their frame checksum,
// end byte.
std::string Frame(uint16_t rout, std::string_view headerAndBody) {
    std::string frame;
    frame += kStart;
    frame += static_cast<char>(rout >> 8);
    frame += static_cast<char>(rout & 0xFF);
    frame += AppendCheckSum(headerAndBody, ctsCrc16Frame);
    frame += kEnd;
    return frame;
}

}  // namespace

TPacketString::TPacketString() : FItems(&FOwnItems) {
    SetDefaults();
}

TPacketString::TPacketString(std::vector<std::string>* sharedItems) : FItems(sharedItems) {
    SetDefaults();
}

std::unique_ptr<TPacketString> TPacketString::CreateRequest(std::string_view s) {
    auto packet = std::make_unique<TPacketString>();
    packet->DecodeRequest(s);
    return packet;
}

std::unique_ptr<TPacketString> TPacketString::CreateResponse(std::string_view s, bool bOverhead) {
    auto packet = std::make_unique<TPacketString>();
    packet->DecodeResponse(s, bOverhead);
    return packet;
}

TPacketString::~TPacketString() {
    // Unlink the chain one packet at a time: a long run of frames must not recurse.
    std::unique_ptr<TPacketString> next = std::move(FNextPacket);
    while (next) next = std::move(next->FNextPacket);
}

void TPacketString::SetDefaults() {
    FRout = kDefaultRout;
    FModelIndex = kDefaultModelIndex;
    FPacketIndex = kDefaultPacketIndex;
    FControllerIndex = kDefaultControllerIndex;
    FPassword = "739251";
    FControllerPrefix.assign(kControllerPrefixSize, '\0');
    FNextPacket.reset();
}

void TPacketString::SetModelIndex(uint8_t value) {
    if (value > 128) FModelIndex = value;
}

void TPacketString::SetControllerIndex(uint8_t value) {
    if (value > 128) FControllerIndex = value;
}

void TPacketString::SetControllerPrefix(std::string_view value) {
    FControllerPrefix = FitTo(value, kControllerPrefixSize, '\0');
}

void TPacketString::SetPassword(std::string_view value) {
    FPassword = FitTo(value, kPasswordSize, '0');
}

std::string TPacketString::EncodeHighBits(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 7 + 1);
    for (size_t group = 0; group < bytes.size(); group += 7) {
        const size_t n = std::min<size_t>(7, bytes.size() - group);
        uint8_t high = 0x80;
        for (size_t i = 0; i < n; ++i) {
            const uint8_t b = Byte(bytes, group + i);
            out += static_cast<char>(b | 0x80);
            if (b & 0x80) high |= static_cast<uint8_t>(0x40 >> i);
        }
        out += static_cast<char>(high);
    }
    return out;
}

std::string TPacketString::DecodeHighBits(std::string_view body) {
    std::string out;
    out.reserve(body.size());
    for (size_t group = 0; group < body.size(); group += 8) {
        const size_t n = std::min<size_t>(8, body.size() - group);
        const uint8_t high = Byte(body, group + n - 1);
        for (size_t j = 1; j < n; ++j) {
            uint8_t b = Byte(body, group + j - 1);
            if (!(high & (1u << (7 - j)))) b &= 0x7F;
            out += static_cast<char>(b);
        }
    }
    return out;
}

std::string TPacketString::EncodeRequest() const {
    if (FItems->empty()) return FSource;
    std::string body = FControllerPrefix + FPassword;
    for (size_t k = 0; k < FItems->size(); ++k) {
        const std::string& item = (*FItems)[k];
        body += static_cast<char>(item.size() + 1);
        body += static_cast<char>(k);
        body += item;
    }
    std::string part;
    part += static_cast<char>(FModelIndex);
    part += static_cast<char>(FPacketIndex);
    part += static_cast<char>(FControllerIndex);
    part += EncodeHighBits(body);
    return Frame(FRout, part);
}

std::string TPacketString::EncodeResponse() const {
    if (FItems->empty()) return {};
    std::string body;
    for (size_t k = 0; k < FItems->size(); ++k) {
        const std::string& item = (*FItems)[k];
        body += static_cast<char>(item.size() + 2);
        body += static_cast<char>(k);
        body += '\0';
        body += item;
    }
    std::string part;
    part += static_cast<char>(FModelIndex);
    part += static_cast<char>(FPacketIndex);
    part += EncodeHighBits(body);
    return Frame(FRout, part);
}

void TPacketString::DecodeRequest(std::string_view value) {
    Decode(value, TFrameKind::Request, false);
}

void TPacketString::DecodeResponse(std::string_view value, bool bOverhead) {
    Decode(value, TFrameKind::Response, bOverhead);
}

void TPacketString::Decode(std::string_view value, TFrameKind kind, bool bOverhead) {
    // Decoding again replaces the list and the chain, also when the new text is rejected.
    FItems->clear();
    FNextPacket.reset();
    FSource = std::string(value);
    value = FSource;
    // The frames of a chain are decoded one after another, not by recursion, so that any
    // number of frames is safe.
    TPacketString* packet = this;
    while (true) {
        const size_t frameLength = packet->DecodeFrame(value, kind, bOverhead);
        if (frameLength == 0 || frameLength >= value.size()) break;
        value.remove_prefix(frameLength);
        packet->FNextPacket.reset(new TPacketString(FItems));
        packet = packet->FNextPacket.get();
    }
}

size_t TPacketString::DecodeFrame(std::string_view value, TFrameKind kind, bool bOverhead) {
    FSourceView = value;
    FErrorFrame = true;
    if (value.size() < kMinFrame || value[0] != kStart) return 0;
    const size_t end = value.find(kEnd);
    if (end == std::string_view::npos || end + 1 < kMinFrame) return 0;
    const std::string_view frame = value.substr(0, end + 1);
    // The frame checksum covers the bytes from the model index up to itself. It is checked
    // directly: a search for the first checksum type that fits could take a valid frame for a
    // device command whose trailing bytes happen to match.
    if (!VerifyCheckSum(frame.substr(3, frame.size() - 4), ctsCrc16Frame)) return 0;
    FRout = static_cast<uint16_t>(Byte(frame, 1) << 8 | Byte(frame, 2));
    FModelIndex = Byte(frame, 3);
    FPacketIndex = Byte(frame, 4);
    const size_t countBefore = FItems->size();
    const size_t bodyStart = kind == TFrameKind::Response ? kResponseBody : kRequestBody;
    const std::string_view body =
        bodyStart + kFrameTail <= frame.size()
            ? frame.substr(bodyStart, frame.size() - kFrameTail - bodyStart)
            : std::string_view();
    if (kind == TFrameKind::Response) {
        DecodeResponseItems(body, bOverhead);
    } else {
        DecodeRequestItems(body);
    }
    FErrorFrame = FItems->size() == countBefore;
    return FErrorFrame ? 0 : frame.size();
}

void TPacketString::DecodeResponseItems(std::string_view body, bool bOverhead) {
    const std::string data = DecodeHighBits(body);
    // Elements: a length byte L, two header bytes, L - 2 data bytes. A tail shorter than five
    // bytes is not an element.
    for (size_t p = 0; p + 4 < data.size();) {
        const uint8_t length = Byte(data, p);
        std::string text =
            bOverhead ? Slice(data, p, long{length} + 1) : Slice(data, p + 3, long{length} - 2);
        if (!text.empty()) FItems->push_back(std::move(text));
        p += length + 1u;
    }
}

void TPacketString::DecodeRequestItems(std::string_view body) {
    const std::string data = DecodeHighBits(body);
    // After the controller prefix and the password: a length byte L (item length + 1), the
    // item's index, the item.
    for (size_t p = kControllerPrefixSize + kPasswordSize; p < data.size();) {
        const uint8_t length = Byte(data, p);
        std::string item = Slice(data, p + 2, long{length} - 1);
        if (!item.empty()) FItems->push_back(std::move(item));
        p += length + 1u;
    }
}

bool TPacketString::FullPacket() const {
    if (FItems->empty()) return false;
    const TPacketString* last = this;
    while (last->FNextPacket) last = last->FNextPacket.get();
    return !last->FErrorFrame && last->LastPacket();
}

}  // namespace identsrv
