#include "platform/TextForms.h"

#include <algorithm>
#include <limits>
#include <locale>
#include <type_traits>

#include "platform/Utf8.h"

namespace identsrv {

namespace {

// The character type of the classic locale, whose case changes touch ASCII letters only, whatever
// locale the process has.
const std::ctype<char>& ClassicCharType() {
    static const auto& type = std::use_facet<std::ctype<char>>(std::locale::classic());
    return type;
}

// Splits an optional sign off; false when no digits follow or a non-digit does.
bool SplitSigned(std::string_view text, bool& negative, std::string_view& digits) {
    // digits is set only on success. A second sign counts as a non-digit, so "+-5" fails.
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
        // Tested before multiplying, so magnitude cannot overflow. For int32_t, "2147483648"
        // reaches 214748364 with digit 8 left: (2147483647 - 8) / 10 is 214748363, so it is
        // refused. With a minus the limit is one higher, the quotient is 214748364 and the minimum
        // passes.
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
    for (const TUtf8Char& character : TUtf8Chars(text)) {
        char32_t code = character.Code;
        // In these ranges the small letter lies 0x20 above the capital; 0xD7 is the multiplication
        // sign and has no case. Capitals outside the ranges handled here, Greek ones for example,
        // stay different from their small letters.
        if ((code >= U'A' && code <= U'Z') || (code >= 0xC0 && code <= 0xDE && code != 0xD7) ||
            (code >= 0x410 && code <= 0x42F))
            code += 0x20;
        else if (code >= 0x400 && code <= 0x40F)
            code += 0x50;
        // Doubling leaves odd weights free for insertions: "е" gives 0x86A, "ё" 0x86B and "ж"
        // (0x436) 0x86C.
        weights.push_back(code == 0x451 ? char32_t{0x435 * 2 + 1} : code * 2);
    }
    return weights;
}

bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
    return CaseFoldedText(a) == CaseFoldedText(b);
}

std::string AsciiUpperCase(std::string_view text) {
    std::string upper(text);
    ClassicCharType().toupper(upper.data(), upper.data() + upper.size());
    return upper;
}

std::string AsciiLowerCase(std::string_view text) {
    std::string lower(text);
    ClassicCharType().tolower(lower.data(), lower.data() + lower.size());
    return lower;
}

std::string_view TrimBlanks(std::string_view text, std::string_view blanks) {
    const size_t first = text.find_first_not_of(blanks);
    // All blanks, or empty: an empty view at the end of text. Like the other result it points into
    // the caller's characters, which must outlive it.
    if (first == std::string_view::npos) return text.substr(text.size());
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

namespace {

bool IsControlCharacter(char c) {
    const auto code = static_cast<uint8_t>(c);
    return code < 0x20 || code == 0x7F;
}

}  // namespace

bool HoldsControlCharacter(std::string_view text) {
    return std::any_of(text.begin(), text.end(), IsControlCharacter);
}

std::string EscapeControlCharacters(std::string_view text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        if (!IsControlCharacter(c)) {
            escaped += c;
            continue;
        }
        const auto code = static_cast<uint8_t>(c);
        escaped += "\\x";
        escaped += kDigits[code >> 4];
        escaped += kDigits[code & 0x0F];
    }
    return escaped;
}

std::string WriteBoolean(bool value) {
    return value ? "-1" : "0";
}

bool ReadBoolean(std::string_view text, bool defaultValue) {
    text = TrimBlanks(text);
    bool negative = false;
    std::string_view digits;
    // Only looks for a non-zero digit and converts nothing, so length cannot overflow: "-1" and
    // "007" are true, "-0" and "000" false. The sign has no influence.
    if (SplitSigned(text, negative, digits))
        return digits.find_first_not_of('0') != std::string_view::npos;
    if (SameTextIgnoringCase(text, "true")) return true;
    if (SameTextIgnoringCase(text, "false")) return false;
    return defaultValue;
}

std::optional<int32_t> ReadInt32(std::string_view text) {
    return ReadInteger<int32_t>(text);
}

std::optional<int64_t> ReadInt64(std::string_view text) {
    return ReadInteger<int64_t>(text);
}

}  // namespace identsrv
