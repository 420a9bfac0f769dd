/*
 * Converts text between UTF-8 and the two other character sets, Windows-1251 and UTF-16.
 * Windows-1251 goes through a table that is filled from iconv at first use and only read
 * afterwards; UTF-16 goes through iconv on each call, with a callback that replaces what cannot be
 * converted. DecodeFileText and EncodeFileText sit on top and pick the conversion, the first by
 * the byte-order mark, the second by the encoding it is given.
 */
#include "platform/Encoding.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/Utf8.h"

namespace identsrv {

namespace {

// One iconv conversion. A sequence the source cannot decode, or the target cannot encode, is
// handed to onBad with the remaining input; it appends a replacement and says how many input
// bytes it consumed.
template <typename OnBad>
std::string Convert(const char* to, const char* from, std::string_view in, OnBad onBad) {
    // iconv_open takes the target first and the source second.
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    }
    // Closes the descriptor on every way out, also when appending to out or onBad throws.
    std::unique_ptr<void, int (*)(iconv_t)> closer(cd, iconv_close);
    std::string out;
    char buffer[4096];
    char* inPtr = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    // Each pass yields at most one buffer of output. E2BIG only says that the buffer is full:
    // iconv has moved inPtr and inLeft past what it converted, so the next pass goes on from
    // there.
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<size_t>(outPtr - buffer));
        // Both an invalid sequence and one cut off by the end of the input arrive here. The output
        // made before it is already in out, so the replacement lands in its place. onBad must
        // report at least one byte, or the loop would not end, and no more than inLeft, which
        // would wrap around.
        if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
            const size_t used = onBad(std::string_view(inPtr, inLeft), out);
            inPtr += used;
            inLeft -= used;
            // Puts the descriptor back into its initial state before it goes on behind the skipped
            // bytes.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}

// Windows-1251 as the system's converter has it, in both directions, taken from iconv once.
// 0x98, the one byte without a character in the code page, stands for U+0098 both ways.
class TCp1251Table {
  public:
    // Converts each byte on its own and files the result in both directions. Byte 0xC0, for
    // example, gives U+0410, so FUtf8[0xC0] holds D0 90 and FByteOf[0x410] holds 0xC0.
    TCp1251Table() {
        for (int byte = 0; byte < 256; ++byte) {
            const char in = static_cast<char>(byte);
            std::string& utf8 = FUtf8[static_cast<size_t>(byte)];
            utf8 = Convert("UTF-8", "WINDOWS-1251", std::string_view(&in, 1),
                           [](std::string_view rest, std::string& out) {
                               // 0xC2 followed by a byte from 0x80 to 0xBF is the UTF-8 form of
                               // the code point with that same number, so 0x98 becomes C2 98.
                               out += static_cast<char>(0xC2);
                               out += rest[0];
                               return size_t{1};
                           });
            const char32_t code = FirstUtf8Char(utf8).Code;
            // New entries start as kNone, so code points between two known characters read as
            // having no byte.
            if (code >= FByteOf.size()) FByteOf.resize(code + 1, kNone);
            FByteOf[code] = static_cast<int16_t>(byte);
        }
    }

    std::string_view Utf8Of(char byte) const { return FUtf8[static_cast<unsigned char>(byte)]; }
    std::optional<char> ByteOf(char32_t code) const {
        // The size test has to come first: a code point above the highest one in the table, such
        // as an emoji, has no entry to look at.
        if (code >= FByteOf.size() || FByteOf[code] == kNone) return std::nullopt;
        return static_cast<char>(FByteOf[code]);
    }

  private:
    // Outside the byte values 0 to 255, which is why the entries are int16_t and not char.
    static constexpr int16_t kNone = -1;
    std::array<std::string, 256> FUtf8;
    // By code point, up to the highest one the code page has.
    std::vector<int16_t> FByteOf;
};

// The table is built once, at the first call; the language makes that initialisation safe when
// several threads arrive together. If the constructor throws, the next call tries again.
const TCp1251Table& Cp1251() {
    static const TCp1251Table table;
    return table;
}

// U+E0000 to U+E007F, the tags of language and flag sequences.
bool IsTagCharacter(char32_t code) {
    return code >= 0xE0000 && code <= 0xE007F;
}

// The number of bytes below 0x80 from at on.
size_t AsciiRun(std::string_view text, size_t at) {
    size_t end = at;
    while (end < text.size() && static_cast<unsigned char>(text[end]) < 0x80) ++end;
    return end - at;
}

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LEBom = "\xFF\xFE";
constexpr std::string_view kUtf16BEBom = "\xFE\xFF";

}  // namespace

std::string Cp1251ToUtf8(std::string_view bytes) {
    std::string text;
    AppendCp1251AsUtf8(text, bytes);
    // The append sized the text for three bytes per input byte; this gives back the spare room.
    text.shrink_to_fit();
    return text;
}

// bytes must not point into text, because the resize can move the storage it would refer to.
void AppendCp1251AsUtf8(std::string& text, std::string_view bytes) {
    const TCp1251Table& table = Cp1251();
    // Room for the longest form of every byte, three bytes of UTF-8, cut to what was written.
    const size_t start = text.size();
    text.resize(start + 3 * bytes.size());
    char* out = text.data() + start;
    for (const char byte : bytes) {
        // Codes below 0x80 are the same in both encodings and need no table.
        if (static_cast<unsigned char>(byte) < 0x80) {
            *out++ = byte;
        } else {
            const std::string_view utf8 = table.Utf8Of(byte);
            out = std::copy(utf8.begin(), utf8.end(), out);
        }
    }
    text.resize(static_cast<size_t>(out - text.data()));
}

std::string Utf8ToCp1251(std::string_view text, bool* lossless) {
    // The append only clears the flag, so it has to start as true here.
    if (lossless) *lossless = true;
    std::string bytes;
    bytes.reserve(text.size());
    AppendUtf8AsCp1251(bytes, text, lossless);
    return bytes;
}

void AppendUtf8AsCp1251(std::string& bytes, std::string_view text, bool* lossless) {
    const TCp1251Table& table = Cp1251();
    for (size_t at = 0; at < text.size();) {
        const size_t ascii = AsciiRun(text, at);
        bytes.append(text.substr(at, ascii));
        at += ascii;
        // Text that ends in ASCII stops here, so FirstUtf8Char is not called on an empty rest.
        if (at == text.size()) break;
        // An invalid sequence is taken as Windows-1251 bytes, one character each.
        const TUtf8Char character = FirstUtf8Char(text.substr(at));
        if (!character.Valid) {
            // Only one byte is taken, and the next one is examined afresh. A lone 0xC0 is copied
            // as 0xC0, and *lossless stays as it was.
            bytes += text[at++];
            continue;
        }
        if (const auto byte = table.ByteOf(character.Code)) {
            bytes += *byte;
        } else if (IsTagCharacter(character.Code)) {
            // The system's converter drops tag characters without a word; so do files.
        } else {
            bytes += '?';
            if (lossless) *lossless = false;
        }
        // Moves past the whole character whether it was converted, dropped or replaced.
        at += character.Length;
    }
}

std::string Utf16ToUtf8(const char16_t* text) {
    return text ? Utf16ToUtf8(std::u16string_view(text)) : std::string();
}

std::string Utf16ToUtf8(std::u16string_view text) {
    // The units are read as they lie in memory, which is UTF-16LE on a little-endian machine.
    // Naming the byte order also keeps iconv from treating a leading U+FEFF as a mark.
    const std::string_view bytes(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    return Convert("UTF-8", "UTF-16LE", bytes, [](std::string_view, std::string& out) {
        // U+FFFD in UTF-8. Only the one unit is skipped, so the unit after an unpaired surrogate
        // is converted normally.
        out += "\xEF\xBF\xBD";
        return size_t{2};
    });
}

std::u16string Utf8ToUtf16(std::string_view text) {
    const std::string bytes =
        Convert("UTF-16LE", "UTF-8", text, [](std::string_view rest, std::string& out) {
            // U+FFFD as little-endian bytes, matching the target of this conversion.
            out += "\xFD\xFF";
            return FirstUtf8Char(rest).Length;
        });
    std::u16string result(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < result.size(); ++i) {
        // Putting the units together from bytes makes the result independent of the machine's byte
        // order: 10 04 becomes 0x0410.
        result[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                          static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    }
    return result;
}

std::string DecodeFileText(std::string_view bytes, TFileEncoding* found) {
    TFileEncoding encoding = TFileEncoding::Ansi;
    std::string text;
    if (bytes.starts_with(kUtf8Bom)) {
        encoding = TFileEncoding::Utf8;
        // What follows the mark is taken over as it is, without a check that it is valid UTF-8.
        text = bytes.substr(kUtf8Bom.size());
    } else if (bytes.starts_with(kUtf16LEBom) || bytes.starts_with(kUtf16BEBom)) {
        const bool little = bytes.starts_with(kUtf16LEBom);
        encoding = little ? TFileEncoding::Utf16LE : TFileEncoding::Utf16BE;
        // The two bytes of the mark are not counted, and an odd last byte is left out: 5 bytes
        // give (5 - 2) / 2 = 1 unit.
        std::u16string units((bytes.size() - 2) / 2, u'\0');
        for (size_t i = 0; i < units.size(); ++i) {
            const auto a = static_cast<unsigned char>(bytes[2 + 2 * i]);
            const auto b = static_cast<unsigned char>(bytes[3 + 2 * i]);
            // The bytes FF FE 10 04 and FE FF 04 10 both give the unit 0x0410.
            units[i] = static_cast<char16_t>(little ? a | b << 8 : a << 8 | b);
        }
        text = Utf16ToUtf8(units);
    } else {
        text = Cp1251ToUtf8(bytes);
    }
    if (found) *found = encoding;
    return text;
}

std::string EncodeFileText(std::string_view text, TFileEncoding encoding, bool* lossless) {
    // Only the Ansi case can clear the flag; the other encodings leave it true.
    if (lossless) *lossless = true;
    switch (encoding) {
        case TFileEncoding::Ansi:
            return Utf8ToCp1251(text, lossless);
        case TFileEncoding::Utf8:
            return std::string(kUtf8Bom) + std::string(text);
        case TFileEncoding::Utf16LE:
        case TFileEncoding::Utf16BE: {
            const bool little = encoding == TFileEncoding::Utf16LE;
            std::string out(little ? kUtf16LEBom : kUtf16BEBom);
            for (char16_t unit : Utf8ToUtf16(text)) {
                const char lo = static_cast<char>(unit & 0xFF);
                const char hi = static_cast<char>(unit >> 8);
                out += little ? lo : hi;
                out += little ? hi : lo;
            }
            return out;
        }
    }
    // Reached only with a value that is none of the enumerators.
    return {};
}

}  // namespace identsrv
