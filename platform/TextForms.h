// Small text forms shared by the project file, the settings file and the object texts: blanks,
// letter case, Booleans, decimal integers and Windows color values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace identsrv {

// The blank and the control characters, U+0000 to U+0020.
inline constexpr std::string_view kBlanksAndControls{
    "\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F"
    "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1A\x1B\x1C\x1D\x1E\x1F\x20",
    0x21};

// Text without its leading and trailing blanks: by default the characters U+0000 to U+0020, or
// those of a format's own set (" \t" in an INI file).
std::string_view TrimBlanks(std::string_view text, std::string_view blanks = kBlanksAndControls);

// Whether a text holds a control character (U+0000 to U+001F, U+007F): a line break or a NUL in
// a peer's text would change the shape of a reply, a log line or a command it is put into.
bool HoldsControlCharacter(std::string_view text);
// The text with each control character written visibly as a backslash, "x" and two upper-case
// hexadecimal digits (CR as \x0D): a peer's free text that a line-based record can then hold.
std::string EscapeControlCharacters(std::string_view text);

// Sort weights of a text compared without regard to letter case: characters of UTF-8 (Utf8.h)
// with Latin, Latin-1 and Cyrillic capitals folded to small letters, "ё" right after "е". A byte
// that does not start a valid sequence stands for itself. Names of objects and groups are sorted
// by these weights, and INI names and keywords are compared by them.
std::u32string CaseFoldedText(std::string_view text);

// Whether two texts are equal without regard to letter case, as CaseFoldedText has it.
bool SameTextIgnoringCase(std::string_view a, std::string_view b);

// A command word or an address with its ASCII letters in upper (lower) case; every other byte,
// UTF-8 included, stays as it is.
std::string AsciiUpperCase(std::string_view text);
std::string AsciiLowerCase(std::string_view text);

// "-1" for true, "0" for false.
std::string WriteBoolean(bool value);

// A Boolean from text: any decimal integer with an optional sign (non-zero is true, however many
// digits it has) or the words "true" and "false" in any letter case, with blanks and control
// characters (U+0001 to U+0020) around them allowed; defaultValue for anything else.
bool ReadBoolean(std::string_view text, bool defaultValue);

// A strict decimal integer: an optional "+" or "-", then one or more digits 0 to 9 (leading
// zeros allowed) and nothing else, no blanks either; nullopt when the text is not one or the
// value is out of the type's range.
std::optional<int32_t> ReadInt32(std::string_view text);
std::optional<int64_t> ReadInt64(std::string_view text);

// A 32-bit Windows color value: 0x00BBGGRR, or 0xFF0000nn for system color nn.
using TColor = int32_t;

// The system window color (0xFF000005); it marks an object that is not highlighted.
constexpr TColor clWindow = -16777211;

// Whether a color is a system color, 0xFF0000nn.
constexpr bool IsSystemColor(TColor color) {
    return (static_cast<uint32_t>(color) & 0xFFFFFF00u) == 0xFF000000u;
}

}  // namespace identsrv
