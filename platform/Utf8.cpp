#include "platform/Utf8.h"

#include <algorithm>
#include <ranges>

namespace identsrv {

static_assert(std::ranges::input_range<TUtf8Chars>);

namespace {

// What a byte starts: the length of its sequence, 0 when it starts none, and the range of the
// byte after it (the bytes after that are from 0x80 to 0xBF).
struct TLead {
    size_t Length = 0;
    unsigned char Low = 0x80;
    unsigned char High = 0xBF;
};

TLead LeadOf(unsigned char byte) {
    if (byte >= 0xC2 && byte <= 0xDF) return {2};
    if (byte == 0xE0) return {3, 0xA0};
    if (byte == 0xED) return {3, 0x80, 0x9F};
    if (byte >= 0xE1 && byte <= 0xEF) return {3};
    if (byte == 0xF0) return {4, 0x90};
    if (byte == 0xF4) return {4, 0x80, 0x8F};
    if (byte >= 0xF1 && byte <= 0xF3) return {4};
    return {};
}

// How many bytes at the start of text, its lead byte counted and at most the length of the
// sequence, are as a well-formed sequence has them.
size_t FittingBytes(std::string_view text, const TLead& lead) {
    const size_t limit = std::min(text.size(), lead.Length);
    size_t n = 1;
    while (n < limit) {
        const auto byte = static_cast<unsigned char>(text[n]);
        if (byte < (n == 1 ? lead.Low : 0x80) || byte > (n == 1 ? lead.High : 0xBF)) break;
        ++n;
    }
    return n;
}

}  // namespace

TUtf8Char FirstUtf8Char(std::string_view text) {
    const auto first = static_cast<unsigned char>(text[0]);
    if (first < 0x80) return {first, 1, true};
    const TLead lead = LeadOf(first);
    if (lead.Length == 0 || FittingBytes(text, lead) < lead.Length) return {first, 1, false};
    char32_t code = first & (0x7F >> lead.Length);
    for (size_t i = 1; i < lead.Length; ++i)
        code = code << 6 | (static_cast<unsigned char>(text[i]) & 0x3F);
    return {code, lead.Length, true};
}

size_t Utf8Length(std::string_view text) {
    return static_cast<size_t>(std::ranges::distance(TUtf8Chars(text)));
}

size_t Utf8PrefixLength(std::string_view text, size_t count) {
    size_t length = 0;
    for (const TUtf8Char& character : TUtf8Chars(text)) {
        if (count-- == 0) break;
        length += character.Length;
    }
    return length;
}

bool IsValidUtf8(std::string_view text) {
    return std::ranges::all_of(TUtf8Chars(text), &TUtf8Char::Valid);
}

size_t CutUtf8Tail(std::string_view text) {
    for (size_t n = 1; n <= std::min<size_t>(3, text.size()); ++n) {
        const std::string_view tail = text.substr(text.size() - n);
        const TLead lead = LeadOf(static_cast<unsigned char>(tail[0]));
        if (lead.Length > n && FittingBytes(tail, lead) == n) return n;
    }
    return 0;
}

}  // namespace identsrv
