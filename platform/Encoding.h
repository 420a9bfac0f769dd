// Character sets of texts on disk and from the protocol library: Windows-1251 and UTF-16 to and
// from the UTF-8 the program works in.
#pragma once

#include <string>
#include <string_view>

namespace identsrv {

// Windows-1251 bytes to UTF-8 (every byte maps to a character).
std::string Cp1251ToUtf8(std::string_view bytes);
// The same, appended to text.
void AppendCp1251AsUtf8(std::string& text, std::string_view bytes);

// UTF-8 to Windows-1251; a character that the code page lacks becomes "?" and clears *lossless.
// Invalid UTF-8 sequences are taken as Windows-1251 bytes, one character each. Tag characters
// (U+E0000 to U+E007F) are dropped, as the system's converter always did here.
std::string Utf8ToCp1251(std::string_view text, bool* lossless = nullptr);
// The same, appended to bytes; *lossless is only ever cleared.
void AppendUtf8AsCp1251(std::string& bytes, std::string_view text, bool* lossless = nullptr);

// A zero-terminated UTF-16 text to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const char16_t* text);
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);

enum class TFileEncoding { Ansi, Utf8, Utf16LE, Utf16BE };

// Text of a file's bytes: a UTF-8 or UTF-16 byte-order mark selects that encoding, otherwise the
// bytes are Windows-1251. The mark is not part of the text.
std::string DecodeFileText(std::string_view bytes, TFileEncoding* found = nullptr);

// Bytes of a text for a file in the given encoding; UTF-8 and UTF-16 files start with their mark.
std::string EncodeFileText(std::string_view text, TFileEncoding encoding, bool* lossless = nullptr);

}  // namespace identsrv
