#include "tools/commsim/SiteProtocol.h"

#include <algorithm>
#include <memory>

#include "protocol/PacketString.h"

namespace identsrv::commsim {

namespace {

constexpr char kEnd = '\x03';
constexpr char kClockStart = '\xFE';
// Start byte, routing word and the three index bytes of a request frame: the only bytes that
// may read 02. Every body and checksum byte has bit 7 set.
constexpr size_t kHeaderSize = 6;
// The longest request frame looked for: 256 items of 254 bytes in the 7-bit form.
constexpr size_t kMaxFrame = 80 * 1024;

}  // namespace

TSiteProtocol::TSiteProtocol(const TSiteSettings& settings)
    : FSettings(settings), FAnswers(FSettings) {}

std::string TSiteProtocol::Greeting() {
    if (!FSettings.Ethernet) return {};
    FIdentified = true;
    const std::string text = IdentifierText(FSettings.Identifier);
    // Keeps the last EthernetIdLength characters: 8 out of a 10-character text start at index 2.
    // The length must not exceed that of the text.
    return text.substr(text.size() - FSettings.EthernetIdLength);
}

void TSiteProtocol::Data(std::string_view bytes, TOutput& out) {
    if (FSettings.DataMode == TDataMode::Echo) out.Bytes.append(bytes);
}

bool TSiteProtocol::AnswerFrame(std::string_view frame, TOutput& out) {
    const auto request = TPacketString::CreateRequest(frame);
    // False tells Receive that these bytes are no frame.
    if (request->ErrorFrame()) return false;
    ++FRequests;
    TPacketString response;
    response.SetRout(request->Rout());
    response.SetModelIndex(request->ModelIndex());
    for (const std::string& item : request->Items()) {
        TCommunicatorAnswers::TAnswer answer = FAnswers.Answer(item);
        if (answer.HangUp) {
            out.HangUp = true;
            // Replies to earlier items of this frame are dropped.
            return true;
        }
        FIdentified = FIdentified || answer.Identified;
        response.Items().push_back(std::move(answer.Reply));
    }
    out.Bytes += response.EncodeResponse();
    return true;
}

TSiteProtocol::TOutput TSiteProtocol::Receive(std::string_view bytes) {
    TOutput out;
    if (FSettings.Ethernet) {
        Data(bytes, out);
        return out;
    }
    FInput.append(bytes);
    const std::string_view input = FInput;
    // Until the site is identified only request frames count; afterwards the bytes between
    // frames are data.
    const auto skip = [&](size_t from, size_t to) {
        if (FIdentified && to > from) Data(input.substr(from, to - from), out);
    };
    size_t pos = 0;
    while (pos < input.size() && !out.HangUp) {
        const size_t special = input.find_first_of(
            FIdentified ? std::string_view("\x02\xFE", 2) : std::string_view("\x02", 1), pos);
        if (special == std::string_view::npos) {
            skip(pos, input.size());
            pos = input.size();
            break;
        }
        skip(pos, special);
        pos = special;
        if (input[pos] == kClockStart) {
            size_t consumed = 0;
            const std::string reply = FAnswers.AnswerClockPacket(input.substr(pos), consumed);
            out.Bytes += reply;
            if (consumed == 0) skip(pos, pos + 1);
            // Moves on by at least one byte, so a stray FE cannot stall the loop.
            pos += consumed == 0 ? 1 : consumed;
            continue;
        }
        if (input.substr(pos, kHeaderSize).find(kEnd) != std::string_view::npos) {
            skip(pos, pos + 1);
            ++pos;
            continue;
        }
        // The search starts behind the header, where 02 may occur. Meeting 02 before 03 means
        // another start came before this frame ended, so this one was false.
        const size_t end = input.find_first_of(std::string_view("\x02\x03", 2),
                                               std::min(input.size(), pos + kHeaderSize));
        if (end == std::string_view::npos) {
            if (input.size() - pos <= kMaxFrame) break;  // the rest of the frame may follow
            skip(pos, pos + 1);
            ++pos;
            continue;
        }
        // With the start at 10 and the 03 at 40, the frame has 31 bytes and scanning goes on at
        // 41.
        if (input[end] == kEnd && AnswerFrame(input.substr(pos, end + 1 - pos), out)) {
            pos = end + 1;
            continue;
        }
        // Only the start byte is given up, as a real frame may begin inside the rejected bytes.
        skip(pos, pos + 1);
        ++pos;
    }
    FInput.erase(0, out.HangUp ? FInput.size() : pos);
    return out;
}

TSiteProtocol::TOutput TSiteProtocol::FlushHeld() {
    TOutput out;
    if (FInput.empty()) return out;
    const std::string held = std::move(FInput);
    // Receive appends to FInput, which must therefore be empty here. For an identified echo site
    // holding 02 41 42, the 02 is released as data and the rescan then echoes 41 42.
    FInput.clear();
    if (FIdentified) Data(std::string_view(held).substr(0, 1), out);
    TOutput rest = Receive(std::string_view(held).substr(1));
    out.Bytes += rest.Bytes;
    out.HangUp = rest.HangUp;
    return out;
}

std::string TSiteProtocol::Generate(size_t n) {
    std::string bytes(n, '\0');
    // The counter carries on between calls, so the sequence has no break where one block ends and
    // the next begins.
    for (char& byte : bytes) byte = static_cast<char>(FCounter++);
    return bytes;
}

}  // namespace identsrv::commsim
