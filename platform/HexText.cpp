#include "platform/HexText.h"

#include <optional>

#include "platform/TextForms.h"

namespace identsrv {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A piece cleaned for reading: codes 0 to 13 removed, then trimmed.
std::string CleanPiece(std::string_view piece) {
    std::string s(piece);
    std::erase_if(s, [](char c) { return static_cast<unsigned char>(c) <= 13; });
    return std::string(TrimBlanks(s));
}

// The value of a non-empty piece, 0 to 255; nullopt when it is not a hexadecimal number in range.
std::optional<char> PieceValue(std::string_view piece) {
    unsigned value = 0;
    for (char c : piece) {
        const int digit = HexDigit(c);
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<unsigned>(digit);
        if (value > 255)  // checked at every digit, so a long piece cannot overflow
            return std::nullopt;
    }
    return static_cast<char>(value);
}

}  // namespace

std::string WriteHexText(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 3);
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        text += kDigits[b >> 4];
        text += kDigits[b & 0x0F];
        text += ' ';
    }
    return text;
}

std::string ReadHexText(std::string_view text) {
    std::string bytes;
    size_t p = 0;
    while (p <= text.size()) {
        size_t blank = text.find(' ', p);
        if (blank == std::string_view::npos) blank = text.size();
        const std::string piece = CleanPiece(text.substr(p, blank - p));
        p = blank + 1;
        if (piece.empty()) continue;
        const std::optional<char> value = PieceValue(piece);
        if (!value) break;
        bytes += *value;
    }
    return bytes;
}

}  // namespace identsrv
