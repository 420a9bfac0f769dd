#include "platform/TextForms.h"

#include <limits>
#include <type_traits>

namespace identsrv {

namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view lowerB) {
    if (a.size() != lowerB.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lowerB[i]) return false;
    }
    return true;
}

// Splits an optional sign off; false when no digits follow or a non-digit does.
bool SplitSigned(std::string_view text, bool& negative, std::string_view& digits) {
    negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    digits = text;
    return true;
}

template <typename Int>
std::optional<Int> ReadInteger(std::string_view text) {
    bool negative = false;
    std::string_view digits;
    if (!SplitSigned(text, negative, digits)) return std::nullopt;
    using Unsigned = std::make_unsigned_t<Int>;
    // The magnitude limit: max for a positive value, max + 1 for a negative one.
    const Unsigned limit =
        static_cast<Unsigned>(std::numeric_limits<Int>::max()) + (negative ? 1u : 0u);
    Unsigned magnitude = 0;
    for (char c : digits) {
        const auto digit = static_cast<Unsigned>(c - '0');
        if (magnitude > (limit - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    if (!negative) return static_cast<Int>(magnitude);
    // -magnitude in the unsigned type, then converted: well defined, and exact for the minimum.
    return static_cast<Int>(Unsigned{0} - magnitude);
}

}  // namespace

std::u32string CaseFoldedText(std::string_view text) {
    std::u32string weights;
    weights.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        char32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t i = 1; i < length; ++i) {
            const auto next = at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0;
            if ((next & 0xC0) != 0x80) {
                length = 1;
                code = lead;
                break;
            }
            code = code << 6 | (next & 0x3F);
        }
        at += length;
        if ((code >= U'A' && code <= U'Z') || (code >= 0xC0 && code <= 0xDE && code != 0xD7) ||
            (code >= 0x410 && code <= 0x42F))
            code += 0x20;
        else if (code >= 0x400 && code <= 0x40F)
            code += 0x50;
        weights.push_back(code == 0x451 ? char32_t{0x435 * 2 + 1} : code * 2);
    }
    return weights;
}

std::string_view TrimBlanks(std::string_view text) {
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

std::string WriteBoolean(bool value) {
    return value ? "-1" : "0";
}

bool ReadBoolean(std::string_view text, bool defaultValue) {
    text = TrimBlanks(text);
    bool negative = false;
    std::string_view digits;
    if (SplitSigned(text, negative, digits))
        return digits.find_first_not_of('0') != std::string_view::npos;
    if (EqualsIgnoringCase(text, "true")) return true;
    if (EqualsIgnoringCase(text, "false")) return false;
    return defaultValue;
}

std::optional<int32_t> ReadInt32(std::string_view text) {
    return ReadInteger<int32_t>(text);
}

std::optional<int64_t> ReadInt64(std::string_view text) {
    return ReadInteger<int64_t>(text);
}

}  // namespace identsrv
