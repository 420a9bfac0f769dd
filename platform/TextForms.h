// Small text forms shared by the project file, the settings file and the object texts: Booleans,
// decimal integers and Windows color values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace identsrv {

// Text without its leading and trailing blanks and control characters (U+0000 to U+0020).
std::string_view TrimBlanks(std::string_view text);

// Sort weights of a text compared without regard to letter case: code points of UTF-8 with
// Latin and Cyrillic capitals folded to small letters, "ё" right after "е". A byte that does
// not start a valid sequence stands for itself.
std::u32string CaseFoldedText(std::string_view text);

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
